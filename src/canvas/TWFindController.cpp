/*
 * Finds a search string, or misspelled words, in the labels, linked text areas and notes of map
 * branches, lists the hits in a two-column table model, and shows each hit by bringing its map
 * forward and selecting its range in a text view. One controller is reached through shared(); the
 * document hosts it searches come from the active document provider. Find results are collected
 * again when the find string or the case or scope preference changes. A zero-interval timer also
 * refreshes them after map-tab updates or a document closing, and that refresh reuses the hits of
 * maps whose name and root label are unchanged. Replace edits through the view and then shifts the
 * later hits of the same text, while Replace All rewrites the model texts directly once the user
 * confirms. Spelling keeps a current and a next misspelled word, checks only the current map, and
 * starts again when that map changes.
 */
#include "canvas/TWFindController.h"

#include "canvas/SpellableTextView.h"
#include "canvas/TWCanvasHost.h"
#include "canvas/TWFindPanel.h"
#include "canvas/TWFindSearch.h"
#include "canvas/TWGraphicView.h"
#include "graphics/TWTextArea.h"
#include "interface/OwnedWindow.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/Alerts.h"
#include "platform/SpellChecker.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "support/TWPreferences.h"

#include <QDebug>
#include <QEvent>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

namespace {

using Range = TWFindResult::Range;

// Looked up in this order by shared(); the two guarded pointers become null when their controller
// is destroyed, so shared() then falls through to the next choice.
QPointer<TWFindController> g_installed;
QPointer<TWFindController> g_application;
TWFindController *g_program = nullptr;
// Empty until setActiveDocumentProvider is called; activeDocument() then returns null, and every
// search finds nothing.
TWFindController::DocumentProvider g_documentProvider;

QString dadoZiz(const char *key)
{
    return TWLocalizedString(StringTable::DadoZiz, QString::fromLatin1(key));
}

// The text a view shows, counted as the model counts it.
QString viewText(QTextEdit *view)
{
    // A SpellableTextView reports its attributed string, so offsets agree with the model's ranges;
    // any other view falls back to its plain text.
    if (auto *editor = qobject_cast<SpellableTextView *>(view))
        return editor->attributedString().string();
    return view->toPlainText();
}

void selectInView(QTextEdit *view, Range range)
{
    // Other views get a cursor anchored at the start and moved to the end with KeepAnchor, so a
    // range {4, 3} selects characters 4 to 6.
    if (auto *editor = qobject_cast<SpellableTextView *>(view)) {
        editor->setSelectedRange(range);
    } else {
        QTextCursor cursor(view->document());
        cursor.setPosition(int(range.location));
        cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
        view->setTextCursor(cursor);
    }
    view->ensureCursorVisible();
}

// Replaces the range as typing would, so that the view's owner takes the
// change the way it takes any edit.
void replaceInView(QTextEdit *view, Range range, const QString &with)
{
    selectInView(view, range);
    QTextCursor probe(view->document());
    // charFormat gives the format of the character before the cursor, so for a non-empty range {4,
    // 3} the probe at 5 takes the format of character 4, the first one replaced; an empty range
    // takes the format just before it.
    probe.setPosition(int(range.location) + (range.length > 0 ? 1 : 0));
    const QTextCharFormat format = probe.charFormat();
    QTextCursor cursor = view->textCursor();
    // One edit block makes the insertion a single undoable step in the view's document.
    cursor.beginEditBlock();
    cursor.insertText(with, format);
    cursor.endEditBlock();
    // After insertText the cursor sits at the end of the new text with no selection; setting it
    // back keeps the view's cursor in step.
    view->setTextCursor(cursor);
}

} // namespace

// --- the results table ---

int TWFindResultsModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invisible root has rows, one per result.
    return parent.isValid() ? 0 : int(m_results->size());
}

int TWFindResultsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant TWFindResultsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_results->size())
        return {};
    const TWFindResult &result = m_results->at(index.row());
    // The description column gives display text only; the text column gives the plain preview for
    // display and tooltip, and the attributed preview under PreviewRole.
    if (index.column() == DescriptionColumn) {
        if (role == Qt::DisplayRole)
            return result.representedObjectDescription();
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return result.previewString().string();
    if (role == PreviewRole)
        return QVariant::fromValue(result.previewString());
    return {};
}

QVariant TWFindResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Every section other than the description column is titled as the text column.
    return section == DescriptionColumn ? dadoZiz("Found In") : dadoZiz("Text");
}

void TWFindResultsModel::rowChanged(int row)
{
    // Spans both columns, so a row marked replaced is redrawn in full.
    emit dataChanged(index(row, 0), index(row, 1));
}

// --- the controller ---

TWFindController::TWFindController(QObject *parent)
    : QObject(parent), m_model(new TWFindResultsModel(&m_results, this)),
      m_selection(new QItemSelectionModel(m_model, this))
{
    // The tag keeps the words this controller ignores apart from other spell documents; the
    // destructor closes it.
    m_spellTag = SpellChecker::shared().uniqueSpellDocumentTag();
    // Either preference changing starts a collection from scratch, with no reuse.
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key == QLatin1String(TWPreferences::FindIgnoreCaseKey) ||
            key == QLatin1String(TWPreferences::FindScopeKey))
            updateResults();
    });
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Once the pass is over: the new current map is in place by then, and a
    // closing document has left the list.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(0);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        refreshResults();
        followCurrentMap();
    });
    // Both notifications only restart the timer, so several in one event pass lead to a single
    // refresh.
    for (const QString &name :
         {TWMapsDoc::UpdateMapTabsNotification, QStringLiteral("TWDocumentWillClose")})
        m_observers.push_back(center.observe(
            name, nullptr, [this](const Notification &) { m_refreshTimer.start(); }));
    // Selection changes move the canvas only while m_showSelection is set, which selectRow does
    // just for the length of its own select call.
    connect(m_selection, &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_showSelection)
            updateSelection();
    });
}

TWFindController::~TWFindController()
{
    SpellChecker::shared().closeSpellDocumentWithTag(m_spellTag);
    // The panels were handed to ownByProgram and are deleted here; a guarded pointer already
    // cleared yields null, which delete ignores.
    delete m_findPanel.data();
    delete m_spellingPanel.data();
}

TWFindController &TWFindController::shared()
{
    // An installed controller wins over the application's, and either wins over the one made here
    // on demand.
    if (g_installed)
        return *g_installed;
    if (g_application)
        return *g_application;
    // Without an application object of the program: kept to the end of the
    // run, with its panels.
    if (!g_program)
        g_program = new TWFindController;
    return *g_program;
}

void TWFindController::setShared(TWFindController *controller)
{
    g_installed = controller;
}

void TWFindController::setApplicationController(TWFindController *controller)
{
    g_application = controller;
}

void TWFindController::setActiveDocumentProvider(DocumentProvider provider)
{
    g_documentProvider = std::move(provider);
}

TWCanvasHost *TWFindController::activeDocument()
{
    // Asked on each use, so the front document can change between calls.
    return g_documentProvider ? g_documentProvider() : nullptr;
}

// --- the panel ---

TWFindPanel *TWFindController::findPanel() const
{
    return m_findPanel;
}

TWSpellingPanel *TWFindController::spellingPanel() const
{
    return m_spellingPanel;
}

void TWFindController::showFindPanel()
{
    // Made once and reused; later calls only show, raise and focus it.
    if (!m_findPanel) {
        m_findPanel = new TWFindPanel(this);
        ownByProgram(m_findPanel);
    }
    m_findPanel->show();
    m_findPanel->raise();
    m_findPanel->activateWindow();
    m_findPanel->focusFindField();
}

void TWFindController::performFindPanelAction(int tag)
{
    // Tags 1 to 6 pick show, next, previous, replace all, replace and replace-and-find; any other
    // tag does nothing.
    switch (tag) {
    case 1:
        showFindPanel();
        break;
    case 2:
        next();
        break;
    case 3:
        previous();
        break;
    case 4:
        replaceAll();
        break;
    case 5:
        replace();
        break;
    case 6:
        replaceAndFind();
        break;
    default:
        break;
    }
}

void TWFindController::setFindString(const QString &string)
{
    // A new string always collects from scratch.
    m_findString = string;
    updateResults();
}

// --- collecting ---

Qt::CaseSensitivity TWFindController::caseSensitivity() const
{
    // The preference set means case is ignored.
    return UserDefaults::standard().boolForKey(QLatin1String(TWPreferences::FindIgnoreCaseKey))
               ? Qt::CaseInsensitive
               : Qt::CaseSensitive;
}

// The current map always comes first; scopes 2 and 3 add the document's other maps, and scope 3
// adds the maps of every other open document. For example, with scope 3, document A holding a1
// (current) and a2, and document B holding b1, the list is [a1, a2, b1]; any other scope gives
// [a1].
QList<std::shared_ptr<TWMap>> TWFindController::mapsWithScope(int scope) const
{
    QList<std::shared_ptr<TWMap>> maps;
    TWCanvasHost *active = activeDocument();
    TWMapsDoc *document = active ? active->mapsDocument() : nullptr;
    // With no active document or no current map, the list is empty.
    if (!document || !document->currentMap())
        return maps;
    const std::shared_ptr<TWMap> current = document->currentMap();
    maps.append(current);
    if (scope != 2 && scope != 3)
        return maps;
    for (const std::shared_ptr<TWMap> &map : document->maps())
        if (map != current)
            maps.append(map);
    if (scope != 3)
        return maps;
    for (TWCanvasHost *other : active->openDocuments()) {
        TWMapsDoc *otherDocument = other ? other->mapsDocument() : nullptr;
        // Null hosts are skipped, and so is the active document when openDocuments lists it again.
        if (!otherDocument || otherDocument == document)
            continue;
        for (const std::shared_ptr<TWMap> &map : otherDocument->maps())
            maps.append(map);
    }
    return maps;
}

void TWFindController::collectText(const std::shared_ptr<TWTextArea> &area, TWMapBranch &branch,
                                   QList<TWFindResult> &into, bool spelling) const
{
    const QString &text = area->text().string();
    // Spelling checks against this controller's spell tag; a find matches with the case read at
    // the start of the collection.
    const QList<Range> ranges =
        spelling ? TWFind::rangesOfMisspelledWords(text, SpellChecker::shared(), m_spellTag)
                 : TWFind::rangesOfString(text, m_findString, m_collectCase);
    for (const Range &range : ranges)
        into.append(TWFindResult::inTextArea(area, range, branch));
}

void TWFindController::collect(TWMapBranch &branch, QList<TWFindResult> &into, bool spelling) const
{
    // Iterative, so that a deep map cannot exhaust the stack.
    std::vector<TWMapBranch *> pending{&branch};
    // The stack pops last-in first; children are pushed in reverse, so the first child comes next,
    // and hits come in the same pre-order a recursive walk would give.
    while (!pending.empty()) {
        TWMapBranch *b = pending.back();
        pending.pop_back();
        // Within a branch, hits come in this order: its label, then its linked text areas, then
        // its notes.
        if (const std::shared_ptr<TWTextArea> &label = b->enclosedTextArea())
            collectText(label, *b, into, spelling);
        for (const std::shared_ptr<TWGraphic> &graphic : b->linkedGraphics())
            if (auto area = std::dynamic_pointer_cast<TWTextArea>(graphic))
                collectText(area, *b, into, spelling);
        if (const std::shared_ptr<const AttributedString> notes = b->primaryAttachedText()) {
            const QList<Range> ranges =
                spelling ? TWFind::rangesOfMisspelledWords(notes->string(), SpellChecker::shared(),
                                                           m_spellTag)
                         : TWFind::rangesOfString(notes->string(), m_findString, m_collectCase);
            if (!ranges.isEmpty()) {
                // shared_from_this needs the branch to be owned by a shared_ptr, which the notes
                // result keeps.
                const std::shared_ptr<TWMapBranch> self = b->shared_from_this();
                for (const Range &range : ranges)
                    into.append(TWFindResult::inNotes(self, range));
            }
        }
        const auto &children = b->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back(it->get());
    }
}

std::optional<QList<TWFindResult>> TWFindController::updatedFindResults() const
{
    // A null string means nothing has been searched for yet: nullopt, as distinct from an empty
    // list of results.
    if (m_findString.isNull())
        return std::nullopt;
    QList<TWFindResult> results;
    // Read once: looking the preference up per text would cost more than
    // the search.
    m_collectCase = caseSensitivity();
    const int scope =
        int(UserDefaults::standard().integerForKey(QLatin1String(TWPreferences::FindScopeKey)));
    // Maps without a root are skipped.
    for (const std::shared_ptr<TWMap> &map : mapsWithScope(scope))
        if (map->root())
            collect(*map->root(), results, false);
    return results;
}

std::optional<QList<TWFindResult>> TWFindController::updatedSpellResults() const
{
    // Scope 1 yields the current map alone, so spelling never looks beyond it.
    const QList<std::shared_ptr<TWMap>> maps = mapsWithScope(1);
    if (maps.isEmpty())
        return std::nullopt;
    QList<TWFindResult> results;
    if (maps.first()->root())
        collect(*maps.first()->root(), results, true);
    return results;
}

// --- the list and its selection ---

int TWFindController::selectionIndex() const
{
    // The smallest selected row, or -1 when nothing is selected.
    const QModelIndexList rows = m_selection->selectedRows();
    int first = -1;
    for (const QModelIndex &index : rows)
        if (first < 0 || index.row() < first)
            first = index.row();
    return first;
}

void TWFindController::selectRow(int row, bool show)
{
    // The flag is restored afterwards, so a call nested inside another keeps the outer caller's
    // choice.
    const bool wasShowing = m_showSelection;
    m_showSelection = show;
    // A row out of range clears the selection; otherwise the whole row becomes the only selection
    // and the current index.
    if (row < 0 || row >= m_results.size())
        m_selection->clearSelection();
    else
        m_selection->select(m_model->index(row, 0), QItemSelectionModel::ClearAndSelect |
                                                        QItemSelectionModel::Rows |
                                                        QItemSelectionModel::Current);
    m_showSelection = wasShowing;
}

void TWFindController::setSelectionIndex(int row)
{
    // selectRow emits nothing when the selection is unchanged, so the same row is shown again
    // explicitly.
    const int before = selectionIndex();
    selectRow(row, true);
    // Choosing the row already chosen shows it again.
    if (before == row)
        updateSelection();
}

void TWFindController::setResults(QList<TWFindResult> results)
{
    // The match relies on TWFindResult equality to find the old selected hit in the new list.
    int selected = selectionIndex();
    // Another document coming forward puts its hits first: the one shown
    // stays the selected one.
    if (selected >= 0 && selected < m_results.size())
        if (const qsizetype at = results.indexOf(m_results.at(selected)); at >= 0)
            selected = int(at);
    // The reset makes attached views drop every old row before the new list is read.
    m_model->beginReset();
    m_results = std::move(results);
    m_model->endReset();
    // Refreshing the list leaves the canvas where the user put it.
    if (!m_results.isEmpty())
        selectRow(selected >= 0 && selected < m_results.size() ? selected : 0, false);
    emit findResultsChanged();
}

void TWFindController::updateResults()
{
    // Searches every map again.
    collectInScope(false);
}

void TWFindController::refreshResults()
{
    // May reuse the hits of unchanged maps; the refresh timer uses this path.
    collectInScope(true);
}

void TWFindController::collectInScope(bool reuse)
{
    if (m_findString.isNull())
        return;
    m_collectCase = caseSensitivity();
    // Reuse holds only for the same string and case as the last collection.
    if (m_findString != m_searchedFor || m_collectCase != m_searchedCase)
        reuse = false;
    const int scope =
        int(UserDefaults::standard().integerForKey(QLatin1String(TWPreferences::FindScopeKey)));
    QList<std::shared_ptr<TWMap>> maps = mapsWithScope(scope);
    // Walking the hits brings each one's map forward: were the list then
    // ordered front to back, the next hit would lead back to the map just
    // left, and the walk would never go beyond two maps.
    if (reuse)
        keepListedOrder(maps);
    // Kept as weak pointers, so the next refresh can tell whether these maps still exist.
    m_listedMaps.assign(maps.begin(), maps.end());
    // Rebuilt on every collection, so maps no longer in scope drop out of the cache.
    QHash<const TWMap *, SearchedMap> searched;
    QList<TWFindResult> results;
    for (const std::shared_ptr<TWMap> &map : std::as_const(maps)) {
        if (!map->root())
            continue;
        // A root edited changes the tab and tells of it; other edits are
        // seen by the next search for the string.
        const std::shared_ptr<TWTextArea> &label = map->root()->enclosedTextArea();
        // The key is the map name, a newline, then the root label's text; renaming the map or
        // editing the root changes it and forces a new search of that map.
        const QString tabText = map->mapName() + u'\n' + (label ? label->text().string() : QString());
        auto kept = reuse ? m_searched.find(map.get()) : m_searched.end();
        // Locking the weak pointer also rules out a new map that happens to reuse a cached map's
        // address.
        if (kept == m_searched.end() || kept->map.lock() != map || kept->tabText != tabText) {
            SearchedMap fresh{map, tabText, {}};
            collect(*map->root(), fresh.results, false);
            // Counts the maps actually searched, not those taken from the cache.
            ++m_mapsSearched;
            results += fresh.results;
            searched.insert(map.get(), std::move(fresh));
        } else {
            results += kept->results;
            // Moving the entry out is harmless: m_searched is replaced just below.
            searched.insert(map.get(), std::move(*kept));
        }
    }
    m_searched = std::move(searched);
    // Recorded so the next refresh can tell whether reuse is still allowed.
    m_searchedFor = m_findString;
    m_searchedCase = m_collectCase;
    setResults(std::move(results));
}

bool TWFindController::keepListedOrder(QList<std::shared_ptr<TWMap>> &maps) const
{
    // The old order is kept only if the map last shown is now first and the count matches; every
    // listed map must still exist and be in the new list. Otherwise maps is left as collected. For
    // example, listed [a1, a2, a3] with the walk now on a2 gives [a2, a1, a3]; it is put back to
    // [a1, a2, a3], so next leads on to a3.
    const std::shared_ptr<TWMap> shown = m_shownMap.lock();
    if (!shown || maps.isEmpty() || maps.first() != shown ||
        qsizetype(m_listedMaps.size()) != maps.size())
        return false;
    QList<std::shared_ptr<TWMap>> listed;
    for (const std::weak_ptr<TWMap> &weak : m_listedMaps) {
        std::shared_ptr<TWMap> map = weak.lock();
        if (!map || !maps.contains(map))
            return false;
        listed.append(std::move(map));
    }
    maps = std::move(listed);
    return true;
}

void TWFindController::updateSelection()
{
    // Shown without taking the keyboard, so focus stays on the list or panel.
    const int row = selectionIndex();
    if (row >= 0)
        selectAndDisplay(m_results.at(row), false);
}

void TWFindController::next()
{
    // Next wraps around: from the last row, or from no selection, it goes to row 0.
    if (m_results.isEmpty())
        return;
    const int row = selectionIndex();
    setSelectionIndex(row < 0 || row >= m_results.size() - 1 ? 0 : row + 1);
}

void TWFindController::previous()
{
    if (m_results.isEmpty())
        return;
    // Previous wraps the other way: with 3 results, row 0 or no selection goes to row 2.
    const int row = selectionIndex();
    setSelectionIndex(row <= 0 ? int(m_results.size()) - 1 : row - 1);
}

// --- showing ---

TWCanvasHost *TWFindController::hostOfMap(const TWMap *map) const
{
    // Looks at the active document first, then the open documents, matching them by maps document;
    // null when none holds the map.
    TWCanvasHost *active = activeDocument();
    if (!map || !active)
        return nullptr;
    if (active->mapsDocument() == map->document())
        return active;
    for (TWCanvasHost *host : active->openDocuments())
        if (host && host->mapsDocument() == map->document())
            return host;
    return nullptr;
}

void TWFindController::displayMap(TWMap *map, bool makeKey)
{
    // Remembered even when the map is already current, because keepListedOrder compares against
    // it.
    if (map)
        m_shownMap = map->shared_from_this();
    TWCanvasHost *active = activeDocument();
    // A map already current in the active document needs no window or tab change.
    if (!map ||
        (active && active->mapsDocument() && active->mapsDocument()->currentMap().get() == map))
        return;
    TWCanvasHost *host = hostOfMap(map);
    if (!host)
        return;
    // The window comes forward first, then its document switches to the map if it is not already
    // current.
    host->orderFront(makeKey);
    if (TWMapsDoc *document = host->mapsDocument()) {
        const int index = document->indexOfMap(map);
        if (index >= 0 && document->currentMap().get() != map)
            document->setCurrentMapNumber(index);
    }
}

QTextEdit *TWFindController::representedObjectTextView(const TWFindResult &result,
                                                       bool makeKey)
{
    const std::shared_ptr<TWMapBranch> branch = result.branch();
    TWMap *map = branch ? branch->map() : nullptr;
    TWCanvasHost *host = hostOfMap(map);
    if (!host)
        return nullptr;
    // Clears the map's old selection so that only the hit's graphic ends up selected.
    map->removeAllSelectedGraphics();
    displayMap(map, makeKey);
    // For a notes hit the branch's main graphic is selected, and the host's notes view is
    // returned.
    if (result.kind() == TWFindResult::Kind::BranchNotes) {
        if (branch->mainGraphic())
            branch->mainGraphic()->tryToSelect();
        return host->showNotesOnly(makeKey);
    }
    const std::shared_ptr<TWTextArea> area = result.textArea();
    if (!area)
        return nullptr;
    area->tryToSelect();
    // The area is put into editing; the canvas's editor view is returned only when that canvas is
    // editing exactly this area.
    area->setIsEditing(true);
    TWGraphicView *canvas = host->graphicView();
    if (canvas && canvas->editingTextArea() == area.get())
        return canvas->editorView();
    return nullptr;
}

QTextEdit *TWFindController::selectAndDisplay(const TWFindResult &result, bool makeKey)
{
    QTextEdit *view = representedObjectTextView(result, makeKey);
    // Returns null, after a warning, when no view can be found or the range lies outside its text;
    // for example {10, 5} against a 12-character text fails because it ends at 15.
    if (!view) {
        qWarning("Error in selecting required node for find");
        return nullptr;
    }
    const Range range = result.range();
    if (range.location < 0 || range.end() > viewText(view).size()) {
        qWarning("Text view does not contain range for find");
        return nullptr;
    }
    selectInView(view, range);
    // With makeKey the view's window takes the keyboard; without it the visible panels are raised
    // over it.
    if (makeKey) {
        view->window()->raise();
        view->window()->activateWindow();
        view->setFocus(Qt::OtherFocusReason);
    } else {
        // The panel the user is answering stays above the text it shows.
        for (QWidget *panel : {static_cast<QWidget *>(m_findPanel),
                               static_cast<QWidget *>(m_spellingPanel)})
            if (panel && panel->isVisible())
                panel->raise();
    }
    return view;
}

// --- replacing ---

bool TWFindController::matchesFindString(const QString &text, Range range) const
{
    // Uses the case preference as it stands now, not the case the list was collected with.
    return TWFind::matchesString(text, range, m_findString, caseSensitivity());
}

void TWFindController::shiftResultsAfter(const TWFindResult &replaced, qsizetype delta)
{
    // Only unreplaced hits in the same text that start after the replaced one move. For example,
    // replacing "cat" at 4 with "tiger" gives delta +2: a hit at 10 moves to 12, and one at 0
    // stays.
    for (int row = 0; row < m_results.size(); ++row) {
        TWFindResult &other = m_results[row];
        if (other.representedObject() != replaced.representedObject() || other.isReplaced() ||
            other.range().location <= replaced.range().location)
            continue;
        Range range = other.range();
        range.location += delta;
        other.setRange(range);
    }
}

bool TWFindController::replace()
{
    // Acts on the first selected row; with none selected nothing happens.
    const int row = selectionIndex();
    if (row < 0)
        return false;
    const TWFindResult result = m_results.at(row);
    // Any text the canvas still holds is committed first, so the model check below sees what the
    // user typed.
    commitEdit(result);
    const std::optional<AttributedString> model = result.text();
    // A list made before later edits may point at other text now.
    if (result.isReplaced() || !model || !matchesFindString(model->string(), result.range())) {
        // A stale hit causes the list to be rebuilt and a beep.
        updateResults();
        Alerts::current().beep();
        return false;
    }
    // The view is checked too: it must show the same text at the same range.
    QTextEdit *view = selectAndDisplay(result, false);
    if (!view || !matchesFindString(viewText(view), result.range())) {
        Alerts::current().beep();
        return false;
    }
    // Going through the view lets its owner record the change as any edit, undo included.
    replaceInView(view, result.range(), m_replaceString);
    // Committed again so the model holds the new text before later hits are shifted and searched.
    commitEdit(result);
    // result is a copy taken before the replacement, so the shift starts from the old location.
    shiftResultsAfter(result, m_replaceString.size() - result.range().length);
    // A replaced hit is skipped by later shifts, and replacing it again beeps.
    m_results[row].markReplaced();
    // The hits kept per map no longer say where the texts stand.
    m_searched.clear();
    m_model->rowChanged(row);
    return true;
}

void TWFindController::commitEdit(const TWFindResult &result)
{
    // The canvas may hold a typed text back for a moment; the next search
    // must see it in the model.
    if (result.kind() == TWFindResult::Kind::BranchNotes)
        return;
    const std::shared_ptr<TWMapBranch> branch = result.branch();
    TWCanvasHost *host = hostOfMap(branch ? branch->map() : nullptr);
    // Notes hits have no pending canvas text to commit.
    if (TWGraphicView *canvas = host ? host->graphicView() : nullptr)
        canvas->commitPendingText();
}

void TWFindController::replaceAndFind()
{
    // next() runs whatever replace() returned, so a refused replacement still moves on to the next
    // hit.
    replace();
    next();
}

bool TWFindController::replaceAll()
{
    // With case ignored, a replacement that differs only in case would be
    // found again: nothing is replaced.
    if (m_findString.isEmpty() || m_findString.compare(m_replaceString, caseSensitivity()) == 0)
        return false;
    // An editor left open on a text changed under it would write its old
    // text back with the next keystroke, in whichever document it is.
    if (TWCanvasHost *active = activeDocument()) {
        // The active document is added when its own list of open documents leaves it out.
        QList<TWCanvasHost *> hosts = active->openDocuments();
        if (!hosts.contains(active))
            hosts.prepend(active);
        for (TWCanvasHost *host : hosts)
            if (TWGraphicView *canvas = host ? host->graphicView() : nullptr)
                canvas->endEditingTextArea();
    }
    // Collected fresh, after every editor has ended, instead of reusing the listed hits.
    std::optional<QList<TWFindResult>> results = updatedFindResults();
    if (!results || results->isEmpty())
        return false;

    // %i becomes the count; then the first %@ becomes the find string and the next one the
    // replacement, filled in that order.
    QString message = dadoZiz("Do you really want to replace %i occurances of \"%@\" with \"%@\"?");
    message.replace(QLatin1String("%i"), QString::number(results->size()));
    for (const QString &part : {m_findString, m_replaceString}) {
        const qsizetype at = message.indexOf(QLatin1String("%@"));
        if (at >= 0)
            message.replace(at, 2, part);
    }
    const int answer = Alerts::current().runAlertPanel(
        dadoZiz("Replace"), message,
        {dadoZiz("Replace"), TWLocalizedString(StringTable::General, QStringLiteral("Cancel"))}, 1);
    // Answer 0 is the Replace button; anything else cancels.
    if (answer != 0)
        return false;

    // The hits of one text are next to each other in the list: each text is
    // set once, its later hits moved by what the earlier ones changed.
    QList<UndoManager *> undoManagers;
    // Groups consecutive hits of one text. In "a cat and a cat" with hits {2, 3} and {12, 3},
    // replacing with "tiger" rewrites the first at 2, which makes delta +2, so the second is
    // rewritten at 14.
    for (qsizetype i = 0; i < results->size();) {
        const TWFindResult &first = results->at(i);
        qsizetype end = i;
        while (end < results->size() &&
               results->at(end).representedObject() == first.representedObject())
            ++end;
        // A text that cannot be read is skipped with its whole group.
        std::optional<AttributedString> text = first.text();
        // A label takes the size of its new text as a typed one does: it
        // grows as its editor would, or keeps a width it was given.
        const std::shared_ptr<TWTextArea> label =
            first.kind() == TWFindResult::Kind::Label ? first.textArea() : nullptr;
        // Decided before the text is set, from the label as it was being shown.
        const bool grows = label && label->branch() &&
                           TWGraphicView::editorWidthFor(*label).resizable;
        if (text) {
            qsizetype delta = 0;
            for (qsizetype k = i; k < end; ++k) {
                const Range found = results->at(k).range();
                text->replaceCharactersInRange({found.location + delta, found.length},
                                               m_replaceString);
                delta += m_replaceString.size() - found.length;
            }
            // Each text is set once, with every hit in it already replaced.
            first.setText(*text);
            const std::shared_ptr<TWMapBranch> branch = first.branch();
            // Only labels are resized, to fit their new text.
            if (branch && label)
                branch->makeNaturalSizeHonoringTextWidth(!grows, true);
            TWMap *map = branch ? branch->map() : nullptr;
            TWMapsDoc *document = map ? map->document() : nullptr;
            // Each distinct undo manager is collected once, so each names its action only once.
            if (document && document->undoManager() &&
                !undoManagers.contains(document->undoManager()))
                undoManagers.append(document->undoManager());
        }
        i = end;
    }
    for (UndoManager *undo : undoManagers)
        undo->setActionName(dadoZiz("Replace All"));
    // The list is rebuilt from the changed texts.
    updateResults();
    return true;
}

// --- spelling ---

void TWFindController::ensureSpellingPanel()
{
    // Made once, on first use.
    if (!m_spellingPanel) {
        m_spellingPanel = new TWSpellingPanel(this);
        ownByProgram(m_spellingPanel);
    }
}

void TWFindController::updateSpellingPanelWithMisspelledWord(const QString &word)
{
    // Kept so that changeSpelling can check that the view still shows this word.
    m_misspelledWord = word;
    if (m_spellingPanel)
        m_spellingPanel->setMisspelledWord(word);
    emit misspelledWordChanged(word);
}

void TWFindController::checkSpelling()
{
    const std::optional<QList<TWFindResult>> results = updatedSpellResults();
    // No words left: the current and next words and the view are dropped, and the panel shows an
    // empty word.
    if (!results || results->isEmpty()) {
        m_currentSpelling.reset();
        m_nextSpelling.reset();
        m_spellingView.clear();
        updateSpellingPanelWithMisspelledWord(QString(""));
        return;
    }
    qsizetype index = 0;
    // Resumes at the word that was next, if it is still misspelled; otherwise starts at the first.
    // With [w0, w1, w2] and w2 next, the current word becomes w2 and the next wraps to w0; a
    // single word leaves no next.
    if (m_nextSpelling) {
        const qsizetype found = results->indexOf(*m_nextSpelling);
        if (found >= 0)
            index = found;
    }
    m_currentSpelling = results->at(index);
    if (index + 1 < results->size())
        m_nextSpelling = results->at(index + 1);
    else if (index != 0)
        m_nextSpelling = results->first();
    else
        m_nextSpelling.reset();
    // While its panel is shown the user answers the panel: the word is shown
    // below it, and the keyboard stays with it. Without it (Check Spelling)
    // the user goes on typing in the text.
    const bool answering = m_spellingPanel && m_spellingPanel->isVisible();
    // The keyboard goes to the text only when the panel is not being answered.
    m_spellingView = selectAndDisplay(*m_currentSpelling, !answering);
    updateSpellingPanelWithMisspelledWord(m_currentSpelling->foundString());
    if (m_spellingView && answering)
        m_spellingPanel->raise();
}

void TWFindController::followCurrentMap()
{
    // With no current word there is nothing to follow.
    if (!m_currentSpelling)
        return;
    const std::shared_ptr<TWMapBranch> branch = m_currentSpelling->branch();
    TWCanvasHost *active = activeDocument();
    const TWMapsDoc *front = active ? active->mapsDocument() : nullptr;
    // The current word's map is still the front document's current map, so nothing changes.
    if (branch && branch->map() && front && branch->map() == front->currentMap().get())
        return;
    // On another map the check starts from its first word.
    m_nextSpelling.reset();
    if (front && m_spellingPanel && m_spellingPanel->isVisible()) {
        checkSpelling();
        return;
    }
    // Its document went: nothing of it is offered or changed.
    m_currentSpelling.reset();
    m_spellingView.clear();
    updateSpellingPanelWithMisspelledWord(QString(""));
}

void TWFindController::showGuessPanel()
{
    ensureSpellingPanel();
    m_spellingPanel->show();
    m_spellingPanel->raise();
    checkSpelling();
}

void TWFindController::ignoreSpelling(const QString &word)
{
    // An empty word is not passed on to the spell checker.
    if (!word.isEmpty())
        SpellChecker::shared().ignoreWord(word, m_spellTag);
}

void TWFindController::changeSpelling(const QString &word)
{
    QTextEdit *view = m_spellingView;
    // With no current word or no view to change it in, the change only beeps.
    if (!m_currentSpelling || !view) {
        Alerts::current().beep();
        return;
    }
    const Range range = m_currentSpelling->range();
    const QString text = viewText(view);
    // The view must still show the misspelled word at that range, or nothing is changed.
    if (range.end() > text.size() || text.mid(range.location, range.length) != m_misspelledWord) {
        Alerts::current().beep();
        return;
    }
    replaceInView(view, range, word);
    // Commits the canvas text so the next check reads the changed model.
    commitEdit(*m_currentSpelling);
    // The next word of the same text moved with the change.
    if (m_nextSpelling &&
        m_nextSpelling->representedObject() == m_currentSpelling->representedObject() &&
        m_nextSpelling->range().location > range.location) {
        Range moved = m_nextSpelling->range();
        // Moves by the change in length: replacing a 4-character word with a 6-character one moves
        // a later word at 20 to 22.
        moved.location += word.size() - range.length;
        m_nextSpelling->setRange(moved);
    }
    // Checks again, starting at the adjusted next word.
    checkSpelling();
}
