/*
 * Tests hyperlinks in a label that is being edited in place: adding, editing and removing a link
 * on a text run, the context menu, tooltip and pointer shape under the mouse, and Alt-click
 * following links both in the editor and on the map. The fixture starts editing the root's label
 * and swaps the editor's address prompt for a lambda that records the address it was shown and
 * returns a preset answer. A recording opener stands in for opening links, so tests can see
 * exactly which addresses were opened. The fixture's recording alerts collect alerts and supply
 * queued button responses.
 */
#include "CanvasTestSupport.h"

#include "canvas/SpellableTextView.h"
#include "model/TWLinkServices.h"

#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

using namespace CanvasTest;

namespace {

// Records each address it is asked to open and reports success; revealing a file succeeds without
// being recorded.
class RecordingOpener : public TWLinkOpener
{
public:
    bool openURL(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
    bool revealFile(const QString &) override { return true; }
    QList<QUrl> opened;
};

// The address addDocsLink puts on "docs", also the first answer in the Alt-click cases.
const QUrl Docs(QStringLiteral("http://example.org/docs"));

// The titles the context menu adds after its last separator.
QStringList linkItems(QMenu *menu)
{
    // Clearing at each separator keeps only the actions after the last one, so a menu with nothing
    // after its last separator gives an empty list, as the "nothing selected" case expects.
    QStringList titles;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            titles.clear();
        else
            titles << action->text();
    }
    return titles;
}

} // namespace

// The root's label "see docs here" is edited in place; "docs" is 4..8.
class EditorHyperlinks : public CanvasFixture
{
protected:
    // The constructor sets the label, lays it out, selects the root and starts editing, so the
    // editor works on "see docs here". The getter returns `answer`, where nullopt stands for a
    // cancelled panel.
    EditorHyperlinks() : editor(view.editorView())
    {
        root->enclosedTextArea()->setString(QStringLiteral("see docs here"));
        settle();
        select({root});
        view.startEditingSelectedBranch();
        editor->setURLGetter([this](const QString &shown) {
            asked << shown;
            return answer;
        });
    }

    // A point of the editor's viewport inside the character at `index`.
    QPoint pointAt(int index) const
    {
        // cursorRect gives the caret before the character at `index` in document coordinates; 2 is
        // added to move inside that character, and both coordinates are scaled into viewport
        // pixels. For example, a caret at x 30 with scale 2 gives x 64.
        QTextCursor cursor(editor->document());
        cursor.setPosition(index);
        const QRect caret = editor->cursorRect(cursor);
        return QPointF((caret.x() + 2) * editor->scale(), caret.center().y() * editor->scale())
            .toPoint();
    }
    std::optional<QUrl> linkIn(const AttributedString &text, int index) const
    {
        return TWHyperlinkableText::linkAtIndex(text, index);
    }
    void addDocsLink()
    {
        // Location 4 and length 4 cover "docs", since "see " takes indexes 0 to 3.
        editor->setSelectedRange({4, 4});
        answer = Docs.toString();
        ASSERT_TRUE(editor->addHyperlinkToText());
    }

    SpellableTextView *editor;
    std::optional<QString> answer;
    QStringList asked;
};

TEST_F(EditorHyperlinks, AddedLinkReachesTheLabelAndEditAndRemoveWorkOnItsRun)
{
    ASSERT_EQ(view.editingTextArea(), root->enclosedTextArea().get());
    struct Case
    {
        const char *name;
        AttributedString::Range selection;
        std::optional<QString> answer;
        bool changed;
        int alerts;
    };
    // Only the last case changes the text. An empty selection and an address that does not parse
    // each raise one alert, and a cancelled panel raises none. In every case the selection is left
    // as it was.
    const Case cases[] = {
        {"no selection alerts", {4, 0}, QStringLiteral("http://x.org"), false, 1},
        {"cancelled panel", {4, 4}, std::nullopt, false, 0},
        {"no address made", {4, 4}, QStringLiteral("http://[bad"), false, 1},
        {"address", {4, 4}, Docs.toString(), true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        editor->setSelectedRange(c.selection);
        answer = c.answer;
        EXPECT_EQ(editor->addHyperlinkToText(), c.changed);
        EXPECT_EQ(alerts.alerts().size(), c.alerts);
        EXPECT_EQ(linkIn(editor->attributedString(), 5).has_value(), c.changed);
        EXPECT_EQ(editor->selectedRange(), c.selection);
    }
    // Index 3 and index 8 are the spaces on either side of the run, so the link does not spread
    // beyond 4..7.
    EXPECT_FALSE(linkIn(editor->attributedString(), 3));
    EXPECT_FALSE(linkIn(editor->attributedString(), 8));

    // The whole run changes, wherever in it the menu was opened.
    answer = QStringLiteral("http://example.org/new");
    // Index 7 is the run's last character; the prompt is shown the current address and the new one
    // replaces it across the whole run, as the checks at 4 and 7 show.
    EXPECT_TRUE(editor->editHyperlinkInText(7));
    EXPECT_EQ(asked.last(), Docs.toString());
    EXPECT_EQ(linkIn(editor->attributedString(), 4), QUrl("http://example.org/new"));
    EXPECT_EQ(linkIn(editor->attributedString(), 7), QUrl("http://example.org/new"));

    // Ending the edit keeps the link in the label, as one undoable change.
    view.endEditingTextArea();
    settle();
    const AttributedString label = root->enclosedTextArea()->text();
    EXPECT_EQ(label.string(), "see docs here");
    EXPECT_EQ(linkIn(label, 5), QUrl("http://example.org/new"));
    // Redo puts the link back, so the removal below starts from a linked label.
    undo->undo();
    EXPECT_FALSE(linkIn(root->enclosedTextArea()->text(), 5));
    undo->redo();

    // Removing takes the link off the run again.
    select({root});
    view.startEditingSelectedBranch();
    // Index 6 lies inside the run; index 1 has no link, so that call changes nothing and returns
    // false.
    EXPECT_TRUE(editor->removeHyperlinkFromText(6));
    EXPECT_FALSE(editor->removeHyperlinkFromText(1));
    view.endEditingTextArea();
    settle();
    EXPECT_FALSE(linkIn(root->enclosedTextArea()->text(), 5));
}

TEST_F(EditorHyperlinks, MenuPointerAndTipFollowWhatIsUnderTheMouse)
{
    addDocsLink();
    const QPoint overLink = pointAt(5);
    const QPoint offLink = pointAt(1);
    // Guards that the computed point really lands on character 5, so the cases test what they
    // claim.
    ASSERT_EQ(editor->characterIndexAt(overLink), 5);
    struct Case
    {
        const char *name;
        QPoint point;
        AttributedString::Range selection;
        QStringList items;
        QString tip;
        Qt::CursorShape cursor;
    };
    // The menu items depend on whether a link is under the point, not on the selection; Add is
    // offered only when text is selected off a link.
    const Case cases[] = {
        {"over the link", overLink, {0, 0}, {"Edit Hyperlink", "Remove Hyperlink"},
         Docs.toString() + " (Alt+Click)", Qt::PointingHandCursor},
        {"over the link, text selected", overLink, {0, 3},
         {"Edit Hyperlink", "Remove Hyperlink"}, Docs.toString() + " (Alt+Click)",
         Qt::PointingHandCursor},
        {"off the link, text selected", offLink, {0, 3}, {"Add Hyperlink"}, "", Qt::IBeamCursor},
        {"off the link, nothing selected", offLink, {1, 0}, {}, "", Qt::IBeamCursor},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor->setSelectedRange(c.selection);
        std::unique_ptr<QMenu> menu(editor->createHyperlinkContextMenu(c.point));
        EXPECT_EQ(linkItems(menu.get()), c.items);
        EXPECT_EQ(editor->toolTipAt(c.point), c.tip);
        // A move with no buttons pressed is sent so the viewport updates its pointer shape for
        // that point.
        QMouseEvent move(QEvent::MouseMove, c.point, editor->viewport()->mapToGlobal(c.point),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(editor->viewport(), &move);
        EXPECT_EQ(editor->viewport()->cursor().shape(), c.cursor);
    }

    // The menu's Remove acts on the run under the mouse.
    std::unique_ptr<QMenu> menu(editor->createHyperlinkContextMenu(overLink));
    // The last action is Remove Hyperlink, as the expected items above show.
    menu->actions().last()->trigger();
    EXPECT_FALSE(linkIn(editor->attributedString(), 5));
}

// A link in a label is followed only with Alt held, in the editor or on the
// map, and is checked as the inspector's links are: web addresses open, a
// program never does, a local file and any other address only once the user
// agrees. A plain click in the editor places the caret in the link instead.
TEST_F(EditorHyperlinks, AltClickFollowsLabelLinksThroughTheInspectorsChecks)
{
    QTemporaryDir folder;
    const QString script = folder.filePath("run.sh"), paper = folder.filePath("paper.pdf");
    for (const QString &path : {script, paper}) {
        QFile file(path);
        // Only the script is given execute permission, so it counts as a program; for the paper
        // the check stops at `path == paper`.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\n") > 0);
        ASSERT_TRUE(path == paper || file.setPermissions(file.permissions() | QFile::ExeOwner));
    }
    addDocsLink();
    RecordingOpener opener;
    // Installs the recording opener for this test; the other two services are left null.
    TWLinkServices::Scope scope({&opener, nullptr, nullptr});
    const QString refused = "Unable to follow link.";
    const struct
    {
        Qt::KeyboardModifiers modifiers;
        QUrl address;
        int answer; // to the first alert: 0 the safe button
        QString alert;
        QList<QUrl> opened;
    } cases[] = {
        {Qt::NoModifier, Docs, 0, "", {}},
        {Qt::AltModifier, Docs, 0, "", {Docs}},
        {Qt::AltModifier, QUrl::fromLocalFile(script), 0, refused, {}},
        {Qt::AltModifier, QUrl::fromLocalFile(paper), 0, "Open this file?", {}},
        {Qt::AltModifier, QUrl::fromLocalFile(paper), 1, "Open this file?",
         {QUrl::fromLocalFile(paper)}},
        {Qt::AltModifier, QUrl("ftp://example.org/x"), 0, "Open this link?", {}},
    };
    // Each case runs first in the editor, where the link at 5 is re-pointed to the case's address,
    // and then on the map. There the label's link area is recorded as the label's whole rectangle,
    // so a click at its centre hits the link.
    for (const bool onMap : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.address.toString().toStdString() + (onMap ? " on the map" : "") +
                         (c.modifiers ? "" : ", plain click"));
            QPoint at = pointAt(5);
            QWidget *clicked = editor->viewport();
            if (onMap) {
                // The link's area as the label's drawing records it.
                view.endEditingTextArea();
                const Rect label = root->enclosedTextArea()->bounds();
                root->hyperlinkTooltipInfoForUpdate() = {QVariantMap{
                    {QStringLiteral("rect"), label.toString()},
                    {QStringLiteral("nsurl"), c.address}}};
                at = view.viewportRectFromMap(label).center().toPoint();
                clicked = view.viewport();
            } else {
                // Full encoding keeps local file addresses intact when they pass through the
                // prompt's text.
                answer = c.address.toString(QUrl::FullyEncoded);
                ASSERT_TRUE(editor->editHyperlinkInText(5));
                editor->setSelectedRange({0, 0});
            }
            opener.opened.clear();
            alerts.clear();
            alerts.queueAlertResponse(c.answer);
            QTest::mouseClick(clicked, Qt::LeftButton, c.modifiers, at);
            EXPECT_EQ(opener.opened, c.opened);
            // value(0) gives an empty title when there was no alert, which matches the cases that
            // expect "".
            EXPECT_EQ(alerts.alerts().value(0).title, c.alert);
            if (c.alert == refused)
                EXPECT_TRUE(alerts.alerts().value(0).message.contains(
                    "is a program or script. Links never run programs"));
            if (!onMap) {
                const qsizetype caret = editor->selectedRange().location;
                // A plain click places the caret inside 4..8, while an Alt-click does not. Either
                // way, editing stays on the root's label.
                EXPECT_EQ(caret >= 4 && caret <= 8, c.modifiers == Qt::NoModifier) << caret;
                EXPECT_EQ(view.editingTextArea(), root->enclosedTextArea().get());
            }
        }
    }
}
