/*
 * Runs the outline window that follows a document's current map. The window holds a tree of
 * branches, a notes pane for the one selected branch, a toolbar choosing which panes show, and
 * context-menu commands gated by can… checks. Changes reach it through notifications, undo-manager
 * signals and single-shot timers: a map selection restarts a timer that copies the selection into
 * the tree, reload notices rebuild the model, and undo steps reload the notes. Changes go back
 * through commitBranchSelection and commitNotes, with m_updatingContent, m_updatingBranchSelection
 * and m_loadingNotes keeping the window's own updates from being echoed. setDocument switches the
 * document and commits pending notes first.
 */
#include "application/TWOutlineViewController.h"

#include "application/TWApplication.h"
#include "application/TWDocument.h"
#include "application/TWDocumentViewController.h"
#include "application/TWOutlineModel.h"
#include "application/TWOutlineView.h"
#include "canvas/TWGraphicView.h"
#include "interface/FontPanel.h"
#include "interface/OwnedWindow.h"
#include "interface/TWHyperlinkableTextView.h"
#include "interface/ViewExtensions.h"
#include "interface/WindowPlacement.h"
#include "mapdrawing/TWMapBranch_Outline.h"
#include "model/TWLinkServices.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/EndEditing.h"
#include "platform/NotificationQueue.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "support/AttributedString.h"
#include "support/AttributedStringDocument.h"
#include "support/Font.h"
#include "support/FontRegistry.h"
#include "support/TWPreferences.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMainWindow>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

namespace {
// Set by sharedOutlineViewController and cleared by that instance's destructor.
TWOutlineViewController *sharedInstance = nullptr;
} // namespace

TWOutlineViewController::TWOutlineViewController(bool followApplication, QObject *parent)
    : QObject(parent)
{
    // Both timers are single-shot and restart on each call, so a burst of map selections or
    // revalidations collapses into one update UpdateDelay after the last one.
    m_selectionTimer = new QTimer(this);
    m_selectionTimer->setSingleShot(true);
    m_selectionTimer->setInterval(UpdateDelay);
    connect(m_selectionTimer, &QTimer::timeout, this, [this] { updateBranchSelection(); });
    m_toolbarTimer = new QTimer(this);
    m_toolbarTimer->setSingleShot(true);
    m_toolbarTimer->setInterval(UpdateDelay);
    connect(m_toolbarTimer, &QTimer::timeout, this, [this] { updateToolbar(); });

    // The window and its panes must exist before setupToolbar, which adds the toolbar to the
    // window and shows the stored pane choice.
    buildWindow();
    setupToolbar();

    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Every observer token is kept in m_observers, and the destructor drops them before the window
    // goes.
    m_observers.push_back(
        center.observe(TWMap::SelectedGraphicsChangedNotification, nullptr,
                       [this](const Notification &) { updateBranchSelectionWithDelay(); }));
    // The notification is passed on, so updateContent ignores reload notices from other documents.
    m_observers.push_back(center.observe(TWMapBranch::OutlineNeedsReloadNotification, nullptr,
                                         [this](const Notification &n) { updateContent(&n); }));
    // Switching maps or replacing the root changes what is shown. The tabs
    // hear of a switch before the map changes, the print canvas after it.
    const auto rootMayHaveChanged = [this](const Notification &n) {
        // Only the shown document's notices count, and only when its current root differs from the
        // one the tree shows, so switching to the same map does not reload.
        const TWMap *map = currentMap();
        if (n.sender == mapsDocument() &&
            m_shownRoot.lock().get() != (map ? map->root().get() : nullptr))
            updateContent();
    };
    for (const QString &name : {TWMapsDoc::UpdateMapTabsNotification,
                                TWMapsDoc::PrintCanvasControllerNeedsUpdateNotification})
        m_observers.push_back(center.observe(name, nullptr, rootMayHaveChanged));
    m_observers.push_back(
        center.observe(Document::WillCloseNotification, nullptr, [this](const Notification &n) {
            // Only the shown document's closing empties the window; the pointer is compared with
            // the sender.
            if (m_document && n.sender == static_cast<const void *>(m_document.data()))
                setDocument(nullptr);
        }));
    // A row being typed is written before its document is saved or closed,
    // whichever window is in front.
    m_observers.push_back(
        center.observe(EndEditingNotification, nullptr, [this](const Notification &n) {
            // The row's label is committed, so the document saves or closes with it.
            if (mapsDocument() && n.sender == mapsDocument())
                m_outlineView->finishEditing();
        }));
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &key) {
        // Only these three keys refresh the print preview; any other change to the defaults is
        // ignored.
        if (key == QLatin1String("ExportTextIncludeBranchNotes") ||
            key == QLatin1String("ExportTextIncludeAttachedGraphicText") ||
            key == QLatin1String("ExportTextIncludeHiddenText"))
            updatePrintPreview();
    });
    // With followApplication the window tracks the application's active document; otherwise a
    // document comes only from setDocument.
    if (followApplication)
        observeApplication();
    // Fills the tree even without a document, which leaves the model with no root.
    updateContent();
}

TWOutlineViewController::~TWOutlineViewController()
{
    // Observers and connections are dropped before the parentless window is deleted, so no handler
    // can reach the view while it is being destroyed.
    if (sharedInstance == this)
        sharedInstance = nullptr;
    m_observers.clear();
    for (const QMetaObject::Connection &c : m_connections)
        disconnect(c);
    delete m_window;
}

TWOutlineViewController &TWOutlineViewController::sharedOutlineViewController()
{
    // Created on first use with followApplication set and handed to goesWithApplication; every
    // later call returns the same object.
    if (!sharedInstance) {
        sharedInstance = new TWOutlineViewController(true);
        goesWithApplication(sharedInstance);
    }
    return *sharedInstance;
}

TWOutlineViewController *TWOutlineViewController::keyOutlineViewController()
{
    // Null unless the shared instance exists and its window is active; other instances are never
    // returned.
    return sharedInstance && sharedInstance->isKeyWindow() ? sharedInstance : nullptr;
}

void TWOutlineViewController::observeApplication()
{
    TWApplication *application = TWApplication::shared();
    // Does nothing without a TWApplication. An active document that is not a TWDocument becomes
    // null through qobject_cast, which empties the window.
    if (!application)
        return;
    m_connections.push_back(
        connect(application, &TWApplication::currentlyActiveDocumentChanged, this,
                [this](Document *document) { setDocument(qobject_cast<TWDocument *>(document)); }));
    // Through the setter, so that the rows repaint after each step of it.
    setDocument(qobject_cast<TWDocument *>(application->currentlyActiveDocument()));
}

namespace {

// The font and colour panels style the note being written; elsewhere in the
// outline window, the branches it selects, as they do from the canvas. The
// window serves the front document: a note chosen here stays the panels'
// target while that document's own window is brought forward.
void takePanelChoices(QWidget *window, QTextEdit *notes, std::function<TWDocument *()> shown)
{
    // Applies the format only while the notes pane has the window's focus, and returns false
    // otherwise so the caller sends the choice to the map.
    const auto toNote = [window, notes](const QTextCharFormat &format) {
        if (window->focusWidget() != notes)
            return false;
        notes->mergeCurrentCharFormat(format);
        return true;
    };
    // Sends the selector through the shown document's canvas router; without a document or canvas
    // the choice is dropped.
    const auto toMap = [shown](const char *selector, const QVariant &value) {
        if (TWDocument *document = shown(); document && document->graphicView())
            document->graphicView()->actionRouter().sendAction(QString::fromLatin1(selector),
                                                               value);
    };
    // The note's own font, traits and size, run by run, are changed as the
    // choice changed the font the panel showed.
    const auto styleNote = [window, notes](FontPanel &panel) {
        if (window->focusWidget() != notes)
            return false;
        // Each run's own font is converted through the panel, so sizes and traits change relative
        // to each run instead of one font replacing all of them; a run with no Font converts from
        // a default Font. An underline or strike-out left unset by the panel stays as it was, and
        // one turned off also loses its colour attribute.
        const auto change = [&panel](const TextAttributes &attributes) {
            TextAttributes result = attributes;
            const QVariant own = attributes.value(NSFontAttributeName);
            const Font font =
                panel.convertFont(own.userType() == qMetaTypeId<Font>() ? own.value<Font>() : Font());
            if (!font.isNull())
                result.insert(NSFontAttributeName, QVariant::fromValue(font));
            const auto effect = [&result](std::optional<bool> on, const QString &key,
                                          const QString &colorKey) {
                if (!on)
                    return;
                if (*on) {
                    result.insert(key, 1);
                } else {
                    result.remove(key);
                    result.remove(colorKey);
                }
            };
            effect(panel.chosenUnderline(), NSUnderlineStyleAttributeName,
                   NSUnderlineColorAttributeName);
            effect(panel.chosenStrikeOut(), NSStrikethroughStyleAttributeName,
                   NSStrikethroughColorAttributeName);
            return result;
        };
        // With a selection, the runs are changed in place and the cursor set back. Without one,
        // only the typing format changes, so the next characters typed take it.
        QTextCursor cursor = notes->textCursor();
        if (cursor.hasSelection()) {
            AttributedStringDocument::changeAttributes(cursor, change);
            notes->setTextCursor(cursor);
        } else {
            notes->setCurrentCharFormat(AttributedStringDocument::charFormat(
                change(AttributedStringDocument::attributes(notes->currentCharFormat()))));
        }
        return true;
    };
    // What the panel shows for the note: the font of the selection's start,
    // or the one typed in.
    const auto noteSelection = [window, notes]() -> std::optional<FontPanel::Shown> {
        if (window->focusWidget() != notes)
            return std::nullopt;
        const QTextCursor cursor = notes->textCursor();
        TextAttributes attributes;
        bool multiple = false;
        // multiple is set when the first font run ends before the selection does; for example, a
        // 10-character selection whose first run is 4 characters long.
        if (cursor.hasSelection()) {
            const AttributedString selected = AttributedStringDocument::attributedString(
                *notes->document(), cursor.selectionStart(), cursor.selectionEnd());
            AttributedString::Range first;
            attributes = selected.attributesAtIndex(0);
            selected.attribute(NSFontAttributeName, 0, &first);
            multiple = first.length < selected.length();
        } else {
            attributes = AttributedStringDocument::attributes(notes->currentCharFormat());
        }
        // A note with no usable Font gives the panel nothing to show.
        const QVariant font = attributes.value(NSFontAttributeName);
        if (font.userType() != qMetaTypeId<Font>() || font.value<Font>().isNull())
            return std::nullopt;
        return FontPanel::Shown{font.value<Font>(), multiple,
                                attributes.value(NSUnderlineStyleAttributeName).toInt() != 0,
                                attributes.value(NSStrikethroughStyleAttributeName).toInt() != 0};
    };
    // One target for this window: the note when it has focus, otherwise the map, which receives
    // the panel's conversion of a default Font as changeFont:.
    FontPanel::shared().setTarget(
        window,
        [styleNote, toMap](FontPanel &panel) {
            if (styleNote(panel))
                return;
            const Font font = panel.convertFont(Font());
            if (!font.isNull())
                toMap("changeFont:", QVariant::fromValue(font));
        },
        true, noteSelection);
    // Every caret or selection move in the notes makes the panel refresh what it shows for this
    // window.
    for (auto signal : {&QTextEdit::cursorPositionChanged, &QTextEdit::selectionChanged})
        QObject::connect(notes, signal, window,
                         [window] { FontPanel::shared().selectionChanged(window); });
    ColorPanel::shared().setTarget(
        window,
        [toNote, toMap](const Color &color) {
            // A colour becomes the foreground of the note's selection or typing format, or else
            // goes to the map as changeColor:.
            QTextCharFormat format;
            format.setForeground(color.toQColor());
            if (!toNote(format))
                toMap("changeColor:", QVariant::fromValue(color));
        },
        true);
}

} // namespace

void TWOutlineViewController::buildWindow()
{
    // A utility window of the program's own, kept above every document
    // window, as it shows whichever is in front.
    m_window = new QMainWindow(nullptr, Qt::Tool);
    ownByProgram(m_window);
    // One window for the whole application: the program ends with its last
    // document window, whether this one shows or not.
    m_window->setAttribute(Qt::WA_QuitOnClose, false);
    m_window->setWindowTitle(TWLocalizedString("DadoZiz", QStringLiteral("Outline")));
    WindowPlacement::place(m_window, QSize(360, 480));

    m_model = new TWOutlineModel(this);
    m_outlineView = new TWOutlineView(this);
    m_outlineView->setModel(m_model);
    m_outlineView->setObjectName(TextColumnIdentifier);
    // A drop reorders branches without changing the selection, so the commands are revalidated
    // directly.
    connect(m_model, &TWOutlineModel::branchesDropped, this, [this] { updateToolbar(); });
    connect(m_outlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { selectionDidChange(); });
    // Expanding and collapsing are stored on the branch by expandItem and collapseItem, which skip
    // changes made while the window updates itself.
    connect(m_outlineView, &QTreeView::expanded, this,
            [this](const QModelIndex &index) { expandItem(index); });
    connect(m_outlineView, &QTreeView::collapsed, this,
            [this](const QModelIndex &index) { collapseItem(index); });

    auto *notes = new TWHyperlinkableTextView;
    notes->setLinkFollower(&TWLinkServices::followURL);
    // Pictures embedded from other programs go back to them through the
    // document whose notes these are.
    notes->setLinkBackEditor([this](const TextAttachment &attachment) {
        // False when no document is shown.
        return m_document && m_document->editLinkBackInTextAttachment(attachment);
    });
    m_branchNotesView = notes;
    m_branchNotesView->setAcceptRichText(true);
    // A note's history is the document's: the pane keeps none of its own.
    m_branchNotesView->setUndoRedoEnabled(false);
    // Undo and Redo in the notes pane go through the document's undo manager: the first function
    // tells whether a step exists, the second runs it, and the third names it. Each answers false
    // or an empty name without a document.
    notes->setHistory({[this](bool redo) {
                           const UndoManager *undo = undoManager();
                           return undo && (redo ? undo->canRedo() : undo->canUndo());
                       },
                       [this](bool redo) { undoOrRedoFromNotes(redo); },
                       [this](bool redo) {
                           const UndoManager *undo = undoManager();
                           return !undo ? QString()
                                  : redo ? undo->redoActionName()
                                         : undo->undoActionName();
                       }});
    // Every edit commits the note to its branch; loads set m_loadingNotes, so filling the pane is
    // never written back.
    connect(m_branchNotesView, &QTextEdit::textChanged, this, [this] {
        if (!m_loadingNotes)
            commitNotes();
    });

    m_outlineContainer = new QWidget;
    auto *outlineLayout = new QVBoxLayout(m_outlineContainer);
    outlineLayout->setContentsMargins(0, 0, 0, 0);
    outlineLayout->addWidget(m_outlineView);
    m_notesContainer = new QWidget;
    auto *notesLayout = new QVBoxLayout(m_notesContainer);
    notesLayout->setContentsMargins(0, 0, 0, 0);
    notesLayout->addWidget(m_branchNotesView);

    m_splitView = new QSplitter(Qt::Vertical);
    m_splitView->addWidget(m_outlineContainer);
    m_splitView->addWidget(m_notesContainer);
    // The panes cannot be dragged to nothing; arrangePanes hides them instead.
    m_splitView->setChildrenCollapsible(false);
    m_window->setCentralWidget(m_splitView);
    // The lambda reads m_document at each choice, so the panels follow document switches.
    takePanelChoices(m_window, m_branchNotesView, [this] { return m_document.data(); });

    // The commands, for the view's context menu; enabled by the can… keys.
    struct Command
    {
        const char *title;
        void (TWOutlineViewController::*run)();
        bool (TWOutlineViewController::*can)() const;
    };
    // Each action checks its can… function again when triggered, as its enabled state may be
    // stale.
    const Command commands[] = {
        {"Move Up", &TWOutlineViewController::moveUp, &TWOutlineViewController::canMoveUp},
        {"Move Down", &TWOutlineViewController::moveDown, &TWOutlineViewController::canMoveDown},
        {"Move Left", &TWOutlineViewController::moveLeft, &TWOutlineViewController::canMoveLeft},
        {"Move Right", &TWOutlineViewController::moveRight, &TWOutlineViewController::canMoveRight},
        {"Indent", &TWOutlineViewController::moveRight, &TWOutlineViewController::canIndent},
        {"Outdent", &TWOutlineViewController::outdent, &TWOutlineViewController::canOutdent},
        {"Group", &TWOutlineViewController::group, &TWOutlineViewController::canGroup},
        {"Ungroup", &TWOutlineViewController::ungroup, &TWOutlineViewController::canUngroup},
    };
    for (const Command &command : commands) {
        auto *action =
            new QAction(TWLocalizedString("DadoZiz", QString::fromLatin1(command.title)), this);
        const auto run = command.run;
        const auto can = command.can;
        connect(action, &QAction::triggered, this, [this, run, can] {
            if ((this->*can)())
                (this->*run)();
        });
        // Enabled states change only when validationChanged is emitted, which updateToolbar does.
        connect(this, &TWOutlineViewController::validationChanged, action,
                [this, action, can] { action->setEnabled((this->*can)()); });
        m_commandActions << action;
    }
    // The view's context menu lists its actions.
    m_outlineView->addActions(m_commandActions);

    // The window edits the active document: its undo history and its print
    // command are the document's.
    auto *undoAction = new QAction(TWLocalizedString("DadoZiz", QStringLiteral("Undo")), this);
    undoAction->setShortcut(QKeySequence::Undo);
    // Undo first commits a row being edited, so the typed label enters the history before the step
    // is undone; Redo does not.
    connect(undoAction, &QAction::triggered, this, [this] {
        UndoManager *undo = undoManager();
        if (!undo || !undo->canUndo())
            return;
        m_outlineView->finishEditing();
        undo->undo();
    });
    auto *redoAction = new QAction(TWLocalizedString("DadoZiz", QStringLiteral("Redo")), this);
    redoAction->setShortcut(QKeySequence::Redo);
    connect(redoAction, &QAction::triggered, this, [this] {
        UndoManager *undo = undoManager();
        if (undo && undo->canRedo())
            undo->redo();
    });
    auto *printAction = new QAction(TWLocalizedString("DadoZiz", QStringLiteral("Print...")), this);
    printAction->setShortcut(QKeySequence::Print);
    connect(printAction, &QAction::triggered, this, [this] { showPrintPanel(); });
    // Window shortcuts work whenever the outline window is active, whichever pane has the focus.
    for (QAction *action : {undoAction, redoAction, printAction}) {
        action->setShortcutContext(Qt::WindowShortcut);
        m_window->addAction(action);
    }
}

void TWOutlineViewController::setupToolbar()
{
    m_toolbar = new QToolBar(QStringLiteral("TWOutlineViewToolbar"));
    m_toolbar->setObjectName(QStringLiteral("TWOutlineViewToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setIconSize(QSize(24, 24));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The toolbar's toggle is hidden, so the toolbar cannot be switched off from the window's
    // context menu.
    m_toolbar->toggleViewAction()->setVisible(false);
    m_window->addToolBar(m_toolbar);

    // Exclusive, so exactly one pane choice is checked at a time.
    auto *group = new QActionGroup(this);
    group->setExclusive(true);
    struct Item
    {
        QString identifier;
        const char *label;
        const char *image;
        void (TWOutlineViewController::*show)();
    };
    const Item items[] = {
        {ShowOutlineOnlyIdentifier, "Outline", "TWOutlineToolbarOutlineOnly",
         &TWOutlineViewController::showOutlineOnly},
        {ShowNotesOnlyIdentifier, "Notes", "TWOutlineToolbarNotesOnly",
         &TWOutlineViewController::showNotesOnly},
        {ShowSplitViewIdentifier, "Combo", "TWOutlineToolbarCombo",
         &TWOutlineViewController::showSplitView},
    };
    for (const Item &item : items) {
        // Icons load from the resource path named by each item's image.
        const QIcon icon(QStringLiteral(":/images/%1.png").arg(QLatin1String(item.image)));
        auto *action = m_toolbar->addAction(
            icon, TWLocalizedString("DadoZiz", QString::fromLatin1(item.label)));
        action->setObjectName(item.identifier);
        action->setCheckable(true);
        group->addAction(action);
        const auto show = item.show;
        connect(action, &QAction::triggered, this, [this, show] { (this->*show)(); });
        m_paneActions << action;
    }
    auto *spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The spacer pushes Print to the far end of the toolbar.
    m_toolbar->addWidget(spacer);
    QAction *print = m_toolbar->addAction(QIcon::fromTheme(QStringLiteral("document-print")),
                                          TWLocalizedString("DadoZiz", QStringLiteral("Print")));
    connect(print, &QAction::triggered, this, [this] { showPrintPanel(); });
    // Needs m_paneActions filled, since arrangePanes checks the matching action.
    restorePreviousViewSelection();
}

void TWOutlineViewController::restorePreviousViewSelection()
{
    // Any other value, or none stored, shows the outline only.
    const QString stored = UserDefaults::standard().stringForKey(ToolbarSelectionKey);
    if (stored == ShowSplitViewIdentifier)
        showSplitView();
    else if (stored == ShowNotesOnlyIdentifier)
        showNotesOnly();
    else
        showOutlineOnly();
}

void TWOutlineViewController::arrangePanes(const QString &identifier)
{
    // Notes-only hides the outline and outline-only hides the notes; any other identifier shows
    // both.
    const bool outline = identifier != ShowNotesOnlyIdentifier;
    const bool notes = identifier != ShowOutlineOnlyIdentifier;
    m_outlineContainer->setVisible(outline);
    m_notesContainer->setVisible(notes);
    if (outline && notes)
        m_splitView->setSizes({2, 1});
    for (QAction *action : std::as_const(m_paneActions))
        action->setChecked(action->objectName() == identifier);
    m_selectedToolbarItem = identifier;
    // Stored, so that restorePreviousViewSelection brings the same panes back.
    UserDefaults::standard().setString(identifier, ToolbarSelectionKey);
}

void TWOutlineViewController::showOutlineOnly()
{
    arrangePanes(ShowOutlineOnlyIdentifier);
}

void TWOutlineViewController::showNotesOnly()
{
    // The pane follows the map's selection after a delay; whoever asks for
    // the notes now (Find showing a hit) needs the selected branch's.
    updateBranchSelection();
    arrangePanes(ShowNotesOnlyIdentifier);
    m_branchNotesView->setFocus();
}

void TWOutlineViewController::showSplitView()
{
    arrangePanes(ShowSplitViewIdentifier);
}

void TWOutlineViewController::showBranchNotes()
{
    // The branch was chosen just now; its notes are shown without waiting
    // for the selection to be copied.
    updateBranchSelection();
    // Only an outline-only window switches to notes; a split window keeps both panes.
    if (m_selectedToolbarItem == ShowOutlineOnlyIdentifier)
        arrangePanes(ShowNotesOnlyIdentifier);
    // The window becomes active, so the focus set next lands in the notes.
    makeKeyAndOrderFront();
    m_branchNotesView->setFocus();
}

void TWOutlineViewController::makeKeyAndOrderFront()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void TWOutlineViewController::orderFront()
{
    // Shown without taking the keyboard.
    showWithoutKey(m_window);
}

bool TWOutlineViewController::isKeyWindow() const
{
    return m_window && m_window->isActiveWindow();
}

// --- the document ---

TWDocument *TWOutlineViewController::document() const
{
    return m_document;
}

void TWOutlineViewController::setDocument(TWDocument *document)
{
    // The root compared below is that of the document's current map, or null when there is no
    // document or map.
    const TWMap *map = document && document->mapsDocument()
                           ? document->mapsDocument()->currentMap().get()
                           : nullptr;
    // A document that went away leaves the pointer null with its tree still shown.
    if (m_document == document && m_model->root().get() == (map ? map->root().get() : nullptr))
        return;
    // The pane's text is written to the branch it came from before anything switches.
    commitNotes();
    if (m_document != document) {
        // A note chosen before was another document's.
        FontPanel::shared().forgetTyping(m_window);
        ColorPanel::shared().forgetTyping(m_window);
    }
    m_document = document;
    // The old undo connections are dropped and replaced, so only the shown document's steps reload
    // the notes.
    for (const QMetaObject::Connection &c : std::exchange(m_undoConnections, {}))
        disconnect(c);
    if (UndoManager *undo = document ? document->undoManager() : nullptr) {
        for (auto signal : {&UndoManager::groupClosed, &UndoManager::didUndo,
                            &UndoManager::didRedo})
            m_undoConnections.push_back(connect(undo, signal, this, [this] {
                reloadNotesChangedElsewhere();
                // Labels are read as the rows paint: a step that changed
                // them without a reload (Replace All, its Undo and Redo)
                // shows once the rows paint again.
                m_outlineView->viewport()->update();
            }));
    }
    // Also runs when only the shown root changed, with the same document.
    updateContent();
}

TWMapsDoc *TWOutlineViewController::mapsDocument() const
{
    return m_document ? m_document->mapsDocument() : nullptr;
}

TWMap *TWOutlineViewController::currentMap() const
{
    TWMapsDoc *maps = mapsDocument();
    return maps ? maps->currentMap().get() : nullptr;
}

UndoManager *TWOutlineViewController::undoManager() const
{
    TWMapsDoc *maps = mapsDocument();
    return maps ? maps->undoManager() : nullptr;
}

TWMapBranch *TWOutlineViewController::branchForIndex(const QModelIndex &index) const
{
    // Null for an index the model has no branch for.
    return m_model->branchForIndex(index);
}

QList<TWMapBranch *> TWOutlineViewController::selectedBranches() const
{
    // In row order; a row without a branch is passed over.
    QList<TWMapBranch *> branches;
    for (const QModelIndex &row : MyExtensions::allSelectedItems(*m_outlineView))
        if (TWMapBranch *b = branchForIndex(row))
            branches << b;
    return branches;
}

// --- content and selection ---

void TWOutlineViewController::updateContent(const Notification *notification)
{
    // A reload notice from another document is ignored; a call without a notification always
    // reloads.
    if (notification && notification->sender != mapsDocument())
        return;
    // A label being typed is kept rather than dropped with the old rows.
    m_outlineView->finishEditing();
    // m_updatingContent keeps updateBranchSelection from calling updateContent again and from
    // walking the expansions, which updateExpansionState does once below.
    m_updatingContent = true;
    TWMap *map = currentMap();
    const std::shared_ptr<TWMapBranch> root = map ? map->root() : nullptr;
    // The root is cleared before being set, so even a reload of the same root passes through an
    // empty model.
    m_model->setRoot(nullptr);
    m_model->setRoot(root);
    // Kept weakly, so later comparisons tell whether the map's root is still the one shown.
    m_shownRoot = root;
    updateBranchSelection();
    updateExpansionState();
    m_updatingContent = false;
    loadNotes();
    emit contentReloaded();
}

void TWOutlineViewController::updateBranchSelectionWithDelay()
{
    m_selectionTimer->start();
}

void TWOutlineViewController::updateBranchSelection()
{
    // Cancels a pending delayed copy, so a direct call and a delayed one do not both run.
    m_selectionTimer->stop();
    // A document read again replaces its maps without a reload notice; the
    // new map announces its selection.
    const TWMap *map = currentMap();
    // Outside updateContent, a root other than the one shown leads to a full reload instead.
    if (!m_updatingContent && m_shownRoot.lock().get() != (map ? map->root().get() : nullptr)) {
        updateContent();
        return;
    }
    // Marks the selection and expansion changes below as copies from the map.
    m_updatingBranchSelection = true;
    QList<TWMapBranch *> selection;
    if (TWMap *map = currentMap())
        selection = map->selectedBranches();
    selectBranches(selection);
    if (!m_updatingContent)
        updateExpansionState();
    m_updatingBranchSelection = false;
    loadNotes();
    // The commands are revalidated after the delay rather than at once.
    m_toolbarTimer->start();
}

void TWOutlineViewController::selectBranches(const QList<TWMapBranch *> &branches)
{
    // Branches with no row are skipped, and the first one found becomes current without changing
    // the selection. An empty list clears the selection.
    QItemSelection selection;
    QModelIndex current;
    for (const TWMapBranch *b : branches) {
        const QModelIndex index = m_model->indexForBranch(b);
        if (!index.isValid())
            continue;
        selection.select(index, index);
        if (!current.isValid())
            current = index;
    }
    QItemSelectionModel *model = m_outlineView->selectionModel();
    model->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (current.isValid())
        model->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
}

void TWOutlineViewController::commitBranchSelection()
{
    // Only selections made while the window updates nothing and is active go to the map. An empty
    // selection is not sent, so clearing the rows keeps the map's selection.
    if (isUpdating() || !isKeyWindow())
        return;
    const QList<TWMapBranch *> selection = selectedBranches();
    if (selection.isEmpty())
        return;
    setMapSelection(selection);
}

void TWOutlineViewController::setMapSelection(const QList<TWMapBranch *> &branches)
{
    TWMap *map = currentMap();
    if (!map)
        return;
    TWMap::BranchList list;
    // shared_from_this needs each branch to be owned by a shared_ptr.
    for (TWMapBranch *b : branches)
        list << b->shared_from_this();
    map->setSelectedBranches(list);
}

void TWOutlineViewController::selectionDidChange()
{
    // For a user's change, the map takes the selection; with the window active, the canvas also
    // ends its text editing and scrolls the selection into view. m_editingBranch is reset and the
    // toolbar revalidated in every case.
    if (!isUpdating()) {
        commitBranchSelection();
        if (isKeyWindow()) {
            if (TWGraphicView *view = m_document ? m_document->graphicView() : nullptr) {
                view->endEditingTextArea();
                view->scrollSelectionToVisible();
            }
        }
        loadNotes();
    }
    m_editingBranch.reset();
    m_toolbarTimer->start();
}

void TWOutlineViewController::updateExpansionState()
{
    // The previous value is restored rather than cleared, because updateBranchSelection calls this
    // with the flag already set.
    const bool wasUpdating = m_updatingBranchSelection;
    m_updatingBranchSelection = true;
    // Open exactly the flagged rows whose ancestors are open too; rows are
    // set as they stand rather than all closed first, which would lose the
    // scroll position on every canvas selection.
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &index) {
        TWMapBranch *branch = branchForIndex(index);
        if (!branch)
            return;
        // A collapsed branch closes its row and the walk stops there, leaving its descendants'
        // rows as they are.
        if (!branch->expandedInOutlineView()) {
            if (m_outlineView->isExpanded(index))
                m_outlineView->collapse(index);
            return;
        }
        m_outlineView->expand(index);
        const int rows = m_model->rowCount(index);
        for (int i = 0; i < rows; ++i)
            walk(m_model->index(i, 0, index));
    };
    walk(m_model->index(0, 0));
    m_updatingBranchSelection = wasUpdating;
}

void TWOutlineViewController::expandItem(const QModelIndex &index)
{
    // A user's expansion is stored on the branch; changes made while the window updates itself are
    // not.
    if (isUpdating())
        return;
    if (TWMapBranch *b = branchForIndex(index))
        b->setExpandedInOutlineView(true);
}

void TWOutlineViewController::collapseItem(const QModelIndex &index)
{
    if (isUpdating())
        return;
    if (TWMapBranch *b = branchForIndex(index))
        b->setExpandedInOutlineView(false);
}

void TWOutlineViewController::updateToolbar()
{
    // Validates now and drops any pending delayed validation.
    m_toolbarTimer->stop();
    emit validationChanged();
}

// --- notes ---

void TWOutlineViewController::loadNotes()
{
    const QList<TWMapBranch *> selection = selectedBranches();
    // Notes show only for exactly one selected branch; with none or several, the pane is empty and
    // read-only.
    TWMapBranch *branch = selection.size() == 1 ? selection.first() : nullptr;
    // A reload of the same branch interrupts neither typing nor a word
    // selected there for the font or colour panel, while the user is in
    // the document's window.
    if (branch && branch == m_notesBranch.lock().get()) {
        // With the pane unfocused, a change made elsewhere to the same branch's note is still
        // shown.
        if (!m_branchNotesView->hasFocus())
            reloadNotesChangedElsewhere();
        return;
    }
    m_loadingNotes = true;
    // Held weakly, so a deleted branch leaves the pane with nothing to commit.
    m_notesBranch = branch ? branch->weak_from_this() : std::weak_ptr<TWMapBranch>();
    const std::shared_ptr<const AttributedString> notes =
        branch ? branch->primaryAttachedText() : nullptr;
    AttributedStringDocument::setDocumentText(*m_branchNotesView->document(),
                                              notes ? *notes : AttributedString());
    // An empty note has no characters to take a style from: typing into it
    // starts in the notes font, not in the style of the note shown before.
    if (!notes || notes->isEmpty()) {
        // By its name, as text typed or pasted there is stored; in the empty
        // block too, which a click or a paste takes its format from.
        const QTextCharFormat format = AttributedStringDocument::charFormat(
            {{NSFontAttributeName, QVariant::fromValue(TWPreferences::branchNotesFont())}});
        QTextCursor(m_branchNotesView->document()).setBlockCharFormat(format);
        m_branchNotesView->setCurrentCharFormat(format);
    }
    // Read-only with no branch, so typing has nowhere to go.
    m_branchNotesView->setReadOnly(!branch);
    m_loadingNotes = false;
}

void TWOutlineViewController::reloadNotesChangedElsewhere()
{
    const std::shared_ptr<TWMapBranch> branch = m_notesBranch.lock();
    // Skipped while loading, and when the pane already matches the stored note, so text just
    // committed by typing does not reload and move the caret.
    if (!branch || m_loadingNotes)
        return;
    const std::shared_ptr<const AttributedString> notes = branch->primaryAttachedText();
    const AttributedString stored = notes ? *notes : AttributedString();
    if (stored == AttributedStringDocument::attributedString(*m_branchNotesView->document()))
        return;
    // The caret stays where it was, as far as the new text reaches.
    const QTextCursor before = m_branchNotesView->textCursor();
    m_loadingNotes = true;
    AttributedStringDocument::setDocumentText(*m_branchNotesView->document(), stored);
    QTextCursor cursor(m_branchNotesView->document());
    // characterCount includes the final paragraph separator, so end is the last caret position;
    // for a 5-character note end is 5, and an old caret at 9 moves to 5.
    const int end = m_branchNotesView->document()->characterCount() - 1;
    cursor.setPosition(std::clamp(before.anchor(), 0, end));
    cursor.setPosition(std::clamp(before.position(), 0, end), QTextCursor::KeepAnchor);
    m_branchNotesView->setTextCursor(cursor);
    m_loadingNotes = false;
}

void TWOutlineViewController::commitNotes()
{
    const std::shared_ptr<TWMapBranch> branch = m_notesBranch.lock();
    // Needs a branch still in a map. Unchanged text writes nothing, so an edit that leaves the
    // note as stored adds no undo step.
    if (!branch || !branch->map())
        return;
    const AttributedString text =
        AttributedStringDocument::attributedString(*m_branchNotesView->document());
    const std::shared_ptr<const AttributedString> old = branch->primaryAttachedText();
    if ((old ? *old : AttributedString()) == text)
        return;
    // Through the note editor's own path: a note made or removed refits the
    // branch to its text and indicators.
    TWBranchOutline::noteTextDidChange(*branch, text);
    // Names the step in the undo manager the note editor used, which may differ from the
    // document's.
    UndoManager::setActionName(TWBranchOutline::undoManagerForNoteEditor(*branch),
                               TWLocalizedString("DadoZiz", QStringLiteral("Text Editing")));
}

void TWOutlineViewController::undoOrRedoFromNotes(bool redo)
{
    UndoManager *undo = undoManager();
    if (!undo)
        return;
    // The pane's text is committed and the group closed first, so the last typing forms its own
    // step and is what Undo takes back.
    commitNotes();
    undo->closeEventGroup();
    if (redo ? undo->canRedo() : undo->canUndo())
        redo ? undo->redo() : undo->undo();
}

void TWOutlineViewController::afterTurn(std::function<void()> work)
{
    // Runs on the next event-loop turn, after the current event is handled.
    QTimer::singleShot(0, this, [work = std::move(work)] {
        // The reload the edit queued comes first, or it would end the
        // editing begun here.
        NotificationQueue::defaultQueue().flush();
        work();
    });
}

TWOutlineTextView *TWOutlineViewController::editorView() const
{
    return m_editorView;
}

void TWOutlineViewController::setEditorView(TWOutlineTextView *editor)
{
    // The delegate sets this each time it makes an editor; finishEditing falls back to it when the
    // focus is elsewhere.
    m_editorView = editor;
}
