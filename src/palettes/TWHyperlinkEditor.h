#pragma once

#include "platform/NotificationCenter.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class TWHyperlink;
class TWMapsDoc;
class UndoManager;

// The one editor of hyperlinks: by the link's kind it runs the open panel
// (files), the web-address panel, or shows the panel of a map address, a
// map file or a mail message, whose fields write to the link as they change.
// Whatever it changes in a link of a document (kind, file or address chosen,
// fields typed) is one undoable step of that document, taken once a chooser
// returns or the panel closes; the panel closes before its document does.
class TWHyperlinkEditor : public QObject
{
    Q_OBJECT

public:
    using Completion = std::function<void()>;
    // Asks for a web address; nothing when cancelled.
    using URLGetter = std::function<std::optional<QString>(const std::optional<QString> &url)>;

    static TWHyperlinkEditor &sharedEditor();
    // Edits `link` in the shared editor. `onOK` runs once the user confirms
    // the link: at once after an accepted file or address panel, or when the
    // OK of the kind's panel is pressed; never after a cancel or a close.
    // `document` holds the link, if any. With `kind`, the link takes that
    // kind first, within the same step.
    static void edit(const std::shared_ptr<TWHyperlink> &link, Completion onOK = {},
                     TWMapsDoc *document = nullptr, std::optional<int> kind = std::nullopt);

    TWHyperlinkEditor();
    ~TWHyperlinkEditor() override;

    void editLink(const std::shared_ptr<TWHyperlink> &link, Completion onOK = {},
                  TWMapsDoc *document = nullptr, std::optional<int> kind = std::nullopt);
    const std::shared_ptr<TWHyperlink> &hyperlink() const { return m_hyperlink; }

    void displayEditPanel();
    // Closes the three panels; a pending confirmation is dropped.
    void closeAllPanels();
    // The open panel for a file (any file, or only documents of this
    // program); true when one was chosen and stored.
    bool editFile();
    bool chooseTWFile();
    bool editURL();
    // The OK of a panel: commits the typing, closes it and confirms the link.
    void ok(QDialog *panel);

    QDialog *emailPanel() const { return m_emailPanel; }
    QDialog *thinkwebFilePanel() const { return m_thinkwebFilePanel; }
    QDialog *thinkwebURLPanel() const { return m_thinkwebURLPanel; }
    // The panel that shows now, or null.
    QDialog *visiblePanel() const;

    void setURLGetter(URLGetter getter) { m_urlGetter = std::move(getter); }

private:
    struct Field
    {
        QString key;
        QPointer<QLineEdit> line;
        QPointer<QPlainTextEdit> text;
    };
    QDialog *makePanel(const QString &name, const QString &title,
                       const QList<std::pair<QString, QString>> &fields, bool multiline,
                       bool chooseButton);
    void loadFields(QDialog *panel);
    // What changed in a link of a document since it was shown becomes a
    // step of the document's undo.
    void commitTyping();
    bool runFilePanel(const QStringList &types);
    void confirm();

    QPointer<QDialog> m_emailPanel;
    QPointer<QDialog> m_thinkwebFilePanel;
    QPointer<QDialog> m_thinkwebURLPanel;
    QHash<QDialog *, QList<Field>> m_fields;
    std::shared_ptr<TWHyperlink> m_hyperlink;
    Completion m_pending;
    URLGetter m_urlGetter;
    bool m_loading = false;
    // The web-address panel runs for the link.
    bool m_askingForAddress = false;
    // The document of the link, whether the link is in it yet (a new one
    // joins on OK), and the link's values as they were shown.
    const void *m_document = nullptr;
    bool m_listed = false;
    QPointer<UndoManager> m_documentUndo;
    QVariantHash m_shownValues;
    std::vector<ObserverToken> m_observers;
};
