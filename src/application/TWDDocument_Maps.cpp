// The Deluxe document's map commands: a new map from a branch, a duplicate
// of the current map, page frames and the document's properties.

#include "application/TWDDocument.h"

#include "canvas/TWGraphicView.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWTextArea.h"
#include "model/TWClipboardXML.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/EndEditing.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"

#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

QString dadoZiz(const char *key)
{
    return TWLocalizedString(StringTable::DadoZiz, key);
}

std::optional<QString> optionalText(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

void TWDDocument::createNewMapFromSelectedBranch()
{
    TWMapsDoc *maps = mapsDocument();
    const std::shared_ptr<TWMap> source = maps ? maps->currentMap() : nullptr;
    const std::shared_ptr<TWMapBranch> branch = source ? source->selectedBranch() : nullptr;
    if (!branch)
        return;
    if (TWGraphicView *view = graphicView())
        view->endEditingTextNotification();
    const std::shared_ptr<TWMap> map = TWMap::create(maps);
    maps->addMap(map, true);
    const std::shared_ptr<TWMapBranch> &root = map->root();
    if (!root)
        return;
    if (root->enclosedTextArea() && branch->enclosedTextArea())
        root->enclosedTextArea()->setText(branch->enclosedTextArea()->text());
    root->makeNaturalSize();

    // The branch's own graphics hang from the new root, its children become
    // the first level.
    map->removeAllSelectedGraphics();
    root->mainGraphic()->tryToSelect();
    for (const std::shared_ptr<TWGraphic> &graphic : branch->linkedGraphics())
        TWClipboardXML::pasteGraphicFromXml(*map, TWClipboardXML::xmlCopyData(*graphic));
    map->setSelectedBranches({});
    map->removeAllSelectedGraphics();
    TWClipboardXML::pasteBranchCopies(*map, branch->children());
    map->removeAllSelectedGraphics();
    // Named after the pastes, which name the step as they go.
    UndoManager::setActionName(maps->undoManager(), dadoZiz("New Map from Branch"));
}

void TWDDocument::duplicateCurrentMap()
{
    TWMapsDoc *maps = mapsDocument();
    const std::shared_ptr<TWMap> current = maps ? maps->currentMap() : nullptr;
    if (!current)
        return;
    if (TWGraphicView *view = graphicView())
        view->endEditingTextNotification();
    // Pictures stay where they are: the copy refers to the same package entries.
    const std::shared_ptr<TWMap> copy = current->duplicateInDocument(maps);
    if (!copy)
        return;
    maps->addMap(copy, true);
    UndoManager::setActionName(maps->undoManager(), dadoZiz("Duplicate Map"));
    // Numbered in its document as an opened map is, its number labels laid
    // out as they were measured; part of reading it, not a step.
    UndoManager *undo = maps->undoManager();
    if (undo)
        undo->disableUndoRegistration();
    copy->recalculateOutlineNumbers();
    if (undo)
        undo->enableUndoRegistration();
}

void TWDDocument::togglePageFrames()
{
    if (TWMapsDoc *maps = mapsDocument())
        maps->setShowPageFrames(!maps->showPageFrames());
}

QWidget *TWDDocument::documentPropertiesPanel()
{
    if (m_documentPropertiesPanel)
        return m_documentPropertiesPanel;
    auto *panel = new QDialog(documentWindow(), Qt::Tool);
    m_documentPropertiesPanel = panel;
    panel->setObjectName(QStringLiteral("documentPropertiesPanel"));
    panel->setWindowTitle(dadoZiz("Document Properties"));
    auto *form = new QFormLayout(panel);
    auto *creator = new QLineEdit(panel);
    creator->setObjectName(QStringLiteral("creator"));
    auto *organization = new QLineEdit(panel);
    organization->setObjectName(QStringLiteral("organization"));
    auto *comments = new QPlainTextEdit(panel);
    comments->setObjectName(QStringLiteral("comments"));
    form->addRow(dadoZiz("Author:"), creator);
    form->addRow(dadoZiz("Organization:"), organization);
    form->addRow(dadoZiz("Comments:"), comments);
    // Each field writes its value when the user leaves it (one undoable
    // change), or when the document is saved by an ending, closed or quit.
    const auto storeCreator = [this, creator] {
        if (TWMapsDoc *maps = mapsDocument();
            maps && maps->creator().value_or(QString()) != creator->text())
            maps->setCreator(optionalText(creator->text()));
    };
    const auto storeOrganization = [this, organization] {
        if (TWMapsDoc *maps = mapsDocument();
            maps && maps->organization().value_or(QString()) != organization->text())
            maps->setOrganization(optionalText(organization->text()));
    };
    connect(creator, &QLineEdit::editingFinished, this, storeCreator);
    connect(organization, &QLineEdit::editingFinished, this, storeOrganization);
    m_propertiesObserver = NotificationCenter::defaultCenter().observe(
        EndEditingNotification, nullptr,
        [this, panel = QPointer<QDialog>(panel), storeCreator,
         storeOrganization](const Notification &n) {
            if (panel && panel->isVisible() && mapsDocument() && n.sender == mapsDocument()) {
                storeCreator();
                storeOrganization();
            }
        });
    connect(comments, &QPlainTextEdit::textChanged, this, [this, comments] {
        if (TWMapsDoc *maps = mapsDocument();
            maps && maps->comments().value_or(QString()) != comments->toPlainText())
            maps->setComments(optionalText(comments->toPlainText()));
    });
    // Undo and Redo change what the document holds under the fields; what
    // they showed before would be written back by the next key.
    if (UndoManager *undo = undoManager())
        for (auto signal : {&UndoManager::didUndo, &UndoManager::didRedo})
            connect(undo, signal, panel, [this] { showDocumentProperties(); });
    return panel;
}

void TWDDocument::showDocumentProperties()
{
    TWMapsDoc *maps = mapsDocument();
    if (!maps || !m_documentPropertiesPanel)
        return;
    // A field already showing the value keeps its caret and its typing's steps.
    if (auto *field = m_documentPropertiesPanel->findChild<QLineEdit *>(QStringLiteral("creator"));
        field && field->text() != maps->creator().value_or(QString()))
        field->setText(maps->creator().value_or(QString()));
    if (auto *field =
            m_documentPropertiesPanel->findChild<QLineEdit *>(QStringLiteral("organization"));
        field && field->text() != maps->organization().value_or(QString()))
        field->setText(maps->organization().value_or(QString()));
    if (auto *field =
            m_documentPropertiesPanel->findChild<QPlainTextEdit *>(QStringLiteral("comments"));
        field && field->toPlainText() != maps->comments().value_or(QString())) {
        const QSignalBlocker quiet(field);
        field->setPlainText(maps->comments().value_or(QString()));
    }
}

void TWDDocument::showDocumentPropertiesPanel()
{
    auto *panel = documentPropertiesPanel();
    showDocumentProperties();
    panel->show();
    panel->raise();
    panel->activateWindow();
}
