#!/usr/bin/python3
"""Builds a presentation in LibreOffice Impress for Thinkweb's presentation export.

Usage: thinkweb-impress.py FOLDER

FOLDER is the bridge's own, made for it alone: Impress keeps its user profile
in FOLDER/profile. Starts Impress headless, then reads one JSON operation a
line from standard input and answers each with one JSON line, {"ok": true} or
{"ok": false, "error": "..."}. The first answer says whether Impress could be
started. {"op": "save", "path": ...} writes .pptx at that path as it is;
{"op": "quit"} or the end of input (the program that drives it has ended,
however it ended) closes Impress. Whichever way the bridge ends, every process
of its process group (the office) is ended, asked first and killed when it
does not answer, and FOLDER is removed.
"""

import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import threading
import time
import uuid

try:
    import uno
    from com.sun.star.beans import PropertyValue
    from com.sun.star.connection import NoConnectException
except ImportError as exc:  # no bridge: say so instead of a traceback
    uno = None
    IMPORT_ERROR = str(exc)

HUNDREDTH_MM_PER_POINT = 2540.0 / 72.0
SLIDE_WIDTH = 720
SLIDE_HEIGHT = 540
LAYOUT_TITLE_CONTENT = 1
LAYOUT_TITLE_ONLY = 19
LAYOUT_NONE = 20
PARAGRAPH_BREAK = 0  # com.sun.star.text.ControlCharacter
ADJUST = {0: 0, 1: 1, 2: 3, 3: 2}  # left, right, centre, justified -> ParagraphAdjust
# How long an office asked to close, then to terminate, is given before the
# next step; and how long the work under way may take to notice the end of
# input before the office is ended under it.
GRACE_SECONDS = 5.0
NOTICE_SECONDS = 10.0


def answer(ok, error="", **extra):
    try:
        sys.stdout.write(json.dumps(dict({"ok": ok, "error": error}, **extra)) + "\n")
        sys.stdout.flush()
    except (OSError, ValueError):
        pass  # nobody reads any more: the input ends next


def others_in_group():
    """The processes of this bridge's group but itself that have not ended;
    None where the system does not list its processes."""
    if not os.path.isdir("/proc"):
        return None
    me, group = os.getpid(), os.getpgid(0)
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == me:
            continue
        try:
            with open("/proc/%s/stat" % entry, "rb") as stat:
                line = stat.read()
        except OSError:
            continue
        # "pid (name) state ppid pgrp ...": the name may hold anything.
        fields = line[line.rfind(b")") + 2:].split()
        if len(fields) > 2 and int(fields[2]) == group and fields[0] not in (b"Z", b"X"):
            found.append(int(entry))
    return found


class Ending:
    """Ends the office and removes the bridge's folder, once, from whichever
    thread gets there first: the work when it stops, or the watch on the
    input when the work is stuck in an office that does not answer."""

    def __init__(self, folder):
        self.folder = folder
        self.lock = threading.Lock()
        self.input_ended = threading.Event()
        self.reached = threading.Event()
        self.launcher = None

    def wait_for_others(self, seconds):
        deadline = time.monotonic() + seconds
        while True:
            if self.launcher is not None:
                self.launcher.poll()  # reaped, not left as a zombie
            if others_in_group() == [] or time.monotonic() > deadline:
                return
            time.sleep(0.05)

    def end(self, asked):
        self.reached.set()
        with self.lock:
            if asked:
                self.wait_for_others(GRACE_SECONDS)
            try:
                os.killpg(0, signal.SIGTERM)  # this bridge does not heed it
            except OSError:
                pass
            self.wait_for_others(GRACE_SECONDS)
            # Killed one by one, this bridge spared, until none is left:
            # a process forked meanwhile is found on the next round.
            deadline = time.monotonic() + GRACE_SECONDS
            while others_in_group() and time.monotonic() < deadline:
                for pid in others_in_group():
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except OSError:
                        pass
                self.wait_for_others(0.5)
            shutil.rmtree(self.folder, ignore_errors=True)
            if others_in_group() is None:
                os.killpg(0, signal.SIGKILL)  # the bridge goes with them

    def watch_input(self, requests):
        try:
            for line in sys.stdin.buffer:
                requests.put(line)
        finally:
            requests.put(None)
            self.input_ended.set()
        # The program is gone. Work stuck in an office that does not answer
        # never notices: the office is ended under it.
        if not self.reached.wait(NOTICE_SECONDS):
            self.end(asked=False)
            os._exit(0)


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def hmm(points):
    return int(round(points * HUNDREDTH_MM_PER_POINT))


class Impress:
    def __init__(self, profile, ending):
        self.profile = profile
        self.ending = ending
        self.process = None
        self.context = None
        self.desktop = None
        self.document = None
        self.placeholder = None

    def start(self, timeout=60.0):
        office = shutil.which("soffice") or shutil.which("libreoffice")
        if not office:
            raise RuntimeError("LibreOffice (soffice) is not installed")
        pipe = "thinkweb-" + uuid.uuid4().hex
        profile_url = uno.systemPathToFileUrl(os.path.abspath(self.profile))
        self.process = subprocess.Popen(
            [office, "--headless", "--invisible", "--nologo", "--norestore",
             "--nodefault", "--nolockcheck",
             "-env:UserInstallation=" + profile_url,
             "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % pipe],
            # In this bridge's process group, which the bridge ends as one
            # when it ends, and whoever started the bridge may end at any
            # moment.
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.ending.launcher = self.process
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + timeout
        context = None
        while context is None:
            if self.ending.input_ended.is_set():
                raise RuntimeError("the program that started LibreOffice has ended")
            # The launcher may hand over to the office process and end with 0,
            # or with 81 when a new profile makes it restart.
            if self.process.poll() not in (None, 0, 81):
                raise RuntimeError("LibreOffice ended at start (exit code %d)"
                                   % self.process.returncode)
            try:
                context = resolver.resolve(
                    "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            except NoConnectException:
                if time.monotonic() > deadline:
                    raise RuntimeError("LibreOffice did not start within %d seconds" % timeout)
                time.sleep(0.2)
        self.context = context
        self.desktop = context.ServiceManager.createInstanceWithContext(
            "com.sun.star.frame.Desktop", context)
        self.document = self.desktop.loadComponentFromURL(
            "private:factory/simpress", "_blank", 0, (prop("Hidden", True),))
        pages = self.document.DrawPages
        first = pages.getByIndex(0)
        # 4:3 slides; the masters too, so that the layouts' placeholders fit.
        masters = self.document.MasterPages
        for page in [first] + [masters.getByIndex(i) for i in range(masters.Count)]:
            page.Width = hmm(SLIDE_WIDTH)
            page.Height = hmm(SLIDE_HEIGHT)
        # The new document's own slide goes once the export has added its own.
        self.placeholder = first

    def stop(self):
        asked = self.desktop is not None
        try:
            if self.document is not None:
                self.document.close(True)
        except Exception:
            pass
        try:
            if self.desktop is not None:
                self.desktop.terminate()
        except Exception:
            pass
        self.document = self.desktop = None
        # An office asked to close is given the time to; one that was not,
        # or does not close, is made to.
        self.ending.end(asked)
        self.process = None

    # --- slides ---

    def pages(self):
        if self.placeholder is None:
            raise RuntimeError("the presentation was saved and is closed")
        return self.document.DrawPages

    # The document's own first page stays in front until the save, so every
    # slide of the export is added after a page and slide n is page n.
    def slide(self, number):
        pages = self.pages()
        if number < 1 or number >= pages.Count:
            raise RuntimeError("there is no slide %d" % number)
        return pages.getByIndex(number)

    def add_slide(self, number, layout):
        pages = self.pages()
        if number < 1 or number > pages.Count:
            raise RuntimeError("slide %d cannot be added to %d slides" % (number, pages.Count - 1))
        page = pages.insertNewByIndex(number - 1)
        page.Layout = layout
        # The layout places its texts for the program's default page size.
        frames = {"com.sun.star.presentation.TitleTextShape": (36, 22, 648, 90),
                  "com.sun.star.presentation.OutlinerShape": (36, 126, 648, 378)}
        for i in range(page.Count):
            shape = page.getByIndex(i)
            frame = frames.get(shape.ShapeType)
            if frame:
                position = uno.createUnoStruct("com.sun.star.awt.Point")
                position.X, position.Y = hmm(frame[0]), hmm(frame[1])
                size = uno.createUnoStruct("com.sun.star.awt.Size")
                size.Width, size.Height = hmm(frame[2]), hmm(frame[3])
                shape.Position = position
                shape.Size = size
        return page

    # --- texts ---

    def text_shape(self, number, target):
        slide = self.slide(number)
        if target == "notes":
            notes = slide.NotesPage
            for i in range(notes.Count):
                shape = notes.getByIndex(i)
                if shape.ShapeType == "com.sun.star.presentation.NotesShape":
                    return shape
            raise RuntimeError("slide %d has no notes text" % number)
        wanted = ("com.sun.star.presentation.TitleTextShape" if target == "title"
                  else "com.sun.star.presentation.OutlinerShape")
        for i in range(slide.Count):
            shape = slide.getByIndex(i)
            if shape.ShapeType == wanted:
                return shape
        raise RuntimeError("slide %d has no %s text" % (number, target))

    def characters(self, op):
        shape = self.text_shape(op["slide"], op["target"])
        text = shape.Text
        length = len(text.String.replace("\r\n", "\n").encode("utf-16-le")) // 2
        start, count = op["start"], op["length"]
        if start < 1 or count < 0 or start - 1 + count > length:
            raise RuntimeError("characters %d to %d are outside a text of %d"
                               % (start, start - 1 + count, length))
        cursor = text.createTextCursor()
        cursor.gotoStart(False)
        cursor.goRight(start - 1, False)
        cursor.goRight(count, True)
        return cursor

    def run(self, op):
        kind = op["op"]
        if kind == "addBlankSlide":
            self.add_slide(op["slide"], LAYOUT_NONE)
        elif kind == "addTitleSlide":
            self.add_slide(op["slide"], LAYOUT_TITLE_ONLY)
        elif kind == "addTextSlide":
            self.add_slide(op["slide"], LAYOUT_TITLE_CONTENT)
        elif kind == "addPicture":
            self.add_picture(op)
        elif kind == "setText":
            self.text_shape(op["slide"], op["target"]).String = op["text"]
        elif kind == "insertText":
            text = self.text_shape(op["slide"], op["target"]).Text
            text.insertString(text.End, op["text"], False)
        elif kind == "insertBreak":
            text = self.text_shape(op["slide"], op["target"]).Text
            text.insertControlCharacter(text.End, PARAGRAPH_BREAK, False)
        elif kind == "setIndentLevel":
            text = self.text_shape(op["slide"], "body").Text
            paragraphs = text.createEnumeration()
            number = 0
            while paragraphs.hasMoreElements():
                paragraph = paragraphs.nextElement()
                number += 1
                if number == op["paragraph"]:
                    # Impress counts outline levels from 0.
                    paragraph.NumberingLevel = max(0, min(8, op["level"] - 1))
                    return
            raise RuntimeError("there is no paragraph %d" % op["paragraph"])
        elif kind == "fontName":
            self.characters(op).CharFontName = op["name"]
        elif kind == "fontSize":
            self.characters(op).CharHeight = float(op["size"])
        elif kind == "italic":
            self.characters(op).CharPosture = uno.Enum(
                "com.sun.star.awt.FontSlant", "ITALIC" if op["on"] else "NONE")
        elif kind == "bold":
            self.characters(op).CharWeight = 150.0 if op["on"] else 100.0
        elif kind == "color":
            self.characters(op).CharColor = op["rgb"]
        elif kind == "baselineOffset":
            cursor = self.characters(op)
            cursor.CharEscapement = max(-100, min(100, int(round(op["offset"] * 100))))
            cursor.CharEscapementHeight = 100
        elif kind == "underline":
            self.characters(op).CharUnderline = 1  # SINGLE
        elif kind == "alignment":
            self.characters(op).ParaAdjust = ADJUST.get(op["alignment"], 0)
        else:
            raise RuntimeError("unknown operation %r" % kind)

    def add_picture(self, op):
        path = op["path"]
        if not os.path.isfile(path):
            raise RuntimeError("the picture %s does not exist" % path)
        slide = self.slide(op["slide"])
        shape = self.document.createInstance("com.sun.star.drawing.GraphicObjectShape")
        slide.add(shape)
        # Embedded, not linked: the presentation must not need the file.
        context = self.context
        provider = context.ServiceManager.createInstanceWithContext(
            "com.sun.star.graphic.GraphicProvider", context)
        shape.Graphic = provider.queryGraphic(
            (prop("URL", uno.systemPathToFileUrl(os.path.abspath(path))),))
        size = uno.createUnoStruct("com.sun.star.awt.Size")
        size.Width, size.Height = hmm(op["width"]), hmm(op["height"])
        position = uno.createUnoStruct("com.sun.star.awt.Point")
        position.X, position.Y = hmm(op["left"]), hmm(op["top"])
        shape.Size = size
        shape.Position = position

    def save(self, path):
        pages = self.pages()
        if pages.Count < 2:
            raise RuntimeError("the presentation has no slides")
        pages.remove(self.placeholder)
        self.placeholder = None
        # The path is in the bridge's folder, where the office's lock file
        # goes too: the program puts the finished file in the user's place.
        self.document.storeToURL(uno.systemPathToFileUrl(os.path.abspath(path)),
                                 (prop("FilterName", "Impress MS PowerPoint 2007 XML"),
                                  prop("Overwrite", True)))


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = os.path.abspath(sys.argv[1])
    # A group of its own, which the office joins, whoever started the bridge.
    if os.getpgid(0) != os.getpid():
        try:
            os.setpgid(0, 0)
        except OSError:
            pass
    # The group is asked to end with SIGTERM at the bridge's own end; the
    # bridge ends when its input does. (The office starts without this.)
    signal.signal(signal.SIGTERM, lambda number, frame: None)
    ending = Ending(folder)
    requests = queue.Queue()
    threading.Thread(target=ending.watch_input, args=(requests,), daemon=True).start()
    if uno is None:
        answer(False, "the Python bridge of LibreOffice is missing (%s)" % IMPORT_ERROR)
        ending.end(asked=False)
        return 1
    impress = Impress(os.path.join(folder, "profile"), ending)
    try:
        impress.start()
    except Exception as exc:
        answer(False, str(exc))
        impress.stop()
        return 1
    answer(True)
    try:
        while True:
            line = requests.get()
            if line is None:
                break
            if not line.strip():
                continue
            try:
                op = json.loads(line)
                if op.get("op") == "quit":
                    answer(True)
                    break
                if op.get("op") == "save":
                    impress.save(op["path"])
                else:
                    impress.run(op)
                answer(True)
            except Exception as exc:
                answer(False, str(exc) or exc.__class__.__name__)
    finally:
        impress.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
