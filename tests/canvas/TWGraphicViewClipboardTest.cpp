/*
 * Tests the canvas view's clipboard: what copy and cut place on the system clipboard, what paste
 * and paste-to-attached-graphic accept and in what order of preference, and how the label editor's
 * paste treats copied branches. The fixture builds the root with a (whose child is a1) and b
 * carrying an attached rectangle, note. It clears the clipboard around each test. selectGraphics
 * sets an exact selection, and clipboardFormats lists the offered formats, sorted, without Qt's
 * own application/x-qt ones. The picture checks render the copied PDF through Poppler and compare
 * it with an image of the whole map drawn by TWMapImages.
 */
#include "../../bench/BranchDocumentGenerator.h"
#include "CanvasTestSupport.h"
#include "canvas/SpellableTextView.h"
#include "graphics/TWImage.h"
#include "graphics/TWLinkLine.h"
#include "graphics/TWTextArea.h"
#include "mapdrawing/TWMapImages.h"
#include "support/FontRegistry.h"
#include "support/ParagraphStyle.h"
#include "support/RichTextFormat.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <poppler/qt6/poppler-qt6.h>

using namespace CanvasTest;
using namespace BranchTest;

namespace {

// Encodes an 8×6 solid red image as PNG in memory, for use as picture clipboard data.
QByteArray png()
{
    QImage image(8, 6, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class TWGraphicViewClipboardTest : public CanvasFixture
{
protected:
    TWGraphicViewClipboardTest()
    {
        QGuiApplication::clipboard()->clear();
        a = child(root, 100, "a");
        a1 = child(a, 100, "a1", 700);
        b = child(root, 300, "b");
        // note is a 30×20 attached rectangle on b.
        note = b->publicCreateLinkedGraphicOfType(TWMapBranch::LinkedRectangle, Size(30, 20),
                                                  std::nullopt, QVariant());
        settle();
    }
    ~TWGraphicViewClipboardTest() override { QGuiApplication::clipboard()->clear(); }

    void selectGraphics(const QList<std::shared_ptr<TWGraphic>> &graphics)
    {
        map->removeAllSelectedGraphics();
        for (const auto &g : graphics)
            map->insertObjectInSelectedGraphicsAtIndex(g, map->countOfSelectedGraphics());
    }
    // An empty list means nothing was offered, including when the clipboard has no data at all.
    QStringList clipboardFormats() const
    {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        QStringList formats = data ? data->formats() : QStringList();
        formats.removeIf([](const QString &f) { return f.startsWith("application/x-qt"); });
        formats.sort();
        return formats;
    }
    std::shared_ptr<TWMapBranch> a, a1, b;
    std::shared_ptr<TWGraphic> note;
};

TEST_F(TWGraphicViewClipboardTest, CopyTakesOneBranchOrOneAttachedGraphic)
{
    // A second attached graphic on b, so two attached graphics can be selected together.
    auto second = b->publicCreateLinkedGraphicOfType(TWMapBranch::LinkedOval, Size(20, 20),
                                                     std::nullopt, QVariant());
    // A link line bound to a but not placed in the map; copying it is refused.
    auto link = std::make_shared<TWLinkLine>();
    link->init();
    link->setBranch(a.get());
    const struct
    {
        const char *name;
        QList<std::shared_ptr<TWGraphic>> selection;
        QString copied; // the private type, empty when refused
        QString contains;
    } cases[] = {
        {"nothing", {}, "", ""},
        {"label alone copies the branch", {a->enclosedTextArea()}, "ThinkwebBranch", "a1"},
        {"shape copies the branch", {a->mainGraphic()}, "ThinkwebBranch", "a1"},
        {"two branches", {a->mainGraphic(), b->mainGraphic()}, "", ""},
        {"shape and attached graphic", {b->mainGraphic(), note}, "", ""},
        {"two attached: the last", {note, second}, "ThinkwebGraphic", "TWCircle"},
        {"a link line", {link}, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->clear();
        selectGraphics(c.selection);
        const int beeps = alerts.beepCount();
        // copy returns true only when something was copied, and each refusal beeps exactly once.
        EXPECT_EQ(view.copy(), !c.copied.isEmpty());
        EXPECT_EQ(alerts.beepCount(), beeps + (c.copied.isEmpty() ? 1 : 0));
        if (c.copied.isEmpty()) {
            // A refusal leaves the clipboard as cleared above.
            EXPECT_TRUE(clipboardFormats().isEmpty());
            continue;
        }
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        EXPECT_TRUE(QString::fromUtf8(data->data(c.copied)).contains(c.contains));
        // Every accepted copy also offers a PDF.
        EXPECT_FALSE(data->data("application/pdf").isEmpty());
        if (c.copied == "ThinkwebBranch") {
            // A branch copy's plain text is the labels of the branch and its descendants, one per
            // line; its RTF must parse back.
            EXPECT_EQ(data->text(), "a\na1");
            EXPECT_TRUE(RichTextFormat::attributedStringFromRTF(data->data("text/rtf")));
        }
    }
}

// Other programs get the whole map as an export draws it, as it is when
// they ask: not the copied part, no selection marks, a cut branch gone.
TEST_F(TWGraphicViewClipboardTest, ThePictureCopiedIsTheWholeMapAsDrawnWhenAsked)
{
    // A label wider than its branch's shape.
    a->enclosedTextArea()->setString(QStringLiteral("a label that runs far past its shape"));
    settle();
    // Renders a single-page PDF at 72 dpi into RGB32; any other page count yields a null image,
    // which fails the size check.
    const auto asRendered = [](const QByteArray &pdf) {
        const auto document = Poppler::Document::loadFromData(pdf);
        if (!document || document->numPages() != 1)
            return QImage();
        document->setRenderHint(Poppler::Document::Antialiasing);
        document->setRenderHint(Poppler::Document::TextAntialiasing);
        return document->page(0)->renderToImage(72, 72).convertToFormat(QImage::Format_RGB32);
    };
    // Draws the whole map at scale 1 over its printing bounds with no selection marks, restores
    // the selection, then lays the drawing on white, as a PDF page renders on white.
    const auto mapOnWhite = [this] {
        const TWMap::GraphicList selection = map->selectedGraphics();
        map->removeAllSelectedGraphics();
        const Rect bounds = map->getBoundingPrintingRectForAllGraphics();
        const QImage drawn = TWMapImages::imageOfMap(*map, bounds, 1, false);
        selectGraphics(selection);
        QImage white(drawn.size(), QImage::Format_RGB32);
        white.fill(Qt::white);
        QPainter(&white).drawImage(0, 0, drawn);
        return white;
    };
    const struct
    {
        const char *name;
        QList<std::shared_ptr<TWGraphic>> selection;
        bool cut;
    } cases[] = {
        {"a branch", {a->mainGraphic()}, false},
        {"an attached graphic", {note}, false},
        {"a cut branch", {a->enclosedTextArea()}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        selectGraphics(c.selection);
        if (c.cut)
            view.cut();
        else
            ASSERT_TRUE(view.copy());
        // Settles first so the clipboard's picture reflects the map after the cut.
        settle();
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(data && data->formats().contains("application/pdf"));
        // Drawn after the cut, so a cut branch is already absent from the expected image.
        const QImage expected = mapOnWhite();
        const QImage pdf = asRendered(data->data("application/pdf"));
        ASSERT_EQ(pdf.size(), expected.size());
        // The rasterisers differ along strokes only: Poppler snaps a stroke
        // to whole pixels where the painter shares one lying on a pixel edge
        // between two rows, which is 1 to 1.3 % of this map's pixels.
        qint64 differing = 0;
        for (int y = 0; y < pdf.height(); ++y)
            for (int x = 0; x < pdf.width(); ++x) {
                // A pixel counts as differing when its channel differences sum past 96; red
                // against white, for example, sums 0 + 255 + 255 = 510.
                const QRgb p = pdf.pixel(x, y), e = expected.pixel(x, y);
                differing += std::abs(qRed(p) - qRed(e)) + std::abs(qGreen(p) - qGreen(e)) +
                                     std::abs(qBlue(p) - qBlue(e)) >
                             96;
            }
        // The limit of 2 % leaves room above the 1 to 1.3 % the stroke edges account for.
        EXPECT_LT(double(differing) / (pdf.width() * pdf.height()), 0.02);
        if (!c.cut) {
            EXPECT_EQ(map->selectedGraphics(), c.selection) << "a copy selects nothing else";
        }
    }
    // The cut removed a, leaving only b under the root.
    EXPECT_EQ(root->countOfChildren(), 1);
}

// A copy outlives its document: what it still offers once the document has
// closed, it gives.
TEST_F(TWGraphicViewClipboardTest, ACopyOfAClosedDocumentOffersOnlyWhatItCanGive)
{
    {
        // A generated document with its own host and view, all inside this block so they are gone
        // before the clipboard is read.
        const std::shared_ptr<TWMapsDoc> closing = BranchDocument::makeDocument(3);
        FakeHost closingHost(closing);
        TWGraphicView closingView;
        closingView.setDocument(&closingHost);
        const std::shared_ptr<TWMap> shown = closing->currentMap();
        shown->removeAllSelectedGraphics();
        shown->insertObjectInSelectedGraphicsAtIndex(shown->root()->mainGraphic(), 0);
        ASSERT_TRUE(closingView.copy());
        // The view and the document are detached before the block ends.
        closingView.setDocument(nullptr);
        closing->detach();
    }
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    // Once its document is closed, the copy no longer offers a PDF, but keeps its text, and every
    // format it still lists has data.
    EXPECT_FALSE(data->formats().contains("application/pdf"));
    EXPECT_FALSE(data->text().isEmpty());
    for (const QString &type : data->formats())
        EXPECT_FALSE(data->data(type).isEmpty()) << type.toStdString();
}

TEST_F(TWGraphicViewClipboardTest, CutDeletesOnlyWhatWasCopied)
{
    // Two branches cannot be copied, so the cut is refused with one beep and nothing is deleted.
    selectGraphics({a->mainGraphic(), b->mainGraphic()});
    view.cut();
    EXPECT_EQ(root->countOfChildren(), 2);
    EXPECT_EQ(alerts.beepCount(), 1);

    select({a});
    view.cut();
    settle();
    EXPECT_EQ(root->countOfChildren(), 1);
    EXPECT_EQ(undo->undoActionName(), "Cut");

    // The cut text stays what it was when cut.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->text(), "a\na1");
    select({b});
    // Pasting under b brings a back with its child a1, as one Paste step.
    view.paste();
    settle();
    ASSERT_EQ(b->countOfChildren(), 1);
    EXPECT_EQ(nameOf(*b->children().first()), "a");
    EXPECT_EQ(b->children().first()->countOfChildren(), 1);
    EXPECT_EQ(undo->undoActionName(), "Paste");
}

// A Ctrl+Z typed while a long paste ran can come before the pass that
// lays the pasted branch out, whose group holds the paste's step open.
TEST_F(TWGraphicViewClipboardTest, UndoBeforeThePastedLayoutRanTakesThePasteBack)
{
    select({a});
    view.copy();
    select({b});
    view.paste();
    // Closing the group by hand leaves the paste done but its layout still pending, as
    // branchesThatHaveMoved shows.
    undo->closeEventGroup(); // the paste's pass is over, the layout's not yet
    ASSERT_EQ(b->countOfChildren(), 1);
    ASSERT_FALSE(view.branchesThatHaveMoved().isEmpty());

    EXPECT_TRUE(view.validateMenuItem("undo:", {}).enabled);
    // Undo must take the paste back even though its layout pass never ran: the pasted branch goes,
    // the pending layout is dropped, no beep sounds, no group stays open, and Paste becomes
    // redoable.
    view.undo();
    EXPECT_EQ(b->countOfChildren(), 0);
    EXPECT_EQ(alerts.beepCount(), 0);
    EXPECT_TRUE(view.branchesThatHaveMoved().isEmpty());
    EXPECT_EQ(undo->groupingLevel(), 0);
    EXPECT_EQ(undo->redoActionName(), "Paste");
}

TEST_F(TWGraphicViewClipboardTest, PasteTakesTheFirstTypeByPreference)
{
    selectGraphics({note});
    // clipboardDataForSelection yields the private XML without touching the clipboard; both kinds
    // are kept to build mixed clipboards below.
    const QByteArray graphicXml = view.clipboardDataForSelection()->data("ThinkwebGraphic");
    select({a});
    const QByteArray branchXml = view.clipboardDataForSelection()->data("ThinkwebBranch");
    // RTF of "bold" with a centred paragraph; the attached-text rows check that this paragraph
    // style is dropped.
    AttributedString bold("bold");
    ParagraphStyle centred;
    centred.alignment = 2;
    bold.addAttribute(NSParagraphStyleAttributeName, QVariant::fromValue(centred),
                      AttributedString::Range(0, 4));
    const QByteArray rtf = RichTextFormat::rtfFromAttributedString(bold);

    using Formats = QList<QPair<QString, QByteArray>>;
    // Where a row lists several formats, the expected result shows which one paste prefers,
    // whatever the order they are set in: graphic before branch, HTML before picture, picture
    // before RTF.
    const struct
    {
        const char *name;
        Formats formats;
        int mode;
        int selected; // branches selected: a, then b
        QString result;
        QString undoName;
        // Words of the pasted label in a bold and in an italic face.
        const char *bold = nullptr;
        const char *italic = nullptr;
    } cases[] = {
        {"empty", {}, 0, 1, "beep", ""},
        {"graphic before branch",
         {{"ThinkwebBranch", branchXml}, {"ThinkwebGraphic", graphicXml}},
         0,
         1,
         "attached TWRectangle",
         "Paste"},
        {"branch", {{"ThinkwebBranch", branchXml}}, 0, 1, "child a", "Paste"},
        {"branch as attached graphic", {{"ThinkwebBranch", branchXml}}, 1, 1, "beep", ""},
        {"HTML before picture",
         {{"image/png", png()}, {"text/html", "<p>from <b>html</b><img src='http://x/y.png'>"}},
         0,
         1,
         "child from html",
         "Paste"},
        {"HTML in bold and italic",
         {{"text/html", "<p>plain <b>strong</b> <i>slanted</i></p>"}},
         0,
         1,
         "child plain strong slanted",
         "Paste",
         "strong",
         "slanted"},
        {"picture before RTF", {{"text/rtf", rtf}, {"image/png", png()}}, 0, 1, "picture", "Paste"},
        {"RTF", {{"text/rtf", rtf}}, 0, 1, "child bold", "Paste"},
        {"RTF onto two branches", {{"text/rtf", rtf}}, 0, 2, "beep", ""},
        {"RTF attached", {{"text/rtf", rtf}}, 1, 1, "attached TWTextArea bold", "Attach Text"},
        {"RTF from another program",
         {{"text/rtf", "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0\\fswiss\\fcharset0 "
                       "Helvetica;}\\pard\\qc\\f0\\b\\fs24 Hello\\b0  world\\par}"}},
         1,
         1,
         "attached TWTextArea Hello world\n",
         "Attach Text"},
        {"picture attached", {{"image/png", png()}}, 1, 1, "attached TWImage", "Attach Image"},
        {"plain text with nothing selected",
         {{"text/plain", "a\nb"}},
         0,
         0,
         "root child a\nb",
         "Paste"},
        {"PDF that does not read", {{"application/pdf", "junk"}}, 0, 1, "beep", ""},
        {"plain text copied with a picture's place",
         {{"text/plain", "with\xef\xbf\xbc picture"}},
         1,
         1,
         "attached TWTextArea with picture",
         "Attach Text"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->clear();
        view.endEditingTextArea();
        undo->removeAllActions();
        // A fresh target and a second branch under the root for each row, removed again at the end
        // of the loop.
        auto target = child(root, 500, "t");
        auto other = child(root, 600, "u");
        settle();
        if (c.selected == 0)
            map->removeAllSelectedGraphics();
        else
            select(c.selected == 1 ? QList{target} : QList{target, other});
        // Formats are set in the row's order, so the preference tested is the view's, not the
        // insertion order.
        auto *data = new QMimeData;
        for (const auto &[type, bytes] : c.formats)
            data->setData(type, bytes);
        QGuiApplication::clipboard()->setMimeData(data);
        const int beeps = alerts.beepCount();
        const int rootChildren = root->countOfChildren();
        if (c.mode == 0)
            view.paste();
        else
            view.pasteToAttachedGraphic();
        settle();

        // Classifies what happened, checked in this order: a beep, a new root child, a child of
        // the target, an attached graphic, else a picture placed in the target's shape.
        QString result;
        if (alerts.beepCount() > beeps)
            result = "beep";
        else if (root->countOfChildren() > rootChildren)
            result = "root child " + nameOf(*root->children().last());
        else if (target->countOfChildren() > 0)
            result = "child " + nameOf(*target->children().first());
        else if (target->countOfLinkedGraphics() > 0) {
            const auto &g = target->linkedGraphics().first();
            result = "attached " + g->className();
            if (auto text = std::dynamic_pointer_cast<TWTextArea>(g)) {
                result += " " + text->text().string();
                // Pasted attached text carries no paragraph style and is placed 150×75 at 20 right
                // of and 20 above the branch's corner.
                EXPECT_FALSE(text->text().attribute(NSParagraphStyleAttributeName, 0).isValid());
                EXPECT_EQ(text->bounds(), Rect(target->branchBounds().x() + 20,
                                               target->branchBounds().y() - 20, 150, 75));
            }
            if (g->className() == "TWImage") {
                // The bytes pasted, named by their kind, never a TIFF made of
                // their pixels.
                const auto &[mime, pasted] = c.formats.first();
                // mime.mid(6) drops "image/", so a PNG paste must be stored as ExtractedImage.png
                // with the exact bytes pasted.
                const QString path = g->imageFilename().value_or(QString());
                EXPECT_TRUE(path.endsWith("/ExtractedImage." + mime.mid(6))) << path.toStdString();
                EXPECT_EQ(document->objectForKeyInCachedData(path), pasted);
            }
            // Paste-to-attached makes the new graphic the first selected graphic.
            if (c.mode == 1)
                EXPECT_EQ(map->objectInSelectedGraphicsAtIndex(0), g);
        } else if (target->enclosedImage())
            result = "picture";
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(undo->undoActionName(), c.undoName);
        if (c.bold || c.italic) {
            ASSERT_GT(target->countOfChildren(), 0);
            const AttributedString label = target->children().first()->enclosedTextArea()->text();
            // Looks up the font where the word starts; a missing word fails its own check and
            // falls back to index 0.
            const auto traitsOf = [&label](const char *word) {
                const qsizetype at = label.string().indexOf(QLatin1String(word));
                EXPECT_GE(at, 0) << word;
                return FontRegistry::shared().traits(
                    label.attribute(NSFontAttributeName, std::max<qsizetype>(at, 0))
                        .value<Font>()
                        .fontName());
            };
            // Masks the traits down to bold and italic, so other traits of the face do not matter.
            const FontRegistry::Traits both = FontRegistry::BoldTrait | FontRegistry::ItalicTrait;
            EXPECT_EQ(traitsOf(c.bold) & both, FontRegistry::BoldTrait);
            EXPECT_EQ(traitsOf(c.italic) & both, FontRegistry::ItalicTrait);
            EXPECT_EQ(traitsOf("plain") & both, FontRegistry::NoTrait);
        }
        // Only pastes that created a child branch through plain paste go through these checks.
        if (c.result.contains("child") && c.mode == 0) {
            // Pasted data of other programs opens the new label for editing; private branch data
            // does not.
            if (!c.formats.first().first.startsWith("Thinkweb")) {
                // Editing starts on the pasted label, not on a default text.
                ASSERT_TRUE(view.editingTextArea());
                EXPECT_EQ(view.editingTextArea()->branch()->parent(),
                          c.result.startsWith("root") ? root.get() : target.get());
                EXPECT_EQ(view.editorView()->toPlainText(),
                          view.editingTextArea()->text().string());
                view.endEditingTextArea();
            }
            // One step takes the whole paste back.
            undo->undo();
            EXPECT_EQ(root->countOfChildren(), rootChildren);
            EXPECT_EQ(target->countOfChildren(), 0);
        }
        // Ends any edit before removing the branches, so the next row starts with no edit open.
        view.endEditingTextArea();
        target->remove();
        other->remove();
        settle();
    }
}

TEST_F(TWGraphicViewClipboardTest, EditorPasteLeavesTheClipboardAlone)
{
    AttributedString text("x");
    ParagraphStyle centred;
    centred.alignment = 2;
    text.addAttribute(NSParagraphStyleAttributeName, QVariant::fromValue(centred),
                      AttributedString::Range(0, 1));
    // The clipboard offers both RTF "x" and plain text "plain"; the editor's paste must take the
    // RTF.
    auto *data = new QMimeData;
    data->setData("text/rtf", RichTextFormat::rtfFromAttributedString(text));
    data->setText("plain");
    QGuiApplication::clipboard()->setMimeData(data);

    select({b});
    view.startEditingSelectedBranch();
    ASSERT_TRUE(view.editingTextArea());
    // The editor's paste reads the clipboard without replacing its data.
    view.editorView()->paste();
    EXPECT_TRUE(view.editorView()->toPlainText().contains("x"));
    EXPECT_FALSE(view.editorView()->toPlainText().contains("plain"));
    // Every format the other program offered is still there.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->text(), "plain");
    view.endEditingTextArea();
    settle();

    // A copied branch goes onto the map, not into the text.
    select({a});
    // Private branch data on the clipboard turns the editor's paste into a map paste: the edit
    // ends and a's copy becomes b's child.
    ASSERT_TRUE(view.copy());
    select({b});
    view.startEditingSelectedBranch();
    view.editorView()->paste();
    settle();
    EXPECT_EQ(view.editingTextArea(), nullptr);
    ASSERT_EQ(b->countOfChildren(), 1);
    EXPECT_EQ(nameOf(*b->children().first()), "a");
}

} // namespace
