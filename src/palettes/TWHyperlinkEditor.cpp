/*
 * Edits one hyperlink at a time in a single shared editor. editLink records the link, its
 * document's undo manager and the link's values as shown, then displayEditPanel either runs a
 * chooser (the open panel for local files, the address getter for web links) or shows one of three
 * non-modal panels built by makePanel. Panel fields write into the link as the user types, and
 * commitTyping later turns the difference from the shown values into one undo step, for listed
 * links only. The pending confirmation is always moved out before panels close, so it runs at most
 * once. An ending posted by the link's document finishes the edit as OK would and forgets that
 * document.
 */
#include "palettes/TWHyperlinkEditor.h"

#include "interface/OwnedWindow.h"
#include "interface/TWURLGetter.h"
#include "model/TWHyperlink.h"
#include "model/TWMapsDoc.h"
#include "platform/Alerts.h"
#include "platform/EndEditing.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Localized text for `key` from the DadoZiz string table.
QString dadoZiz(const char *key)
{
    return TWLocalizedString(StringTable::DadoZiz, key);
}
// Keys of the link values this editor reads and writes; the same strings name the panels' field
// widgets.
const QString LinkURL = QStringLiteral("linkURL");
const QString LinkArg = QStringLiteral("linkArg");
const QString LinkArg2 = QStringLiteral("linkArg2");
const QString LinkType = QStringLiteral("linkType");

// The snapshot both compared against m_shownValues and restored on undo; LinkType is included, so
// a kind change undoes together with the typing.
QVariantHash typedValues(const TWHyperlink &link)
{
    QVariantHash values;
    for (const QString &key : {LinkType, LinkURL, LinkArg, LinkArg2})
        values.insert(key, link.valueForKey(key));
    return values;
}

// Puts the values back on undo, and those it replaced on redo.
void registerValues(UndoManager *undo, const std::shared_ptr<TWHyperlink> &link,
                    const QVariantHash &values)
{
    // The closure captures the link by shared_ptr and registers the link's current values as the
    // reverse step before restoring the saved ones, so each undo or redo swaps the two snapshots.
    UndoManager::registerUndo(undo, [undo, link, values] {
        registerValues(undo, link, typedValues(*link));
        for (auto it = values.begin(); it != values.end(); ++it)
            link->setValueForKey(it.value(), it.key());
    });
}
} // namespace

// The QPointer lets a deleted editor be rebuilt on the next call instead of being returned
// dangling.
TWHyperlinkEditor &TWHyperlinkEditor::sharedEditor()
{
    static QPointer<TWHyperlinkEditor> shared;
    if (!shared) {
        shared = new TWHyperlinkEditor;
        shared->setParent(qApp);
        goesWithApplication(shared);
    }
    return *shared;
}

void TWHyperlinkEditor::edit(const std::shared_ptr<TWHyperlink> &link, Completion onOK,
                             TWMapsDoc *document, std::optional<int> kind)
{
    sharedEditor().editLink(link, std::move(onOK), document, kind);
}

// Only the map-file panel gets a Choose button, and only the mail panel gets the multiline body
// for LinkArg2.
TWHyperlinkEditor::TWHyperlinkEditor()
{
    m_thinkwebURLPanel = makePanel(
        QStringLiteral("thinkwebURLPanel"), dadoZiz("Thinkweb Map at an Address"),
        {{LinkURL, dadoZiz("Address:")}, {LinkArg, dadoZiz("Branch to find:")}}, false, false);
    m_thinkwebFilePanel = makePanel(
        QStringLiteral("thinkwebFilePanel"), dadoZiz("Thinkweb File"),
        {{LinkURL, dadoZiz("File:")}, {LinkArg, dadoZiz("Branch to find:")}}, false, true);
    m_emailPanel =
        makePanel(QStringLiteral("emailPanel"), dadoZiz("Mail Message"),
                  {{LinkURL, dadoZiz("To:")}, {LinkArg, dadoZiz("Subject:")}}, true, false);
    m_urlGetter = [](const std::optional<QString> &url) {
        return TWURLGetter::sharedURLGetter().runWithURL(url);
    };
    // A document saved by an ending, closed or quit takes what was typed,
    // as OK would, and its panel goes with it.
    m_observers.push_back(NotificationCenter::defaultCenter().observe(
        EndEditingNotification, nullptr, [this](const Notification &n) {
            // Endings of other documents, or any ending while no document is being edited, are
            // ignored.
            if (!m_document || n.sender != m_document)
                return;
            // The exchange also clears the flag, so editURL, once the modal getter returns, finds
            // it false and leaves the address alone.
            if (std::exchange(m_askingForAddress, false)) {
                // The web-address panel runs modally: its run returns only
                // after the ending, which may have ended it already.
                if (const std::optional<QString> url =
                        TWURLGetter::sharedURLGetter().takeTypedAddress()) {
                    // Does what editURL does on acceptance: stores the address, then runs the
                    // confirmation, which is cleared first so it runs once.
                    m_hyperlink->setValueForKey(*url, LinkURL);
                    if (Completion pending = std::exchange(m_pending, nullptr))
                        pending();
                }
                commitTyping();
            } else if (QDialog *panel = visiblePanel()) {
                ok(panel);
            } else {
                // A chooser for a local file, or no panel at all: only the changes made so far are
                // recorded.
                commitTyping();
            }
            // With the undo manager gone, later commitTyping calls record nothing until the next
            // editLink.
            m_document = nullptr;
            m_documentUndo = nullptr;
        }));
}

// The entries keyed by the panels are cleared first so none outlives its dialog; the panels are
// deleted here because they were created without a Qt parent.
TWHyperlinkEditor::~TWHyperlinkEditor()
{
    m_fields.clear();
    delete m_thinkwebURLPanel;
    delete m_thinkwebFilePanel;
    delete m_emailPanel;
}

// Builds one panel: a form row per (key, label) pair, an optional body editor and an OK button,
// and records the widgets in m_fields so loadFields can fill them by key.
QDialog *TWHyperlinkEditor::makePanel(const QString &name, const QString &title,
                                      const QList<std::pair<QString, QString>> &fields,
                                      bool multiline, bool chooseButton)
{
    auto *panel = new QDialog;
    panel->setObjectName(name);
    panel->setWindowTitle(title);
    panel->setModal(false);
    // Answered while the user goes on in the map: kept above it.
    ownByProgram(panel);
    auto *layout = new QVBoxLayout(panel);
    auto *form = new QFormLayout;
    layout->addLayout(form);
    QList<Field> bound;
    for (const auto &[key, label] : fields) {
        auto *line = new QLineEdit(panel);
        line->setObjectName(key);
        line->setMinimumWidth(280);
        // `key = key` copies the structured binding into the lambda; m_loading stops the writes
        // that setText causes during loadFields.
        connect(line, &QLineEdit::textChanged, this, [this, key = key](const QString &text) {
            if (!m_loading && m_hyperlink)
                m_hyperlink->setValueForKey(text, key);
        });
        if (chooseButton && key == LinkURL) {
            auto *row = new QHBoxLayout;
            row->addWidget(line, 1);
            auto *choose = new QPushButton(dadoZiz("Choose..."), panel);
            choose->setObjectName(QStringLiteral("chooseTWFile"));
            connect(choose, &QPushButton::clicked, this, [this] { chooseTWFile(); });
            row->addWidget(choose);
            form->addRow(label, row);
        } else {
            form->addRow(label, line);
        }
        // Each Field holds one widget, either a line or a body; the other stays null.
        bound.append({key, line, nullptr});
    }
    if (multiline) {
        auto *body = new QPlainTextEdit(panel);
        body->setObjectName(LinkArg2);
        connect(body, &QPlainTextEdit::textChanged, this, [this, body] {
            if (!m_loading && m_hyperlink)
                m_hyperlink->setValueForKey(body->toPlainText(), LinkArg2);
        });
        layout->addWidget(body, 1);
        bound.append({LinkArg2, nullptr, body});
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, panel);
    buttons->button(QDialogButtonBox::Ok)->setText(TWLocalizedString(StringTable::General, "OK"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this, panel] { ok(panel); });
    // Closing a panel any other way drops the confirmation it waited for;
    // what was typed into a link already listed stays.
    connect(panel, &QDialog::rejected, this, [this] {
        m_pending = nullptr;
        commitTyping();
    });
    layout->addWidget(buttons);
    m_fields.insert(panel, bound);
    return panel;
}

// Runs only with m_hyperlink set. Values go through toString, so a key the link lacks shows as
// empty text.
void TWHyperlinkEditor::loadFields(QDialog *panel)
{
    m_loading = true;
    for (const Field &field : m_fields.value(panel)) {
        const QString value = m_hyperlink->valueForKey(field.key).toString();
        if (field.line)
            field.line->setText(value);
        if (field.text)
            field.text->setPlainText(value);
    }
    m_loading = false;
}

// Example: shown address "a", typed "b". The step registered restores "a", and "b" becomes the new
// baseline, so a second call with no new typing adds no step.
void TWHyperlinkEditor::commitTyping()
{
    // A link still waiting for its OK is in no document yet.
    if (!m_hyperlink || !m_listed || !m_documentUndo)
        return;
    const QVariantHash now = typedValues(*m_hyperlink);
    if (now == m_shownValues)
        return;
    registerValues(m_documentUndo, m_hyperlink, std::exchange(m_shownValues, now));
    m_documentUndo->setActionName(dadoZiz("Edit Hyperlink"));
}

void TWHyperlinkEditor::editLink(const std::shared_ptr<TWHyperlink> &link, Completion onOK,
                                 TWMapsDoc *document, std::optional<int> kind)
{
    // A new link typed into and not yet confirmed (in this document or
    // another) joins its list as OK would: editing another link is no
    // cancel. One left as it was shown has nothing to keep.
    if (QDialog *panel = visiblePanel();
        panel && m_pending && m_hyperlink && m_hyperlink != link &&
        typedValues(*m_hyperlink) != m_shownValues)
        ok(panel);
    // Closing first records the previous link's typing in its own document before the fields below
    // are replaced.
    closeAllPanels();
    m_hyperlink = link;
    m_document = document;
    m_documentUndo = document ? document->undoManager() : nullptr;
    // A link given a confirmation is new and joins its list only on OK; one without is taken as
    // already listed.
    m_listed = !onOK;
    // The baseline is taken before the kind is applied, so the kind change is part of the same
    // undo step as the typing.
    m_shownValues = link ? typedValues(*link) : QVariantHash();
    if (link && kind)
        link->setValueForKey(*kind, LinkType);
    // Set after closeAllPanels, which would otherwise drop it.
    m_pending = std::move(onOK);
    displayEditPanel();
}

void TWHyperlinkEditor::closeAllPanels()
{
    // Only a shown panel has typing to record; the choosers record their own.
    if (visiblePanel())
        commitTyping();
    m_pending = nullptr;
    for (QDialog *panel :
         {m_thinkwebURLPanel.data(), m_thinkwebFilePanel.data(), m_emailPanel.data()})
        if (panel)
            panel->hide();
}

QDialog *TWHyperlinkEditor::visiblePanel() const
{
    for (QDialog *panel :
         {m_thinkwebURLPanel.data(), m_thinkwebFilePanel.data(), m_emailPanel.data()})
        if (panel && panel->isVisible())
            return panel;
    return nullptr;
}

void TWHyperlinkEditor::displayEditPanel()
{
    // The confirmation belongs to this showing only.
    Completion pending = std::move(m_pending);
    // closeAllPanels clears m_pending, which is why the confirmation was moved out just before.
    closeAllPanels();
    if (!m_hyperlink)
        return;
    QDialog *panel = nullptr;
    switch (m_hyperlink->linkType()) {
    case TWHyperlink::LocalFile:
    case TWHyperlink::URL: {
        // Where an ending that comes while the chooser runs finds it.
        m_pending = std::move(pending);
        const bool chosen =
            m_hyperlink->linkType() == TWHyperlink::LocalFile ? editFile() : editURL();
        // The confirmation is taken back whether or not a value was chosen; an ending during the
        // getter may already have run it and cleared it.
        if (Completion confirmed = std::exchange(m_pending, nullptr); chosen && confirmed)
            confirmed();
        // A kind changed stands even when the chooser was cancelled.
        commitTyping();
        return;
    }
    case TWHyperlink::ThinkwebURL:
        panel = m_thinkwebURLPanel;
        break;
    case TWHyperlink::ThinkwebFile:
        panel = m_thinkwebFilePanel;
        break;
    case TWHyperlink::EMail:
        panel = m_emailPanel;
        break;
    // An unknown kind shows nothing, and the local confirmation is dropped with it.
    default:
        qWarning("Unknown hyperlink type: %i", m_hyperlink->linkType());
        return;
    }
    // Restored only after the panels were closed, so the panel's OK or an ending can find it.
    m_pending = std::move(pending);
    loadFields(panel);
    panel->show();
    panel->raise();
    panel->activateWindow();
}

// A cancelled panel (no paths) leaves the link's address unchanged. Only the first chosen path is
// kept.
bool TWHyperlinkEditor::runFilePanel(const QStringList &types)
{
    if (!m_hyperlink)
        return false;
    Alerts::OpenPanelOptions options;
    options.title = dadoZiz("Select File");
    options.fileTypes = types;
    const QStringList paths = Alerts::current().runOpenPanel(options);
    if (paths.isEmpty())
        return false;
    m_hyperlink->setValueForKey(paths.first(), LinkURL);
    return true;
}

bool TWHyperlinkEditor::editFile()
{
    return runFilePanel({});
}

bool TWHyperlinkEditor::chooseTWFile()
{
    // The panel's types match case-sensitively here.
    const bool chosen = runFilePanel({QStringLiteral("tweb"), QStringLiteral("TWEB")});
    // Refreshes the open file panel so its File field shows the chosen path; m_loading keeps this
    // from writing the path again.
    if (chosen && m_thinkwebFilePanel)
        loadFields(m_thinkwebFilePanel);
    return chosen;
}

bool TWHyperlinkEditor::editURL()
{
    if (!m_hyperlink || !m_urlGetter)
        return false;
    // The local copy keeps the address going to the link that was asked about, even if another
    // edit replaces m_hyperlink while the getter runs.
    const std::shared_ptr<TWHyperlink> link = m_hyperlink;
    m_askingForAddress = true;
    const std::optional<QString> url = m_urlGetter(link->linkURL());
    // An ending that came meanwhile has taken the address already.
    if (!std::exchange(m_askingForAddress, false) || !url)
        return false;
    link->setValueForKey(*url, LinkURL);
    return true;
}

void TWHyperlinkEditor::ok(QDialog *panel)
{
    if (!panel)
        return;
    // Typing is written as it happens; what remains is to close and confirm.
    Completion pending = std::move(m_pending);
    // A moved-from std::function is not guaranteed to be empty, so it is cleared explicitly.
    m_pending = nullptr;
    // For a new link m_listed is false, so this records nothing; that link enters its document
    // through the confirmation instead.
    commitTyping();
    panel->hide();
    if (pending)
        pending();
}
