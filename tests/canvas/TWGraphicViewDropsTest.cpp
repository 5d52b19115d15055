/*
 * Tests the map canvas's drag-and-drop and paste handling by sending Qt drag enter, move, leave
 * and drop events straight to the view's viewport, then checking the action each event answers and
 * what changed in the map, the document's cached data and the undo stack. The fixture builds a
 * root with two children and one attached rectangle, then clears the selection and the undo stack,
 * so every test starts from the same map. Most tests are tables: each row names the mime data,
 * where it lands and what must follow, and the loop usually undoes everything afterwards so the
 * next row starts from the fixture's map again. Helpers above the fixture encode pictures in
 * memory, count the opens of a file through inotify, and reduce a drag event to its accepted
 * action.
 */
#include "CanvasTestSupport.h"
#include "FifoWatch.h"
#include "FileSizeLimit.h"
#include "PictureTestData.h"
#include "ProcessMemory.h"

#include "canvas/TWDragTypes.h"
#include "canvas/TWPoofWindow.h"
#include "graphics/TWEnclosedGraphic.h"
#include "graphics/TWImage.h"
#include "graphics/TWLine.h"
#include "media/TWMediaImages.h"
#include "model/TWContactsProvider.h"
#include "model/TWHyperlink.h"
#include "model/TWFileIO.h"
#include "model/TWResource.h"
#include "platform/Random.h"
#include "render/DrawingContext.h"
#include "render/PictureDrawing.h"
#include "support/Image.h"
#include "support/TWImageEncryption.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QColorSpace>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <zlib.h>

using namespace CanvasTest;

namespace {

// Encodes a solid green picture of w × h pixels as PNG bytes in memory. Because a pixel is a
// point, the tests can predict sizes in points: pngOfSize(400, 200) yields a picture 400 × 200
// points before any fitting, which the drop tests then expect fitted to 120 × 60.
QByteArray pngOfSize(int w, int h)
{
    QImage picture(w, h, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    picture.setDotsPerMeterX(2835); // 72 dpi: a pixel is a point
    picture.setDotsPerMeterY(2835);
    QByteArray bytes;
    // QBuffer writes into `bytes` directly, so the array holds the whole PNG once save returns,
    // and the array outlives the buffer that wrote it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// Saves the image in the named Qt format ("PNG", "JPEG") at quality 100, so a JPEG keeps its
// colours close enough for the 48-point tolerance of the colour checks further down.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 100);
    return bytes;
}

// Two colours side by side (or one above the other when `stacked`), at 72 dpi.
QImage halves(int w, int h, QColor first, QColor second, bool stacked = false)
{
    // The whole image is filled with `second`, then the left half (or top half when stacked) is
    // painted over with `first`; halves(40, 20, red, blue) gives columns 0–19 red and 20–39 blue,
    // and with integer halving halves(3000, 1, …) gives 1500 columns of each.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(second);
    QPainter(&image).fillRect(stacked ? QRect(0, 0, w, h / 2) : QRect(0, 0, w / 2, h), first);
    // Set to 72 dpi like pngOfSize, so the picture's size in points equals its size in pixels.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    return image;
}

// A JPEG as a turned camera writes it: an EXIF block with the orientation.
QByteArray withOrientation(const QByteArray &jpeg, char orientation)
{
    QByteArray exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
    exif += orientation;
    exif += QByteArray(7, '\0');
    // The length written in the segment counts its own two bytes: 24 header bytes, one orientation
    // byte and seven zeros make 32, plus 2 gives 34, written high byte first as 0 and 34.
    const int length = int(exif.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    // The new segment goes right after the JPEG's first two bytes, ahead of everything the encoder
    // wrote; the rest of the file is copied unchanged. Callers pass 6 and 3 as the orientation.
    return jpeg.left(2) + segment + exif + jpeg.mid(2);
}

// Counts the opens of a regular file through inotify. Each open is followed by
// its close, so that no two events in the queue are alike and merge.
class Opens
{
public:
    // The descriptor is non-blocking, so count() can drain the queue without waiting, and
    // close-on-exec, so a child process started by a test does not inherit it. watching() is false
    // when either inotify_init1 or the watch fails; the test asserts on it before relying on the
    // count.
    explicit Opens(const QString &path) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        m_watching = m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(),
                                                      IN_OPEN | IN_CLOSE) >= 0;
    }
    // Only a descriptor that was created is closed; after a failed inotify_init1, m_fd is negative
    // and nothing is closed.
    ~Opens()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Copying is deleted so no two objects ever close the same descriptor.
    Opens(const Opens &) = delete;
    Opens &operator=(const Opens &) = delete;

    bool watching() const { return m_watching; }
    // Drains every event queued so far: on a non-blocking descriptor, read returns -1 once the
    // queue is empty, which ends the loop. Each event is a fixed header followed by `len` bytes of
    // name, so the offset advances by both. Opens accumulate in m_opens, so each call returns the
    // running total since construction, not only the newly read events.
    int count()
    {
        // Aligned for inotify_event so the cast at each offset reads a properly aligned header;
        // 4096 bytes take many events per read.
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0)
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // Close events are read and skipped; only IN_OPEN adds to the total.
                m_opens += (event->mask & IN_OPEN) ? 1 : 0;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        return m_opens;
    }

private:
    // The inotify descriptor, negative when inotify_init1 failed.
    int m_fd;
    bool m_watching = false;
    // Running total of opens seen by every count() call so far.
    int m_opens = 0;
};

// The answer to a drag event: the action shown, or nothing.
std::optional<Qt::DropAction> answer(const QDropEvent &event)
{
    // An accepted event gives the action the view set on it, such as Copy or Link; an ignored one
    // gives nullopt. This keeps "refused" apart from an accepted Qt::IgnoreAction, which the
    // operation-rule test expects on entering for known types.
    return event.isAccepted() ? std::optional(event.dropAction()) : std::nullopt;
}

} // namespace

// Root 100 x 40 at (300, 200); "a" at (500, 100) and "b" at (500, 300),
// 80 x 30 each; one attached rectangle of "a" at (700, 100).
class CanvasDrops : public CanvasFixture
{
protected:
    // Builds "a" and "b" as children of the root, then attaches a 60 × 60 rectangle to "a" at
    // (700, 100). The selection is cleared, the map settled, and the undo stack emptied last, so
    // tests that check undoActionName or canUndo see only their own actions.
    CanvasDrops()
    {
        a = child(root, 100, "a");
        b = child(root, 300, "b");
        attached = a->publicCreateLinkedGraphicOfType(TWMapBranch::LinkedRectangle, Size(60, 60),
                                                      Point(700, 100), QVariant());
        map->removeAllSelectedGraphics();
        settle();
        undo->removeAllActions();
    }

    // Writes the bytes into the fixture's temporary folder under `name`, replacing any file of
    // that name. The QFile is closed as it goes out of scope, before the path is returned, so the
    // bytes are on disk when the drag refers to them.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = tempDir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }
    // Most handlers decide by type alone, hence the one-byte default payload. The caller owns the
    // data through the unique_ptr and must keep it alive for every event built from it, since Qt's
    // drag events hold only a pointer to it.
    static std::unique_ptr<QMimeData> withFormat(const QString &type, const QByteArray &bytes = "x")
    {
        auto data = std::make_unique<QMimeData>();
        data->setData(type, bytes);
        return data;
    }
    // setUrls stores the list under text/uri-list, the type the drag-types test expects last.
    static std::unique_ptr<QMimeData> withUrls(const QList<QUrl> &urls)
    {
        auto data = std::make_unique<QMimeData>();
        data->setUrls(urls);
        return data;
    }
    // setColorData stores the colour under application/x-color, the type the drag-types test
    // expects first.
    static std::unique_ptr<QMimeData> withColor(QColor color)
    {
        auto data = std::make_unique<QMimeData>();
        data->setColorData(color);
        return data;
    }

    // Editing a label may scroll the canvas: events come in viewport points.
    QPointF viewportPoint(Point at) const
    {
        // A zero-size rectangle at the map point goes through the view's own mapping, so zoom and
        // the current scroll position are both applied; the top-left is then the point in viewport
        // coordinates.
        return view.viewportRectFromMap(Rect(at, Size())).topLeft();
    }
    std::optional<Qt::DropAction>
    enter(const QMimeData &data, Point at, Qt::KeyboardModifiers modifiers = {},
          Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction)
    {
        // QDragEnterEvent takes an integer point, hence toPoint(); the drop at 377 takes the
        // unrounded QPointF. The event is sent synchronously, so the answer can be read right
        // after.
        QDragEnterEvent event(viewportPoint(at).toPoint(), actions, &data, Qt::LeftButton,
                              modifiers);
        QCoreApplication::sendEvent(view.viewport(), &event);
        return answer(event);
    }
    std::optional<Qt::DropAction>
    move(const QMimeData &data, Point at, Qt::KeyboardModifiers modifiers = {},
         Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction)
    {
        // Same construction as enter(); Qt sends moves after an enter only while the enter was
        // accepted, which the tests rely on when they expect IgnoreAction rather than a refusal.
        QDragMoveEvent event(viewportPoint(at).toPoint(), actions, &data, Qt::LeftButton,
                             modifiers);
        QCoreApplication::sendEvent(view.viewport(), &event);
        return answer(event);
    }
    void leave()
    {
        // A leave carries no position or data; the tests send it to end a gesture without a drop.
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(view.viewport(), &event);
    }
    // Returns only whether the view accepted the drop, not which action it chose.
    bool drop(const QMimeData &data, Point at, Qt::KeyboardModifiers modifiers = {},
              Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction)
    {
        QDropEvent event(viewportPoint(at), actions, &data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(view.viewport(), &event);
        return event.isAccepted();
    }
    // The whole gesture, as the desktop delivers it.
    bool enterMoveDrop(const QMimeData &data, Point at, Qt::KeyboardModifiers modifiers = {})
    {
        enter(data, at, modifiers);
        move(data, at, modifiers);
        return drop(data, at, modifiers);
    }
    // The centre of the graphic's bounds in map coordinates: the root's 100 × 40 shape at (300,
    // 200) gives (350, 220), and "a" at (500, 100), 80 × 30, gives (540, 115).
    static Point centreOf(const TWGraphic &g)
    {
        return Point(g.bounds().midX(), g.bounds().midY());
    }
    // Compares each of x, y, width and height to within 0.001, since fitted picture bounds come
    // from float arithmetic and an exact comparison would fail on rounding alone.
    static bool nearly(Rect r, Rect s)
    {
        return std::abs(r.x() - s.x()) < 1e-3 && std::abs(r.y() - s.y()) < 1e-3 &&
               std::abs(r.width() - s.width()) < 1e-3 && std::abs(r.height() - s.height()) < 1e-3;
    }
    // A branch is selected through its enclosed text area; a null branch leaves the selection
    // empty.
    void selectOnly(const std::shared_ptr<TWMapBranch> &branch)
    {
        map->removeAllSelectedGraphics();
        if (branch)
            map->insertObjectInSelectedGraphicsAtIndex(branch->enclosedTextArea(), 0);
    }
    // An image adornment of the branch at the point, 16 x 16.
    std::shared_ptr<TWEnclosedGraphic> adornment(const std::shared_ptr<TWMapBranch> &branch,
                                                 Point at, const QString &name)
    {
        // The icon is 16 × 16 at the given point and belongs to the branch before its record is
        // made. The same string is passed as both text arguments of the record, and the record is
        // appended after the branch's existing adornments, so slot order follows the order of
        // these calls.
        auto icon = TWGraphic::make<TWImage>(Rect(at.x, at.y, 16, 16));
        icon->setBranch(branch.get());
        auto record = std::make_shared<TWEnclosedGraphic>(name, name, icon);
        branch->insertObjectInOtherEnclosedGraphicsAtIndex(record,
                                                           branch->countOfOtherEnclosedGraphics());
        return record;
    }
    // Names in slot order, so the tests can compare the order after a reorder or a move between
    // branches.
    static QStringList names(const TWMapBranch &branch)
    {
        QStringList result;
        for (const auto &e : branch.otherEnclosedGraphics())
            result << e->name();
        return result;
    }

    std::shared_ptr<TWMapBranch> a, b;
    std::shared_ptr<TWGraphic> attached;
    // A point clear of every graphic of the fixture: the root starts at x 300 and the children at
    // x 500.
    const Point empty = Point(100, 400);
};

TEST_F(CanvasDrops, DragTypesKeepTheirOrderOfPrecedence)
{
    // Thirteen fixed types lead the list, in order; the misspelt names are the types as the
    // program registers them.
    const QStringList expected{
        "application/x-color",
        "TWPBoardTypeBranchLine",
        "TWPBoardTypeBranchRectangle",
        "TWPBoardTypeBranchRoundedRectangle",
        "TWPBoardTypeBranchCircle",
        "TWPBoardTypeBranchFlexi",
        "TWPBoardTypeGraphicAttachedText",
        "TWPBoardTypeGraphicRectange",
        "TWPBoardTypeGraphicRoundedRectange",
        "TWPBoardTypeGraphicOval",
        "TWPBoardTypeGraphicImage",
        "TWPBoardTypeGraphicLinkLine",
        "TWAdornmentPBoard",
    };
    const QStringList types = TWDragTypes::supportedDragTypes();
    // The list must hold more than the prefix plus one, leaving room for the card types, the
    // picture types and the trailing uri-list.
    ASSERT_GT(types.size(), expected.size() + 1);
    EXPECT_EQ(types.mid(0, expected.size()), expected);
    // Address cards come before pictures: a card may bring its photo.
    const qsizetype cards = vCardPboardTypes().size();
    EXPECT_EQ(types.mid(expected.size(), cards), vCardPboardTypes());
    // The picture types sit between the card types and the last entry: their count is the total
    // less the prefix, the card types and the one uri-list. With, for example, 3 card types and 30
    // types in all, that is 30 − 13 − 3 − 1 = 13 picture types.
    EXPECT_EQ(types.mid(expected.size() + cards, types.size() - expected.size() - cards - 1),
              TWDragTypes::imagePasteboardTypes());
    EXPECT_EQ(types.last(), "text/uri-list");
    EXPECT_TRUE(TWDragTypes::imagePasteboardTypes().contains("image/png"));
    // Precedence: a colour beats a shape, a shape the adornment type.
    auto both = withColor(Qt::red);
    both->setData(TWDragTypes::BranchRectangle, "x");
    enter(*both, centreOf(*attached));
    EXPECT_EQ(move(*both, centreOf(*attached)), std::nullopt); // colours refuse attached graphics
    EXPECT_EQ(move(*both, centreOf(*root->mainGraphic())), Qt::MoveAction);
    leave();
    // A branch shape together with an adornment type, entered over the root, is answered Copy.
    auto shapeFirst = withFormat(TWDragTypes::BranchRectangle);
    shapeFirst->setData(TWDragTypes::Adornment, "x");
    EXPECT_EQ(enter(*shapeFirst, centreOf(*root->mainGraphic())), Qt::CopyAction);
    leave();
}

TEST_F(CanvasDrops, EveryOperationRuleIsAnsweredOnEnterAndOnEveryMove)
{
    const QString picture = writeFile("p.png", pngOfSize(20, 10));
    const QString text = writeFile("notes.txt", "hello");
    // nullopt is a refusal; `generic` is the Move answer colours get, and every answer during an
    // adornment drag.
    const auto none = std::optional<Qt::DropAction>();
    const auto copy = std::optional(Qt::CopyAction), link = std::optional(Qt::LinkAction),
               generic = std::optional(Qt::MoveAction);
    // Label is the centre of the root's shape, Attached the centre of the fixture's attached
    // rectangle, Empty the fixture's empty point.
    enum Where { Label, Attached, Empty };
    struct Case
    {
        const char *name;
        std::function<std::unique_ptr<QMimeData>()> data;
        Where where;
        // The first `selected` of a and b are selected before the gesture, so 2 selects both.
        int selected; // branches selected
        std::optional<Qt::DropAction> expected;
        Qt::KeyboardModifiers modifiers = {};
        // The actions the source offers; rows that restrict them show how the answer adapts to a
        // link-only or copy-only source.
        Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    };
    // Each helper returns a factory rather than data, so every row gets fresh mime data it owns
    // alone.
    const auto fmt = [](const QString &type) { return [type] { return withFormat(type); }; };
    const auto files = [](QStringList paths) {
        return [paths] {
            QList<QUrl> urls;
            for (const QString &p : paths)
                urls << QUrl::fromLocalFile(p);
            return withUrls(urls);
        };
    };
    const auto address = [] { return withUrls({QUrl("http://example.org/a")}); };
    const auto png = [] { return withFormat("image/png", pngOfSize(4, 4)); };
    const auto blue = [] { return withColor(Qt::blue); };
    using namespace TWDragTypes;
    // The rows cover each kind of data on a branch, on the attached rectangle and on empty canvas;
    // on empty canvas the outcome may depend on how many branches are selected, and
    // Qt::MetaModifier is the modifier the rows call Control.
    const Case cases[] = {
        {"unknown type", fmt("text/plain"), Label, 0, none},
        {"branch shape on a branch", fmt(BranchCircle), Label, 0, copy},
        {"branch shape on an attached graphic", fmt(BranchCircle), Attached, 0, none},
        {"branch shape on empty canvas", fmt(BranchLine), Empty, 1, none},
        {"link-line tool on an attached graphic", fmt(GraphicLinkLine), Attached, 0, copy},
        {"link-line tool on empty canvas", fmt(GraphicLinkLine), Empty, 1, none},
        {"attached shape on an attached graphic", fmt(GraphicOval), Attached, 0, copy},
        {"attached shape on empty canvas, one selected", fmt(GraphicOval), Empty, 1, copy},
        {"attached shape on empty canvas, two selected", fmt(GraphicOval), Empty, 2, none},
        {"palette image on empty canvas", fmt(GraphicImage), Empty, 0, none},
        {"address on a branch", address, Label, 0, link},
        {"address on an attached graphic", address, Attached, 0, none},
        {"colour on a branch", blue, Label, 0, generic},
        {"colour on empty canvas", blue, Empty, 1, none},
        {"adornment files on a branch", fmt(Adornment), Label, 0, copy},
        {"adornment files on empty canvas", fmt(Adornment), Empty, 0, none},
        {"picture file on a branch", files({picture}), Label, 0, copy},
        {"picture file, Control", files({picture}), Label, 0, link, Qt::MetaModifier},
        {"picture file from a link-only source",
         files({picture}),
         Label,
         0,
         link,
         {},
         Qt::LinkAction},
        {"picture file on empty canvas, one selected", files({picture}), Empty, 1, link},
        {"picture file on empty canvas, none selected", files({picture}), Empty, 0, none},
        {"picture file on an attached graphic", files({picture}), Attached, 0, none},
        {"other file on a branch", files({text}), Label, 0, link},
        {"other file from a copy-only source", files({text}), Label, 0, copy, {}, Qt::CopyAction},
        {"other file on empty canvas", files({text}), Empty, 1, none},
        {"two files on a branch", files({picture, text}), Label, 0, none},
        {"picture data on a branch", png, Label, 0, copy},
        {"picture data, Control", png, Label, 0, link, Qt::MetaModifier},
        {"picture data on empty canvas, one selected", png, Empty, 1, link},
        {"picture data on empty canvas, none selected", png, Empty, 0, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The selection is rebuilt for each row, so a row never inherits the previous row's
        // selection.
        map->removeAllSelectedGraphics();
        const QList<std::shared_ptr<TWMapBranch>> chosen{a, b};
        for (int i = 0; i < c.selected; ++i)
            map->insertObjectInSelectedGraphicsAtIndex(chosen[i]->enclosedTextArea(), i);
        const Point at = c.where == Label      ? centreOf(*root->mainGraphic())
                         : c.where == Attached ? centreOf(*attached)
                                               : empty;
        const std::unique_ptr<QMimeData> data = c.data();
        // The enter is sent and kept first; the move is then checked against the row's expected
        // answer.
        const std::optional<Qt::DropAction> entered = enter(*data, at, c.modifiers, c.actions);
        EXPECT_EQ(move(*data, at, c.modifiers, c.actions), c.expected);
        // Taken where nothing can be dropped, so that the moves still come.
        const bool known = QString(c.name) != "unknown type";
        // Entering, a known type that would be refused still gets an accepted IgnoreAction, so the
        // moves keep coming; only the unknown type is refused outright. For "branch shape on empty
        // canvas", the move answers nullopt while the enter answers IgnoreAction.
        EXPECT_EQ(entered, c.expected ? c.expected
                           : known    ? std::optional(Qt::IgnoreAction)
                                      : none);
        // Each row ends its gesture, so no drag state carries into the next.
        leave();
    }
    // While an adornment is dragged, everything is answered generic.
    view.setDraggingEnclosedGraphic(adornment(a, Point(505, 105), "star"));
    const auto other = files({text})();
    EXPECT_EQ(enter(*other, empty), generic);
    EXPECT_EQ(move(*other, empty), generic);
    leave();
    view.setDraggingEnclosedGraphic(nullptr);
}

TEST_F(CanvasDrops, AFileDragEndsTheEditOfALabel)
{
    // The label being edited is b's, while the drag enters over a: any file drag entering the
    // canvas ends the edit, not only one aimed at the label. No move or drop is sent.
    const std::shared_ptr<TWTextArea> label = b->enclosedTextArea();
    label->setIsEditing(true);
    settle();
    ASSERT_EQ(view.editingTextArea(), label.get());
    enter(*withUrls({QUrl::fromLocalFile(writeFile("n.txt", "x"))}), centreOf(*a->mainGraphic()));
    EXPECT_FALSE(label->isEditing());
}

TEST_F(CanvasDrops, PaletteShapesColoursFilesAndAddressesWithTheirUndoNames)
{
    // A line branch at (500, 500), 80 × 10, as the target of the colour that strokes a line. The
    // undo stack is emptied after it is made, so the per-case undo-all never removes it.
    const auto line = TWGraphic::make<TWLine>(Rect(500, 500, 80, 10));
    const auto lineBranch = TWMapBranch::createWithGraphic(line, root.get(), map.get());
    settle();
    undo->removeAllActions();
    // Lines are hit on their stroke only.
    const auto onLine = [&] {
        // Scans the vertical through the line's middle from 5 points above its bounds to 5 below,
        // in half-point steps, and returns the first point whose hit test gives the line itself;
        // for bounds from y 500 to 510 that is at most 40 samples.
        for (float y = line->bounds().minY() - 5; y < line->bounds().maxY() + 5; y += 0.5f) {
            if (map->graphicUnderPoint(Point(line->bounds().midX(), y), nullptr) == line)
                return Point(line->bounds().midX(), y);
        }
        ADD_FAILURE() << "no point on the line";
        return Point();
    };
    const QString textFile = writeFile("notes.txt", "hello");
    const QString mapFile = writeFile("other.tweb", "x");
    struct Case
    {
        const char *name;
        std::function<std::unique_ptr<QMimeData>()> data;
        std::function<Point()> at;
        // The undo action name expected after the gesture; empty means no named action was
        // recorded, since the loop blanks the name first.
        QString undoName;
        std::function<void()> check;
        // Pressed by the keyboard on its tile instead, with this many
        // branches selected, and whether anything took it.
        int pressedWith = 0;
        // Compared with placePaletteShape's result for pressed cases; the dragged cases always
        // expect the drop accepted.
        bool taken = true;
    };
    const auto onA = [this] { return centreOf(*a->mainGraphic()); };
    // Each row's check runs right after the gesture, before everything is undone; the first rows
    // are dragged onto their point, the rows with a count are placed as if pressed from the
    // keyboard.
    const Case cases[] = {
        {"colour strokes a line", [] { return withColor(Qt::blue); }, onLine, "Set Line Color",
         [&] {
             EXPECT_FALSE(line->inheritsStroke());
             EXPECT_TRUE(line->drawsStroke());
             EXPECT_EQ(line->strokeColor()->toQColor(), QColor(Qt::blue));
         }},
        {"rectangle shape", [] { return withFormat(TWDragTypes::BranchRectangle); }, onA, "",
         [&] {
             // The dropped shape makes one child of "a", left with its label open for typing and
             // selected; the check also expects the corner-mode preference and the document's
             // shape choice updated by the drop.
             ASSERT_EQ(a->countOfChildren(), 1);
             const auto c = a->children().first();
             EXPECT_EQ(c->mainGraphic()->className(), "TWRectangle");
             EXPECT_EQ(c->mainGraphic()->cornerMode(), 0);
             EXPECT_EQ(TWPreferences::rectCornerMode(), 0);
             EXPECT_EQ(document->graphicClassIdentifier(), 2);
             EXPECT_TRUE(c->enclosedTextArea()->isEditing());
             EXPECT_TRUE(map->isGraphicSelected(c->enclosedTextArea().get()));
         }},
        {"flexi shape", [] { return withFormat(TWDragTypes::BranchFlexi); }, onA, "",
         [&] {
             ASSERT_EQ(a->countOfChildren(), 1);
             EXPECT_EQ(a->children().first()->mainGraphic()->className(), "TWFlexiBranch");
             EXPECT_EQ(document->graphicClassIdentifier(), 5);
         }},
        {"attached text", [] { return withFormat(TWDragTypes::GraphicAttachedText); },
         [] { return Point(150, 450); }, "Attach Text",
         [&] {
             ASSERT_EQ(map->countOfSelectedGraphics(), 1);
             const auto made = map->objectInSelectedGraphicsAtIndex(0);
             EXPECT_EQ(made->className(), "TWTextArea");
             EXPECT_EQ(made->branch(), a.get());
             // Fitted to its text about the drop point.
             EXPECT_FLOAT_EQ(made->bounds().midX(), 150);
             EXPECT_FLOAT_EQ(made->bounds().y(), 442);
             EXPECT_EQ(document->attachedGraphicClassIdentifier(), TWMapBranch::LinkedText);
         }},
        {"oval on a branch", [] { return withFormat(TWDragTypes::GraphicOval); },
         [this] { return centreOf(*b->mainGraphic()); }, "Attach Oval",
         [&] {
             ASSERT_EQ(b->countOfLinkedGraphics(), 1);
             // The oval is a 100 × 100 square centred on b's centre (540, 315): 540 − 50 = 490 and
             // 315 − 50 = 265.
             EXPECT_EQ(b->linkedGraphics().first()->bounds(), Rect(490, 265, 100, 100));
             EXPECT_EQ(document->attachedGraphicClassIdentifier(), TWMapBranch::LinkedOval);
         }},
        {"palette image", [] { return withFormat(TWDragTypes::GraphicImage); }, onA, "",
         [&] { EXPECT_EQ(a->countOfLinkedGraphics(), 1); }},
        {"colour fills", [] { return withColor(QColor(255, 0, 0, 100)); }, onA, "Set Fill Color",
         [&] {
             const auto &shape = a->mainGraphic();
             EXPECT_FALSE(shape->inheritsFill());
             EXPECT_TRUE(shape->drawsFill());
             // The colour dragged was red with alpha 100, yet the fill is expected to be opaque
             // red.
             EXPECT_EQ(shape->fillColor()->toQColor(), QColor(255, 0, 0));
         }},
        {"colour on an attached graphic", [] { return withColor(Qt::blue); },
         [&] { return centreOf(*attached); }, "Set Graphic Fill Color",
         [&] { EXPECT_EQ(attached->fillColor()->toQColor(), QColor(Qt::blue)); }},
        {"text file", [&] { return withUrls({QUrl::fromLocalFile(textFile)}); }, onA, "",
         [&] {
             // A dropped local file becomes one hyperlink of type LocalFile whose URL is the
             // file's path; a .tweb file becomes a ThinkwebFile link, and two files together make
             // none.
             ASSERT_EQ(a->countOfHyperlinks(), 1);
             EXPECT_EQ(a->hyperlinks().last()->linkType(), TWHyperlink::LocalFile);
             EXPECT_EQ(a->hyperlinks().last()->linkURL(), textFile);
         }},
        {"map document file", [&] { return withUrls({QUrl::fromLocalFile(mapFile)}); }, onA, "",
         [&] {
             ASSERT_EQ(a->countOfHyperlinks(), 1);
             EXPECT_EQ(a->hyperlinks().last()->linkType(), TWHyperlink::ThinkwebFile);
         }},
        {"two files",
         [&] {
             return withUrls({QUrl::fromLocalFile(textFile), QUrl::fromLocalFile(mapFile)});
         },
         onA, "", [&] { EXPECT_EQ(a->countOfHyperlinks(), 0); }},
        {"rectangle shape pressed", [] { return withFormat(TWDragTypes::BranchRectangle); }, onA,
         "",
         [&] {
             ASSERT_EQ(a->countOfChildren(), 1);
             EXPECT_EQ(a->children().first()->mainGraphic()->className(), "TWRectangle");
             EXPECT_TRUE(a->children().first()->enclosedTextArea()->isEditing());
         },
         1},
        {"branch shape pressed with two selected",
         [] { return withFormat(TWDragTypes::BranchLine); }, onA, "",
         [&] { EXPECT_EQ(a->countOfChildren(), 0); }, 2, false},
        {"oval pressed", [] { return withFormat(TWDragTypes::GraphicOval); }, onA, "Attach Oval",
         [&] { EXPECT_EQ(a->countOfLinkedGraphics(), 2); }, 1},
        {"link line pressed with two selected",
         [] { return withFormat(TWDragTypes::GraphicLinkLine); }, onA, "Add link line",
         [&] { EXPECT_EQ(map->countOfLinkLines(), 1); }, 2},
        {"link line pressed with one selected",
         [] { return withFormat(TWDragTypes::GraphicLinkLine); }, onA, "",
         [&] { EXPECT_EQ(map->countOfLinkLines(), 0); }, 1, false},
        {"addresses",
         [] {
             return withUrls({QUrl("http://example.org/x.tweb"), QUrl("http://example.org/")});
         },
         onA, "",
         [&] {
             // Addresses become links in the order dropped: the .tweb address as ThinkwebURL, the
             // other as a plain URL.
             ASSERT_EQ(a->countOfHyperlinks(), 2);
             EXPECT_EQ(a->hyperlinks().at(0)->linkType(), TWHyperlink::ThinkwebURL);
             EXPECT_EQ(a->hyperlinks().at(0)->linkURL(), "http://example.org/x.tweb");
             EXPECT_EQ(a->hyperlinks().at(1)->linkType(), TWHyperlink::URL);
         }},
    };
    // The drag comes from a palette, which has the keyboard as it ends.
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // A tool window that holds the keyboard as the drag ends, as a palette does.
    QWidget palette(nullptr, Qt::Tool);
    palette.resize(80, 80);
    palette.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QMimeData> data = c.data();
        // One branch selected: the attached text's owner when nothing is under the pointer.
        selectOnly(a);
        // For two selected, b is added after a; one selected leaves a alone.
        if (c.pressedWith == 2)
            map->insertObjectInSelectedGraphicsAtIndex(b->enclosedTextArea(), 1);
        settle();
        // The palette is made active before every case, so the focus check after the gesture
        // starts from a known window.
        palette.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&palette));
        // Blanked so a case that records no named action reads as empty, not as the previous
        // case's name.
        undo->setActionName(QString());
        if (c.pressedWith)
            EXPECT_EQ(view.placePaletteShape(data->formats().first()), c.taken);
        else
            EXPECT_TRUE(enterMoveDrop(*data, c.at()));
        EXPECT_EQ(undo->undoActionName(), c.undoName);
        // A label left open for typing takes the keys; otherwise they stay.
        if (view.editingTextArea()) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(&view)) << "the typing went nowhere";
        } else {
            settle();
            EXPECT_TRUE(palette.isActiveWindow()) << "the keyboard was taken for no typing";
        }
        c.check();
        settle();
        // Everything is undone, then the checks below confirm "a" is back to the fixture's state:
        // no children, no links, only the attached rectangle, and its fill inherited again.
        while (undo->canUndo())
            undo->undo();
        settle();
        EXPECT_EQ(a->countOfChildren(), 0);
        EXPECT_EQ(a->countOfHyperlinks(), 0);
        EXPECT_EQ(a->countOfLinkedGraphics(), 1);
        EXPECT_TRUE(a->mainGraphic()->inheritsFill());
    }
}

TEST_F(CanvasDrops, ARoundedRectangleDroppedOnEmptyCanvasGoesToTheSelectedBranch)
{
    // The root is moved off (300, 200) so that point is empty, which the hit test confirms; the
    // drop there must go to the selected b.
    root->mainGraphic()->setBounds(Rect(50, 50, 100, 40));
    selectOnly(b);
    settle();
    ASSERT_EQ(map->graphicUnderPoint(Point(300, 200), nullptr), nullptr);
    EXPECT_TRUE(enterMoveDrop(*withFormat(TWDragTypes::GraphicRoundedRectangle), Point(300, 200)));
    ASSERT_EQ(b->countOfLinkedGraphics(), 1);
    const auto made = b->linkedGraphics().first();
    // A 100 × 100 square centred on the drop point: 300 − 50 = 250 and 200 − 50 = 150. The corner
    // mode and its preference are 1, the new graphic is the whole selection, and the undo name is
    // "Attach Rectangle".
    EXPECT_EQ(made->bounds(), Rect(250, 150, 100, 100));
    EXPECT_EQ(made->cornerMode(), 1);
    EXPECT_EQ(TWPreferences::rectCornerMode(), 1);
    EXPECT_EQ(map->selectedGraphics(), QList<std::shared_ptr<TWGraphic>>({made}));
    EXPECT_EQ(undo->undoActionName(), "Attach Rectangle");
}

TEST_F(CanvasDrops, PictureFilesAndPicturesBySizeOperationAndPointer)
{
    // One 400 × 200 PNG, given once as a file and once as image/png data.
    const QByteArray bytes = pngOfSize(400, 200);
    const QString path = writeFile("wide.png", bytes);
    const auto file = [&] { return withUrls({QUrl::fromLocalFile(path)}); };
    const auto picture = [&] { return withFormat("image/png", bytes); };
    // 256 MB decoded; a few megabytes as the file has it.
    const QByteArray photoBytes = PictureTestData::largeJPEG(QSize(8000, 8000), qRgb(255, 0, 0),
                                                          qRgb(0, 0, 255));
    const QString photoPath = writeFile("large.jpg", photoBytes);
    const auto photo = [&] { return withUrls({QUrl::fromLocalFile(photoPath)}); };
    struct Case
    {
        const char *name;
        std::function<std::unique_ptr<QMimeData>()> data;
        Point at;
        Qt::KeyboardModifiers modifiers;
        // When false, the picture becomes the enclosed image inside a's shape and only its size is
        // checked.
        bool attached;  // else the picture inside "a"'s shape
        Rect bounds;    // only the size for the picture in the shape
        QString stored; // {b} branch, {g} graphic, {r} random; empty: not the file's bytes
        const QByteArray *file = nullptr; // the file's bytes, when not the wide picture's
    };
    // onA is a's centre, (540, 115); off is empty canvas, so an attached picture dropped there
    // goes to the selected "a".
    const Point onA(540, 115), off(150, 450);
    const Qt::KeyboardModifiers control = Qt::MetaModifier, shift = Qt::ShiftModifier;
    const QString attachedPath = "Images/Branch{b}/Graphic{g}/{r}.png";
    // Attached pictures are fitted to 120 wide keeping 2:1, giving 120 × 60 centred on the point:
    // (540 − 60, 115 − 30) = (480, 85); with Shift the full 400 × 200 is kept, at (340, 15). The
    // 8000-square photo fits as 120 × 120.
    const Case cases[] = {
        {"file, Control", file, onA, control, true, Rect(480, 85, 120, 60), attachedPath},
        {"file, Control and Shift", file, onA, control | shift, true, Rect(340, 15, 400, 200),
         attachedPath},
        {"file on empty canvas, a selected",
         file,
         off,
         {},
         true,
         Rect(90, 420, 120, 60),
         attachedPath},
        {"file", file, onA, {}, false, Rect(0, 0, 120, 60), "Images/Branch{b}/{r}.png"},
        {"file, Shift", file, onA, shift, false, Rect(0, 0, 400, 200), "Images/Branch{b}/{r}.png"},
        {"picture, Control", picture, onA, control, true, Rect(480, 85, 120, 60),
         "Images/Branch{b}/Graphic{g}/ExtractedImage.png"},
        {"picture", picture, onA, {}, false, Rect(0, 0, 120, 60), ""},
        // Stored as the file has it, never decoded whole, now or for undo.
        {"large photo file", photo, onA, {}, false, Rect(0, 0, 120, 120),
         "Images/Branch{b}/{r}.jpg", &photoBytes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // "a" alone is selected each time, so a drop on empty canvas attaches to it.
        selectOnly(a);
        settle();
        undo->setActionName(QString());
        const std::unique_ptr<QMimeData> data = c.data();
        // The random part is any number.
        const auto storedAs = [&](long graphic, const QString &stored) {
            QString pattern =
                QRegularExpression::escape(QString(c.stored)
                                               .replace("{b}", QString::number(a->branchNumber()))
                                               .replace("{g}", QString::number(graphic)));
            return QRegularExpression("^" + pattern.replace("\\{r\\}", "\\d+") + "$")
                .match(stored)
                .hasMatch();
        };
        // Peak memory is judged only when its reset succeeded, and only for the large photo: the
        // peak may rise less than 48 << 20 = 50,331,648 bytes above the resident size measured
        // before, against 256 MB for the decoded picture.
        const bool peakReset = Memory::resetPeak();
        const Memory before = Memory::now();
        EXPECT_TRUE(enterMoveDrop(*data, c.at, c.modifiers));
        settle();
        if (c.file && peakReset) {
            EXPECT_LT(Memory::now().peak - before.rss, qint64(48) << 20);
        }
        EXPECT_EQ(undo->undoActionName(), c.attached ? "Add linked graphic" : "Set branch image");
        // An attached picture is the one selected graphic afterwards; otherwise it is a's enclosed
        // image.
        std::shared_ptr<TWGraphic> made =
            c.attached ? map->objectInSelectedGraphicsAtIndex(0) : a->enclosedImage();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->className(), "TWImage");
        const QString stored = made->imageFilename().value_or(QString());
        if (c.attached) {
            EXPECT_EQ(a->countOfLinkedGraphics(), 2);
            EXPECT_EQ(map->countOfSelectedGraphics(), 1);
            EXPECT_TRUE(nearly(made->bounds(), c.bounds))
                << made->bounds().toString().toStdString();
            EXPECT_TRUE(storedAs(made->graphicNumber(), stored)) << stored.toStdString();
        } else {
            EXPECT_EQ(made->bounds().size, c.bounds.size);
        }
        if (!c.stored.isEmpty()) {
            // The bytes dropped, not data made from the decoded picture,
            // and nothing left of what the picture was first stored as.
            EXPECT_TRUE(storedAs(0, stored) || c.attached) << stored.toStdString();
            // The cached entry must equal the dropped bytes exactly: the photo file's own bytes,
            // or the wide PNG's for every other case.
            EXPECT_TRUE(document->objectForKeyInCachedData(stored) == (c.file ? *c.file : bytes));
            // No entry may remain under the prefix the picture is first stored with, by graphic
            // number.
            const QString first = QStringLiteral("Images/Graphic%1.").arg(made->graphicNumber());
            for (const QString &key : document->cachedData().keys())
                EXPECT_FALSE(key.startsWith(first)) << key.toStdString();
        }
        settle();
        // Undone completely, the checks confirm "a" is left with only the fixture's rectangle and
        // no enclosed image.
        while (undo->canUndo())
            undo->undo();
        settle();
        EXPECT_EQ(a->countOfLinkedGraphics(), 1);
        EXPECT_EQ(a->enclosedImage(), nullptr);
    }
}

TEST_F(CanvasDrops, PicturesAndFilesThatCannotBeTakenChangeNothing)
{
    // A file named as a PNG that holds text, and image/png data that is not a picture.
    const QString broken = writeFile("broken.png", "not a picture");
    selectOnly(a);
    settle();
    // Dropped where no result fits: shown as none, nothing happens.
    for (const auto &data :
         {withUrls({QUrl::fromLocalFile(broken)}), withFormat("image/png", "garbage")}) {
        // The drop is accepted, yet nothing changes: no image, no linked graphic, no cached data,
        // and nothing left to undo.
        EXPECT_TRUE(enterMoveDrop(*data, centreOf(*b->mainGraphic())));
        EXPECT_EQ(b->enclosedImage(), nullptr);
        EXPECT_EQ(b->countOfLinkedGraphics(), 0);
        EXPECT_EQ(document->countOfCachedData(), 0);
    }
    EXPECT_FALSE(undo->canUndo());
}

// What a dragged file is, is worked out once as the drag enters: a pipe or a
// device, whatever its name, is never opened, and its drop is refused in
// words; a regular file without a picture's name is read for its first bytes
// once however long the drag, and once more when a picture is dropped.
TEST_F(CanvasDrops, AFileDraggedIsLookedAtOnceAndAPipeIsNeverOpened)
{
    // Makes a named pipe with mode 0600 in the temporary folder and returns its path.
    const auto fifo = [this](const char *name) {
        const QString path = tempDir.filePath(QLatin1String(name));
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    };
    // A terminal of the test's own, so that an open is its reader's alone to
    // be seen; one that answers a read at once with nothing, never blocking.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const QString terminalPath = QFile::decodeName(::ptsname(terminal));
    // Opens the other end of the pseudo-terminal, the one a picture handler would read through the
    // link made below.
    const int side = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(side, 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(side, &raw), 0);
    ::cfmakeraw(&raw);
    // With VMIN and VTIME both 0, a read returns at once even when nothing was written, so a
    // handler reading the device never waits.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ASSERT_EQ(::tcsetattr(side, TCSANOW, &raw), 0);
    // Closes both ends when the test leaves, including after a failed ASSERT.
    const auto closeTerminal = qScopeGuard([&] {
        ::close(side);
        ::close(terminal);
    });
    // A link named like a PNG that points at the terminal, so a picture's name leads to a device.
    const QString device = tempDir.filePath("device.png");
    ASSERT_TRUE(QFile::link(terminalPath, device));
    const auto copy = std::optional(Qt::CopyAction), link = std::optional(Qt::LinkAction);
    const struct
    {
        const char *name;
        QString path;
        std::optional<Qt::DropAction> shown; // over a branch
        const char *refusal;                 // what the alert says; null: taken
        // A picture file is opened twice: once as the drag enters, to learn what it is, and once
        // more for the drop; a plain file is opened once.
        int opens;                           // of a file or device, the whole drag
    } cases[] = {
        {"pipe", fifo("pipe"), link, "it is a pipe, not a file", 0},
        {"pipe.tweb", fifo("pipe.tweb"), link, "it is a pipe, not a file", 0},
        {"pipe.png", fifo("pipe.png"), link, "it is a pipe, not a file", 0},
        {"device.png", device, link, "it is a device, not a file", 0},
        {"camera-upload",
         writeFile("camera-upload", encoded(halves(40, 20, Qt::red, Qt::blue), "JPEG")), copy,
         nullptr, 2},
        {"notes", writeFile("notes", "hello"), link, nullptr, 1},
    };
    const Point onB = centreOf(*b->mainGraphic());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // stat follows links, so the device link is watched as a character device through Opens,
        // while the pipes are watched for readers.
        std::optional<FifoWatch> readers;
        std::optional<Opens> opens;
        struct stat info{};
        ASSERT_EQ(::stat(QFile::encodeName(c.path).constData(), &info), 0);
        if (S_ISFIFO(info.st_mode))
            readers.emplace(c.path);
        else
            ASSERT_TRUE(opens.emplace(c.path).watching());
        // Alerts are cleared so each row counts only its own.
        alerts.clear();
        const auto data = withUrls({QUrl::fromLocalFile(c.path)});
        EXPECT_EQ(enter(*data, onB), c.shown);
        // A slow drag: over the branches and the canvas between them.
        for (int i = 0; i < 30; ++i)
            move(*data, i % 3 == 0 ? onB : i % 3 == 1 ? centreOf(*a->mainGraphic()) : empty);
        EXPECT_EQ(move(*data, onB), c.shown);
        EXPECT_TRUE(drop(*data, onB));
        settle();
        if (readers)
            EXPECT_EQ(readers->readersSeen(), 0);
        if (opens)
            EXPECT_EQ(opens->count(), c.opens);
        const QString name = QFileInfo(c.path).fileName();
        // A refused file gives exactly one alert naming the file and why it was refused, and
        // leaves b with no link and nothing to undo.
        if (c.refusal) {
            ASSERT_EQ(alerts.alerts().size(), 1);
            EXPECT_EQ(alerts.alerts().first().message,
                      QStringLiteral("“%1” could not be added to the map: %2.")
                          .arg(name, QLatin1String(c.refusal)));
            EXPECT_EQ(b->countOfHyperlinks(), 0);
            EXPECT_FALSE(undo->canUndo());
        } else {
            EXPECT_TRUE(alerts.alerts().isEmpty());
            // A Link answer leaves one hyperlink on b, a Copy answer an enclosed image.
            EXPECT_EQ(b->countOfHyperlinks(), c.shown == link ? 1 : 0);
            EXPECT_EQ(b->enclosedImage() != nullptr, c.shown == copy);
        }
        while (undo->canUndo())
            undo->undo();
        settle();
        EXPECT_EQ(b->countOfHyperlinks(), 0);
        EXPECT_EQ(b->enclosedImage(), nullptr);
    }
}

TEST_F(CanvasDrops, APictureDroppedDuringAnAdornmentDragBecomesACentredChild)
{
    // A 600 × 300 picture, dropped on b while an adornment of "a" is being dragged.
    const QString path = writeFile("wide.png", pngOfSize(600, 300));
    view.setDraggingEnclosedGraphic(adornment(a, Point(505, 105), "star"));
    settle();
    const int before = b->countOfChildren();
    const auto data = withUrls({QUrl::fromLocalFile(path)});
    // Shift keeps the size of other pictures, never of a new child's.
    EXPECT_EQ(enter(*data, centreOf(*b->mainGraphic()), Qt::ShiftModifier), Qt::MoveAction);
    EXPECT_TRUE(drop(*data, centreOf(*b->mainGraphic()), Qt::ShiftModifier));
    // The drop makes a new child of b rather than putting the picture in b itself; the child's
    // picture is fitted to 120 × 60 despite Shift, stored under the child's own branch number, and
    // the child's shape is centred on b's centre.
    ASSERT_EQ(b->countOfChildren(), before + 1);
    const auto c = b->children().last();
    ASSERT_NE(c->enclosedImage(), nullptr);
    EXPECT_EQ(c->enclosedImage()->bounds().size, Size(120, 60));
    EXPECT_EQ(c->enclosedImage()->imageFilename()->startsWith(
                  QStringLiteral("Images/Branch%1/").arg(c->branchNumber())),
              true);
    const Rect shape = c->mainGraphic()->bounds();
    EXPECT_FLOAT_EQ(shape.midX(), centreOf(*b->mainGraphic()).x);
    EXPECT_FLOAT_EQ(shape.midY(), centreOf(*b->mainGraphic()).y);
    EXPECT_EQ(undo->undoActionName(), "Move Graphic");
    // The drop ends the adornment drag.
    EXPECT_EQ(view.draggingEnclosedGraphic(), nullptr);
}

TEST_F(CanvasDrops, TheLinkLineToolStartsALinkLineFromTheGraphicUnderThePointer)
{
    // Dropped on a's text area, the link-line tool leaves the view tracking in link-line mode
    // instead of finishing at once.
    EXPECT_TRUE(
        enterMoveDrop(*withFormat(TWDragTypes::GraphicLinkLine), centreOf(*a->enclosedTextArea())));
    EXPECT_TRUE(view.isTracking());
    EXPECT_EQ(view.drawingMode(), TWGraphicView::LinkLineMode);
    const Point to = centreOf(*b->mainGraphic());
    // The pointer moves to b's centre and the button is released there; positions are given in
    // both viewport and global coordinates.
    QMouseEvent moved(QEvent::MouseMove, viewportPoint(to),
                      view.viewport()->mapToGlobal(viewportPoint(to)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &moved);
    QMouseEvent released(QEvent::MouseButtonRelease, viewportPoint(to),
                         view.viewport()->mapToGlobal(viewportPoint(to)), Qt::LeftButton,
                         Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &released);
    EXPECT_FALSE(view.isTracking());
    ASSERT_EQ(map->countOfLinkLines(), 1);
    // The link line runs between the two branches' main graphics, though the drop was on a's text
    // area.
    EXPECT_EQ(map->linkLines().first()->startGraphic(), a->mainGraphic());
    EXPECT_EQ(map->linkLines().first()->endGraphic(), b->mainGraphic());
}

// --- adornments ---

TEST_F(CanvasDrops, AnAdornmentTakesTheSlotUnderThePointerAndMovesBetweenBranches)
{
    // Three adornments of "a" in slots at x 505, 525 and 545, and one of b at 505.
    const auto one = adornment(a, Point(505, 105), "one");
    adornment(a, Point(525, 105), "two");
    adornment(a, Point(545, 105), "three");
    const auto other = adornment(b, Point(505, 305), "other");
    settle();
    const auto data = withFormat(TWDragTypes::Adornment, "Images/one.png");
    struct Step
    {
        const char *name;
        Point at;
        QStringList onA, onB;
        // The order expected right after each step on "a" and on b, and the undo name that step
        // must record.
        QString undoName; // empty: unchanged
    };
    // The steps walk one adornment through its own slot, the slot of another, its branch outside
    // every slot, another branch, a slot there, empty canvas and back to "a", each move taking
    // effect at once.
    const Step steps[] = {
        {"over its own slot", Point(507, 110), {"one", "two", "three"}, {"other"}, ""},
        {"over the third slot",
         Point(546, 110),
         {"two", "three", "one"},
         {"other"},
         "Re-order Adornment Graphics"},
        {"over the slot of the first",
         Point(526, 110),
         {"one", "two", "three"},
         {"other"},
         "Re-order Adornment Graphics"},
        {"over its branch outside every slot",
         Point(570, 125),
         {"two", "three", "one"},
         {"other"},
         "Add adornment"},
        {"over another branch",
         Point(560, 320),
         {"two", "three"},
         {"other", "one"},
         "Add adornment"},
        {"over a slot there",
         Point(506, 310),
         {"two", "three"},
         {"one", "other"},
         "Re-order Adornment Graphics"},
        {"over empty canvas", Point(100, 400), {"two", "three"}, {"other"}, "Remove adornment"},
        {"back over the first branch",
         Point(570, 125),
         {"two", "three", "one"},
         {"other"},
         "Add adornment"},
    };
    // The dragged graphic is set before the enter, as the canvas does when it starts its own drag.
    view.setDraggingEnclosedGraphic(one);
    EXPECT_EQ(enter(*data, Point(507, 110)), Qt::MoveAction);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        // Blanked so a step that changes nothing reads as an empty name.
        undo->setActionName(QString());
        EXPECT_EQ(move(*data, s.at), Qt::MoveAction);
        EXPECT_EQ(names(*a), s.onA);
        EXPECT_EQ(names(*b), s.onB);
        EXPECT_EQ(undo->undoActionName(), s.undoName);
        settle();
    }
    // After the walk, "one" belongs to "a" again and "other" to b.
    EXPECT_EQ(one->graphic()->branch(), a.get());
    EXPECT_EQ(other->graphic()->branch(), b.get());
    // The drop over "a" ends the drag and leaves the order the last move made.
    EXPECT_TRUE(drop(*data, Point(570, 125)));
    EXPECT_EQ(view.draggingEnclosedGraphic(), nullptr);
    EXPECT_EQ(names(*a), QStringList({"two", "three", "one"}));
}

TEST_F(CanvasDrops, TheCanvasOwnAdornmentDragLeavesComesBackAndEndsWithAPoof)
{
    const auto one = adornment(a, Point(505, 105), "one");
    settle();
    // A small poof image and a frame interval of 1, so the poof finishes quickly.
    view.setPoofImage(QImage(50, 10, QImage::Format_ARGB32));
    view.setPoofFrameInterval(1);
    QPointer<TWPoofWindow> poof;
    // The executor runs in place of the drag's own loop once the press below starts the drag, so
    // the events inside it are the ones a desktop would send.
    view.setDragExecutor([&](QDrag &drag) {
        const QMimeData &data = *drag.mimeData();
        enter(data, Point(507, 110));
        move(data, Point(560, 320));
        EXPECT_EQ(names(*b), QStringList({"one"}));
        leave();
        // Off the canvas it belongs to no branch, but the drag still holds it.
        EXPECT_TRUE(names(*b).isEmpty());
        EXPECT_EQ(view.draggingEnclosedGraphic(), one);
        enter(data, Point(560, 320));
        move(data, Point(560, 320));
        EXPECT_EQ(names(*b), QStringList({"one"}));
        const auto poofs = [] {
            QList<TWPoofWindow *> found;
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *p = qobject_cast<TWPoofWindow *>(w))
                    found.append(p);
            }
            return found;
        };
        // The poof windows are counted before the drop; the drop adds none until the next pass of
        // the event loop.
        const int before = int(poofs().size());
        EXPECT_TRUE(drop(data, empty));
        EXPECT_EQ(view.draggingEnclosedGraphic(), nullptr);
        // The poof runs on the next pass, not inside the drop.
        EXPECT_EQ(poofs().size(), before);
        QCoreApplication::processEvents();
        ASSERT_EQ(poofs().size(), before + 1);
        // Held through a QPointer, which becomes null once the poof window is deleted; waitUntil
        // below waits for that.
        poof = poofs().last();
    });
    const QPointF at = viewportPoint(Point(510, 110));
    QMouseEvent press(QEvent::MouseButtonPress, at, view.viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The press on the adornment starts the canvas's own drag, which runs the executor before
    // sendEvent returns.
    QCoreApplication::sendEvent(view.viewport(), &press);
    view.setDragExecutor(nullptr);
    EXPECT_NE(poof, nullptr);
    EXPECT_TRUE(waitUntil([&] { return poof.isNull(); }));
}

TEST_F(CanvasDrops, ATextAdornmentIsRefusedOffItsOwnBranch)
{
    // An outline-number text area as an adornment of "a", with no path.
    auto number = TWGraphic::make<TWTextArea>(Rect(505, 105, 20, 12));
    number->setBranch(a.get());
    auto record = std::make_shared<TWEnclosedGraphic>(QStringLiteral("outlineNumberKey"),
                                                      std::nullopt, number);
    a->insertObjectInOtherEnclosedGraphicsAtIndex(record, 0);
    settle();
    const auto data = withFormat(TWDragTypes::Adornment, "1.");
    struct Case
    {
        const char *name;
        Point at;
        bool accepted;
    };
    // Off its own branch the drop is refused; on its own branch, at (560, 120) inside "a", it is
    // accepted.
    const Case cases[] = {
        {"on another branch", centreOf(*b->mainGraphic()), false},
        {"on empty canvas", empty, false},
        {"on its own branch", Point(560, 120), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The dragged graphic is set again for each case, since each drop clears it.
        view.setDraggingEnclosedGraphic(record);
        enter(*data, c.at);
        move(*data, c.at);
        // It never leaves its branch.
        EXPECT_EQ(names(*a), QStringList({"outlineNumberKey"}));
        EXPECT_EQ(drop(*data, c.at), c.accepted);
        EXPECT_EQ(view.draggingEnclosedGraphic(), nullptr);
    }
}

TEST_F(CanvasDrops, AdornmentFilesBecomeAdornmentsAndTheLastFollowsThePointer)
{
    const QString star = writeFile("star.png", pngOfSize(32, 32));
    const QString flag = writeFile("flag.gif.png", pngOfSize(8, 8));
    // Three paths joined by semicolons; the missing one in the middle is skipped.
    const auto data =
        withFormat(TWDragTypes::Adornment, (star + ";/nowhere/missing.png;" + flag).toUtf8());
    EXPECT_EQ(enter(*data, centreOf(*b->mainGraphic())), Qt::CopyAction);
    // Made on the first move, not on entering.
    EXPECT_EQ(b->countOfOtherEnclosedGraphics(), 0);
    // Entering answers Copy and makes nothing; the first move makes the adornments for the
    // existing files and answers Move.
    EXPECT_EQ(move(*data, centreOf(*b->mainGraphic())), Qt::MoveAction);
    EXPECT_EQ(names(*b), QStringList({star, flag}));
    const auto &made = b->otherEnclosedGraphics().first();
    EXPECT_EQ(made->path(), star);
    // The new adornment is 16 × 16 at the origin, belongs to b, and is stored under b's branch and
    // its graphic number as star followed by digits; its cached bytes are those of the file.
    EXPECT_EQ(made->graphic()->bounds(), Rect(0, 0, 16, 16));
    EXPECT_EQ(made->graphic()->branch(), b.get());
    const QString stored = made->graphic()->imageFilename().value_or(QString());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Images/Branch%1/Graphic%2/star\\d+\\.png$")
                                       .arg(b->branchNumber())
                                       .arg(made->graphic()->graphicNumber()))
                    .match(stored)
                    .hasMatch())
        << stored.toStdString();
    EXPECT_EQ(document->objectForKeyInCachedData(stored), pngOfSize(32, 32));
    // The last adornment made is the dragged one, so it alone follows the pointer.
    EXPECT_EQ(view.draggingEnclosedGraphic(), b->otherEnclosedGraphics().last());
    EXPECT_EQ(undo->undoActionName(), "Add adornment");
    settle();
    // Carried to another branch, then dropped there.
    move(*data, Point(560, 120));
    EXPECT_EQ(names(*b), QStringList({star}));
    EXPECT_EQ(names(*a), QStringList({flag}));
    EXPECT_TRUE(drop(*data, Point(560, 120)));
    EXPECT_EQ(view.draggingEnclosedGraphic(), nullptr);
}

TEST_F(CanvasDrops, AdornmentFilesNamedAsFilesKeepSemicolonsAndAreDeciphered)
{
    const QString semicolon = writeFile("red;flag.png", pngOfSize(8, 8));
    const QString library =
        writeFile("star.twpng", TWImageEncryption::encryptedData(pngOfSize(12, 12)));
    const struct
    {
        const char *name;
        QStringList files;
        QStringList made;
        const char *stored;
    } cases[] = {
        {"a path holding a semicolon", {semicolon}, {semicolon}, "png"},
        {"an enciphered library picture", {library}, {library}, "png"},
        {"both", {library, semicolon}, {library, semicolon}, "png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The semicolon-joined text alone would split "red;flag.png" in two; the file URLs set
        // below carry each path whole, and the expected list shows the paths are taken from them.
        auto data = withFormat(TWDragTypes::Adornment, c.files.join(';').toUtf8());
        QList<QUrl> urls;
        for (const QString &f : c.files)
            urls.append(QUrl::fromLocalFile(f));
        data->setUrls(urls);
        const int before = b->countOfOtherEnclosedGraphics();
        enter(*data, centreOf(*b->mainGraphic()));
        move(*data, centreOf(*b->mainGraphic()));
        QStringList made;
        for (int i = before; i < b->countOfOtherEnclosedGraphics(); ++i)
            made.append(b->otherEnclosedGraphics().at(i)->path().value_or(QString()));
        EXPECT_EQ(made, c.made);
        const auto &first = b->otherEnclosedGraphics().at(before);
        const QString stored = first->graphic()->imageFilename().value_or(QString());
        // Even the enciphered .twpng picture is stored under a .png name, and its cached bytes
        // decode as a picture.
        EXPECT_TRUE(stored.endsWith(QLatin1Char('.') + QLatin1String(c.stored)))
            << stored.toStdString();
        EXPECT_TRUE(
            Image::initWithData(document->objectForKeyInCachedData(stored).value_or(QByteArray())));
        // Dropped on b to end the drag before the next case.
        EXPECT_TRUE(drop(*data, centreOf(*b->mainGraphic())));
        settle();
    }
}

TEST_F(CanvasDrops, AFileDropAfterAnAdornmentDragEndedElsewhereIsAnOrdinaryDrop)
{
    const QString picture = writeFile("p.png", pngOfSize(400, 200));
    const auto file = withUrls({QUrl::fromLocalFile(picture)});
    const auto one = adornment(a, Point(505, 105), "one");
    settle();
    undo->removeAllActions();
    struct Case
    {
        const char *name;
        std::function<void()> adornmentDrag;
    };
    const Case cases[] = {
        {"dragged out of a branch, dropped in another program",
         [&] {
             // The canvas's own drag leaves the view without a drop, as when it ends in another
             // program.
             view.setDragExecutor([&](QDrag &drag) {
                 enter(*drag.mimeData(), Point(507, 110));
                 move(*drag.mimeData(), Point(507, 110));
                 leave();
             });
             const QPointF at = viewportPoint(Point(510, 110));
             QMouseEvent press(QEvent::MouseButtonPress, at, view.viewport()->mapToGlobal(at),
                               Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(view.viewport(), &press);
             view.setDragExecutor(nullptr);
         }},
        {"files from the media browser, taken away again",
         [&] {
             // Adornment files are entered and moved over b, making an adornment the view drags,
             // then the drag leaves.
             const auto data = withFormat(TWDragTypes::Adornment, picture.toUtf8());
             enter(*data, centreOf(*b->mainGraphic()));
             move(*data, centreOf(*b->mainGraphic()));
             EXPECT_NE(view.draggingEnclosedGraphic(), nullptr);
             leave();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.adornmentDrag();
        settle();
        // Either way no adornment drag is left behind, so the picture file after it is an ordinary
        // drop: no new child as during an adornment drag, but an enclosed image of b fitted to 120
        // × 60.
        EXPECT_EQ(view.draggingEnclosedGraphic(), nullptr);
        const int children = b->countOfChildren();
        EXPECT_EQ(enter(*file, centreOf(*b->mainGraphic())), Qt::CopyAction);
        EXPECT_EQ(move(*file, centreOf(*b->mainGraphic())), Qt::CopyAction);
        EXPECT_TRUE(drop(*file, centreOf(*b->mainGraphic())));
        EXPECT_EQ(b->countOfChildren(), children);
        ASSERT_NE(b->enclosedImage(), nullptr);
        EXPECT_EQ(b->enclosedImage()->bounds().size, Size(120, 60));
        settle();
        while (undo->canUndo())
            undo->undo();
        settle();
    }
    // After everything is undone, "a" has its adornment again.
    EXPECT_EQ(names(*a), QStringList({"one"}));
}

TEST_F(CanvasDrops, AddressCardsDroppedOrPastedOnABranchBecomeItsResources)
{
    const QByteArray ann = "BEGIN:VCARD\nVERSION:3.0\nUID:ann-1\nN:Lee;Ann\nEND:VCARD\n";
    // A group card whose members name ann-1 and bob-2, followed by both members' own cards.
    const QByteArray team = "BEGIN:VCARD\nVERSION:4.0\nKIND:group\nUID:team\n"
                            "MEMBER:urn:uuid:ann-1\nMEMBER:urn:uuid:bob-2\nEND:VCARD\n" +
                            ann + "BEGIN:VCARD\nVERSION:4.0\nUID:bob-2\nN:Ray;Bob\nEND:VCARD\n";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath("team.vcf");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(team);
    }
    struct Case
    {
        const char *name;
        bool paste;
        bool asFile;
        QByteArray card;
        QStringList allocated; // to the branch, in order
        int beeps;
    };
    const Case cases[] = {
        {"dropped card", false, false, ann, {"ann-1"}, 0},
        {"the same card again", false, false, ann, {"ann-1"}, 0},
        {"dropped group file", false, true, {}, {"ann-1", "bob-2"}, 0},
        {"pasted card", true, false, ann, {"ann-1"}, 0},
        {"pasted card naming nobody", true, false, "BEGIN:VCARD\nN:;\nEND:VCARD\n", {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // b's resources are emptied before each case, one at index 0 at a time.
        while (!b->resourcesAllocated().isEmpty())
            b->removeObjectFromResourcesAllocatedAtIndex(0);
        // Dropped again on a branch that has the person already.
        if (QByteArray(c.name) == "the same card again")
            b->allocateResource(document->resourceWithIdentifier("ann-1"));
        alerts.clear();
        QMimeData data;
        if (c.asFile)
            data.setUrls({QUrl::fromLocalFile(file)});
        else
            data.setData("text/vcard", c.card);
        // What other programs add beside a card must not win over it.
        data.setText(QStringLiteral("Ann Lee"));
        // A paste selects b and goes through pasteFromPB; a drop must be answered Copy over b and
        // accepted.
        if (c.paste) {
            select({b});
            view.pasteFromPB(&data, 0);
        } else {
            EXPECT_EQ(enter(data, centreOf(*b->mainGraphic())), Qt::CopyAction);
            EXPECT_TRUE(drop(data, centreOf(*b->mainGraphic())));
        }
        settle();
        // The allocated identifiers in order: a card already allocated is not added twice, a group
        // gives its members, and a card naming nobody gives none and one beep.
        EXPECT_EQ(b->resourcesAllocated(), c.allocated);
        EXPECT_EQ(alerts.beepCount(), c.beeps);
        // No child was made from the text beside the card.
        EXPECT_TRUE(b->children().empty());
    }
    // The member's name is built from its N field as given name then family name.
    EXPECT_EQ(document->resourceWithIdentifier("bob-2")->resourceName(), "Bob Ray");
    // Off every branch a card is refused.
    QMimeData card;
    card.setData("text/vcard", ann);
    // value_or turns a refusal into IgnoreAction, so a refused enter and an accepted IgnoreAction
    // both pass.
    EXPECT_EQ(enter(card, Point(50, 50)).value_or(Qt::IgnoreAction), Qt::IgnoreAction);
}

// Picture files of every kind, made here, through each way in: attached from
// the menu, dropped with Control, dropped on empty canvas, pasted as an
// attached graphic. Each shows upright, at its upright size and in sRGB, and
// so does its thumbnail; one that cannot be shown is refused with an alert
// that names the kinds taken, and changes nothing. Undo leaves nothing
// removed selected; the saved document keeps the file's bytes and draws them
// the same once opened again. Pictures that would take more memory than the
// program has run in a process of its own held to a gigabyte more than it
// has mapped.
TEST_F(CanvasDrops, PictureFilesOfEveryKindThroughEveryWayIn)
{
    // The same test runs twice: in the main process for the ordinary cases, then in a child for
    // the cases marked limited.
    const bool limited = isFileSizeChild();
    if (limited) {
        // Long enough for the pages that draw here, short for the hostile ones.
        PictureDrawing::setEPSTimeLimit(1000);
        // VmSize from the process status is the address space mapped now; the soft limit is set to
        // that plus 1 << 30 bytes, and only the soft limit is changed.
        QFile status("/proc/self/status");
        ASSERT_TRUE(status.open(QIODevice::ReadOnly));
        const qint64 mapped = Memory::field(status.readAll(), "VmSize:");
        ASSERT_GT(mapped, 0);
        rlimit limit{};
        ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
        limit.rlim_cur = rlim_t(mapped + (qint64(1) << 30));
        ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    }
    const QColor red(255, 0, 0), blue(0, 0, 255), green(0, 255, 0);
    // Green halves tagged as sRGB and converted to the Adobe RGB colour space, so the stored
    // values differ from sRGB green and must be drawn as green again.
    QImage adobe = halves(40, 20, green, green);
    adobe.setColorSpace(QColorSpace(QColorSpace::SRgb));
    adobe.convertToColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    // Zero-filled and one bit a pixel, so its PNG stays small despite the size.
    QImage huge(9600, 7200, QImage::Format_Mono); // more pixels than are ever decoded
    huge.fill(0);
    // The text every refusal alert is expected to contain for an unsupported picture.
    const QString kinds = "PNG, GIF, BMP, JPEG, TIFF, PDF and EPS";
    struct Case
    {
        const char *file;
        QByteArray bytes;
        // An empty size marks a refused case; otherwise the size expected for the attached
        // picture.
        Size size; // empty: refused
        QColor left, right;
        QString alert; // what the one alert says besides the file's name
        bool limited = false; // run in the process held to less memory
        // Such a case is told once the picture is drawn, so its alert is checked after rendering
        // rather than right after it is taken.
        bool toldWhenDrawn = false; // told once drawn, not as it is taken
    };
    using PictureTestData::profileChunk, PictureTestData::scannedJPEG,
        PictureTestData::swappedProfile, PictureTestData::withChunks;
    const QByteArray redBlue = encoded(halves(40, 20, red, blue), "PNG");
    // Compressed text of 7.9 MB a chunk, sixty chunks, before the pixels and after.
    const QByteArray text = PictureTestData::deflatedZerosAfter({}, 7900000);
    const QByteArray zText = PictureTestData::pngChunk("zTXt", QByteArray("Comment\0\0", 9) + text);
    const QByteArray iText =
        PictureTestData::pngChunk("iTXt", QByteArray("Comment\0\1\0\0\0", 12) + text);
    const QByteArray photo = encoded(halves(40, 20, red, blue), "JPEG");
    // Each row is the file's name, its bytes, the expected size, the colours at its quarter and
    // three-quarter widths, and what the alert must say; a row with no alert must be shown with no
    // alert at all.
    const Case cases[] = {
        // A colour profile that inflates to 1.5 GB: refused, the picture is sRGB.
        {"profile.png", withChunks(redBlue, profileChunk({}, qint64(1536) << 20)), Size(40, 20),
         red, blue, {}, true},
        // One that declares more than a profile may, and inflates to it: refused.
        {"large-profile.png", withChunks(redBlue, profileChunk(swappedProfile(9000000), 9000000)),
         Size(40, 20), red, blue},
        // Padded to nearly that: read from its tags (red shows as blue).
        {"padded-profile.png",
         withChunks(redBlue, profileChunk(swappedProfile(7900000), 7900000)), Size(40, 20), blue,
         red},
        {"text.png", withChunks(redBlue, zText.repeated(30), iText.repeated(30)), Size(40, 20), red,
         blue, {}, true},
        // Data in scans, whose every coefficient the decoder holds at any size:
        // a forged header and a photo of 108 megapixels.
        {"forged.jpg", scannedJPEG(QSize(40000, 40000), 1, true, false), Size(120, 120), {}, {},
         "40000 × 40000 pixels stored in several scans", true},
        {"progressive.jpg", scannedJPEG(QSize(12000, 9000), 3, true), Size(120, 90), {}, {},
         "12000 × 9000 pixels stored in several scans", true},
        {"scans.jpg", scannedJPEG(QSize(12000, 9000), 3, false), Size(120, 90), {}, {},
         "12000 × 9000 pixels stored in several scans", true},
        // Taken for what the bytes are, whatever the name.
        {"photo.jfif", photo, Size(40, 20), red, blue},
        {"photo.jpe", photo, Size(40, 20), red, blue},
        {"camera-upload", photo, Size(40, 20), red, blue},
        {"picture.dat", QByteArray("RIFF\x24\0\0\0WEBPVP8 ", 16) + QByteArray(24, '\x10'), Size(),
         {}, {}, kinds},
        // 81 megapixels, read at an eighth of its size or more.
        {"camera.jpg", PictureTestData::largeJPEG(QSize(9000, 9000), red.rgb(), blue.rgb(),
                                                  Qt::Horizontal), Size(120, 120), red, blue},
        {"pic.webp", QByteArray("RIFF\x24\0\0\0WEBPVP8 ", 16) + QByteArray(24, '\x10'), Size(), {}, {},
         kinds},
        {"drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>", Size(),
         {}, {}, kinds},
        {"photo.heic", QByteArray("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24), Size(), {}, {}, kinds},
        {"photo.jpg", encoded(halves(40, 20, red, blue), "JPEG"), Size(40, 20), red, blue},
        // Stored 20 wide and 40 high, blue above red; turned a quarter clockwise.
        {"turned.jpg", withOrientation(encoded(halves(20, 40, blue, red, true), "JPEG"), 6),
         Size(40, 20), red, blue},
        {"upside-down.jpg", withOrientation(encoded(halves(40, 20, blue, red), "JPEG"), 3),
         Size(40, 20), red, blue},
        {"adobe-rgb.jpg", encoded(adobe, "JPEG"), Size(40, 20), green, green},
        {"adobe-rgb.png", encoded(adobe, "PNG"), Size(40, 20), green, green},
        {"strip.png", encoded(halves(3000, 1, red, blue), "PNG"), Size(120, 4), red, blue},
        {"huge.png", encoded(huge, "PNG"), Size(120, 90), {}, {}, "9600 × 7200 pixels"},
        {"damaged.pdf", "%PDF-1.4\n1 0 obj << /MediaBox [0 0 50 50] >>\ngarbage", Size(), {}, {},
         kinds},
        {"no-box.eps", "%!PS-Adobe-3.0 EPSF-3.0\n0 0 10 10 rectfill\n", Size(), {}, {}, kinds},
        // Pages render in a process of their own, within its limits: the
        // program holds none of what they cost, and tells of those that
        // pass the limits once it has tried. Nine levels of forms drawing the
        // next ten times never end; gigabytes of image behind a matte mask
        // pass the renderer's memory; a forged JPEG declaring 40,000 x
        // 40,000 pixels is drawn downscaled row by row, seconds of work.
        {"halves.pdf", PictureTestData::halvesPDF(), Size(40, 20), red, blue},
        {"forms.pdf", PictureTestData::nestedFormsPDF(), Size(40, 20), {}, {},
         "It is kept but not shown", true, true},
        {"matte.pdf", PictureTestData::mattePDF(), Size(40, 20), {}, {},
         "It is kept but not shown", true, true},
        {"forged-jpeg.pdf", PictureTestData::forgedJPEGPDF(), Size(40, 20), {}, {},
         "It is kept but not shown", true, true},
        {"loop.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 40 20\n{ } loop\n", Size(40, 20),
         {}, {}, "took longer than", true, true},
        {"notes.png", "not a picture", Size(), {}, {}, kinds},
        {"empty.png", "", Size(), {}, {}, kinds},
        // A few bytes declaring a large canvas, and a side part that
        // inflates: each costs what it shows. A GIF draws its screen in the
        // colour its background names.
        {"spread-profile.png", withChunks(redBlue, PictureTestData::spreadProfileChunk(7990000)),
         Size(40, 20), blue, red},
        {"canvas.gif", PictureTestData::canvasGIF(QSize(3000, 3000)), Size(120, 120), red, red},
        {"runs.bmp", PictureTestData::rleBMP(QSize(3000, 3000)), Size(120, 120), red, red},
        {"deflated.tiff", PictureTestData::deflatedTIFF(QSize(8190, 8190)), Size(120, 120), {}, {},
         "8190 × 8190 pixels"},
        {"vast.bmp", PictureTestData::rleBMP(QSize(20000, 20000)), Size(120, 120), {}, {},
         "20000 × 20000 pixels"},
        {"damaged.gif", PictureTestData::damagedGIF(QSize(3000, 3000)), Size(120, 120), {}, {},
         "could not be drawn"},
    };
    // The sum of the three channel differences must be under 48; (250, 5, 3) against red is 5 + 5
    // + 3 = 13 and passes. Alpha is not compared.
    const auto near = [](QRgb pixel, QColor colour) {
        return std::abs(qRed(pixel) - colour.red()) + std::abs(qGreen(pixel) - colour.green()) +
                   std::abs(qBlue(pixel) - colour.blue()) <
               48;
    };
    // Samples the middle row at a quarter and three quarters of the width: for a 120 × 60 drawing,
    // x 30 and x 90 at y 30.
    const auto leftAndRight = [](const QImage &drawn) {
        const int y = drawn.height() / 2;
        return std::pair(drawn.pixel(drawn.width() / 4, y), drawn.pixel(drawn.width() * 3 / 4, y));
    };
    // An adornment from the media browser is only ever refused here.
    enum class Way { Attach, Drop, DropOnCanvas, Paste, Adornment };
    for (const Case &c : cases) {
        // Limited cases run only in the child, the rest only in the main process.
        if (c.limited != limited)
            continue;
        // The file keeps the case's name, so its extension, or lack of one, is what the handlers
        // see.
        const QString path = writeFile(c.file, c.bytes);
        for (const Way way : {Way::Attach, Way::Drop, Way::DropOnCanvas, Way::Paste, Way::Adornment}) {
            SCOPED_TRACE(std::string(c.file) + " " + std::to_string(int(way)));
            const bool refused = c.size == Size();
            // A refused picture is not pasted, and one that is taken is not tried as an adornment,
            // which is only ever refused.
            if (way == (refused ? Way::Paste : Way::Adornment))
                continue;
            selectOnly(a);
            settle();
            PictureDrawing::clearCache(); // each way in tells of its own
            QCoreApplication::processEvents();
            alerts.clear();
            // The undo stack and the count of cached entries are reset or recorded first, so a
            // refusal can be shown to change neither.
            undo->removeAllActions();
            const int entries = document->countOfCachedData();
            bool accepted = true;
            if (way == Way::Attach) {
                // The queued answer makes the open panel choose this path; the panel's file types
                // must not offer svg.
                alerts.queueOpenResponse({path});
                view.doAttachImage();
                EXPECT_FALSE(alerts.openPanels().first().fileTypes.contains("svg"));
            } else if (way == Way::Drop) {
                // Dropped with the modifier the cases call Control on a's shape, which attaches
                // the picture.
                enterMoveDrop(*withUrls({QUrl::fromLocalFile(path)}), centreOf(*a->mainGraphic()),
                              Qt::MetaModifier);
            } else if (way == Way::DropOnCanvas) {
                // Dropped on empty canvas with "a" selected; the acceptance is kept only for the
                // failure message below.
                accepted = enterMoveDrop(*withUrls({QUrl::fromLocalFile(path)}), Point(150, 450));
            } else if (way == Way::Adornment) {
                enterMoveDrop(*withFormat(TWDragTypes::Adornment, path.toUtf8()),
                              centreOf(*a->mainGraphic()));
            } else {
                // The paste type follows the file's extension, PNG or JPEG; the clipboard takes
                // ownership of the data once released.
                auto data = withFormat(QString(c.file).endsWith(".png") ? "image/png" : "image/jpeg",
                                       c.bytes);
                QGuiApplication::clipboard()->setMimeData(data.release());
                view.pasteToAttachedGraphic();
            }
            settle();
            // Drawn before what is told is counted: a picture whose data does
            // not decode is told when it is drawn.
            if (a->countOfLinkedGraphics() == 2 && map->countOfSelectedGraphics() == 1)
                render(map->objectInSelectedGraphicsAtIndex(0)->bounds());
            QCoreApplication::processEvents();
            // A page is told once its render has failed, checked below.
            if (!c.toldWhenDrawn)
                ASSERT_EQ(alerts.alerts().size(), c.alert.isEmpty() ? 0 : 1);
            if (!c.alert.isEmpty() && !c.toldWhenDrawn) {
                // A pasted picture has no file name to tell of.
                EXPECT_TRUE(alerts.alerts().first().message.contains(
                    way == Way::Paste ? QString("A picture in this document") : QString(c.file)))
                    << alerts.alerts().first().message.toStdString();
                EXPECT_TRUE(alerts.alerts().first().message.contains(c.alert));
            }
            // A refused picture leaves "a" with its one rectangle, the cache as it was and nothing
            // to undo.
            if (refused) {
                EXPECT_EQ(a->countOfLinkedGraphics(), 1);
                EXPECT_EQ(document->countOfCachedData(), entries);
                EXPECT_FALSE(undo->canUndo());
                continue;
            }
            ASSERT_EQ(a->countOfLinkedGraphics(), 2)
                << (accepted ? "" : "refused, ") << "selected " << map->countOfSelectedGraphics() << ", under the drop "
                << (map->graphicUnderPoint(Point(150, 450), nullptr) ? "a graphic" : "nothing")
                << ", told " << alerts.alerts().size() << ": "
                << (alerts.alerts().isEmpty() ? std::string()
                                              : alerts.alerts().first().message.toStdString());
            ASSERT_EQ(map->countOfSelectedGraphics(), 1);
            const std::shared_ptr<TWGraphic> picture = map->objectInSelectedGraphicsAtIndex(0);
            ASSERT_EQ(picture->className(), "TWImage");
            // A pasted picture's size is not compared.
            if (way != Way::Paste)
                EXPECT_TRUE(nearly(Rect(Point(), picture->bounds().size), Rect(Point(), c.size)))
                    << picture->bounds().toString().toStdString();
            const bool shown = c.alert.isEmpty();
            // The canvas does not wait for a page: it shows it once rendered,
            // or tells of it, by the file's name when it came from a file.
            render(picture->bounds());
            // Renders run apart from the canvas; the wait lets them finish, or fail, before the
            // alert and the pixels are checked.
            ASSERT_TRUE(PictureDrawing::waitForRenders(PictureTestData::renderWaitMilliseconds));
            QCoreApplication::processEvents();
            if (c.toldWhenDrawn) {
                ASSERT_EQ(alerts.alerts().size(), 1);
                EXPECT_TRUE(alerts.alerts().first().message.contains(
                    way == Way::Paste ? QString("in this document") : QString("“%1”").arg(c.file)))
                    << alerts.alerts().first().message.toStdString();
                EXPECT_TRUE(alerts.alerts().first().message.contains(c.alert));
            }
            // Rendered again after the wait, so the samples come from the finished picture.
            const auto [left, right] = leftAndRight(render(picture->bounds()));
            EXPECT_TRUE(!shown || near(left, c.left)) << std::hex << left;
            EXPECT_TRUE(!shown || near(right, c.right)) << std::hex << right;
            if (shown && way == Way::Attach) {
                // The media thumbnail of the same file must show the same colours at the same
                // places.
                const QImage thumbnail = TWMediaImages::thumbnailForFile(path, 64);
                ASSERT_FALSE(thumbnail.isNull());
                const auto [thumbLeft, thumbRight] = leftAndRight(thumbnail);
                EXPECT_TRUE(near(thumbLeft, c.left) && near(thumbRight, c.right))
                    << std::hex << thumbLeft << " " << thumbRight;
            }

            // Saved and opened again: the file's own bytes, drawn the same.
            const QString saved = tempDir.filePath("pictures.tweb");
            ASSERT_EQ(document->saveToFile(saved), TWFileIO::SaveSucceeded);
            const QByteArray stored =
                document->objectForKeyInCachedData(*picture->imageFilename()).value_or("");
            // Pasted too: never a TIFF made of the decoded pixels.
            EXPECT_TRUE(stored == c.bytes);
            int error = 0;
            // The saved document is opened again and must hold the same bytes under the same key;
            // it is detached once read.
            const auto reopened = TWMapsDoc::loadFromFile(saved, false, &error);
            ASSERT_NE(reopened, nullptr) << error;
            ASSERT_EQ(reopened->objectForKeyInCachedData(*picture->imageFilename()), stored);
            reopened->detach();
            const std::optional<Image> image = Image::initWithData(stored);
            ASSERT_TRUE(image);
            QImage drawn(picture->bounds().size.toQt().toSize(), QImage::Format_ARGB32);
            bool drew = false;
            {
                QPainter painter(&drawn);
                // Drawn straight from the stored bytes at the picture's size; drawImage must
                // succeed exactly when the case expects it shown.
                drew = PictureDrawing::drawImage(DrawingContext(painter, false), *image,
                                                 Rect(Point(), picture->bounds().size));
            }
            EXPECT_EQ(drew, shown);
            const auto [leftAgain, rightAgain] = leftAndRight(drawn);
            EXPECT_TRUE(!shown || (near(leftAgain, c.left) && near(rightAgain, c.right)));

            // One undo removes the picture; it must no longer be selected, and every graphic still
            // selected must be found in the map by its number.
            undo->undo();
            settle();
            EXPECT_EQ(a->countOfLinkedGraphics(), 1);
            EXPECT_FALSE(map->isGraphicSelected(picture.get()));
            for (const auto &g : map->selectedGraphics())
                EXPECT_EQ(map->findGraphicWithGraphicNumber(g->graphicNumber()), g);
        }
    }
    if (!limited) {
        // The main process starts the child run of this same test and stops here; the memory
        // checks below run only in the child.
        expectTestInAChildPasses("CanvasDrops.PictureFilesOfEveryKindThroughEveryWayIn");
        return;
    }

    // A document of many pictures whose profiles each declare nearly the
    // most a profile may, their tags at the start or at the end, or hold a
    // maker's tag of as much, opened again and drawn: each costs what its
    // profile's colours take, not what it declares, and is read where the
    // window does not wait.
    for (const QByteArray &padded : {profileChunk(swappedProfile(7900000), 7900000),
                                     PictureTestData::spreadProfileChunk(7990000),
                                     PictureTestData::fatTagProfileChunk(7900000)}) {
        QStringList names;
        selectOnly(a);
        // Forty pictures, each with a slightly different blue half so their bytes differ, attached
        // to "a" one after another; each stored name is recorded, and "a" is selected again so the
        // next attaches to it too.
        for (int i = 0; i < 40; ++i) {
            const QString path = writeFile(
                QString("padded-%1.png").arg(i),
                withChunks(encoded(halves(40, 20, red, QColor(0, 0, 255 - i)), "PNG"), padded));
            view.attachImageFile(path);
            names << *map->objectInSelectedGraphicsAtIndex(0)->imageFilename();
            selectOnly(a);
        }
        const QString saved = tempDir.filePath("padded.tweb");
        ASSERT_EQ(document->saveToFile(saved), TWFileIO::SaveSucceeded);
        // Memory is measured before the document is opened again, so the growth covers opening and
        // drawing all forty pictures.
        const Memory before = Memory::now();
        int error = 0;
        const auto reopened = TWMapsDoc::loadFromFile(saved, false, &error);
        ASSERT_NE(reopened, nullptr) << error;
        QList<Image> pictures;
        QImage drawn(40, 20, QImage::Format_ARGB32);
        for (const QString &name : std::as_const(names)) {
            pictures << *Image::initWithData(*reopened->objectForKeyInCachedData(name));
            QPainter painter(&drawn);
            EXPECT_TRUE(PictureDrawing::drawImage(DrawingContext(painter, false), pictures.last(),
                                                      Rect(0, 0, 40, 20)));
            // Each picture must be a bitmap that is not quick to decode and keeps under 16 KB by
            // its own count.
            const auto &bitmap = std::get<BitmapImageRep>(pictures.last().representations().first());
            EXPECT_FALSE(bitmap.isQuickToDecode());
            EXPECT_LT(bitmap.keptBytes(), 16 * 1024); // by its own count, wherever this runs
        }
        // Resident growth over the forty pictures must stay under 48 << 20 bytes.
        EXPECT_LT(Memory::now().rss - before.rss, qint64(48) << 20);
        // The left half, red in each file, is expected to draw as blue, as the swapped profile
        // makes it.
        EXPECT_TRUE(near(leftAndRight(drawn).first, blue)); // the profile is read
        reopened->detach();
    }
}
