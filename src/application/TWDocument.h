#pragma once

#include "application/LinkBack.h"
#include "application/TWDocumentWindow.h"
#include "application/TWMenuDispatcher.h"
#include "canvas/TWCanvasHost.h"
#include "mapdrawing/TWPrintDocument.h"
#include "model/TWMapsDocOwner.h"
#include "palettes/TWPaletteHost.h"
#include "platform/Document.h"
#include "platform/FileStamp.h"
#include "platform/NotificationCenter.h"
#include "support/Font.h"
#include "support/OrderedDictionary.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QMenuBar;
class QScrollArea;
class QSplitter;
class QVariantAnimation;
class TWCSliderCell;
class TextAttachment;
class TWDocument;
class TWDocumentController;
class TWDocumentViewController;
class TWDockedPalettesController;
class TWGraphicBindingController;
class TWGraphicView;
class TWPaletteBezelContainerView;
class TWMap;
class TWMapsDoc;
class TWTheme;
class UndoManager;

// Hears the links a document opened to edit its embedded items elsewhere.
class TWDocumentLinkBackClient : public LinkBackDelegate
{
public:
    explicit TWDocumentLinkBackClient(TWDocument *document) : m_document(document) {}
    void linkBackClientDidRequestEdit(LinkBack *) override {}
    void linkBackServerDidSendEdit(LinkBack *link) override;
    void linkBackDidClose(LinkBack *link) override;

private:
    TWDocument *m_document;
};

// One document file and its window: owns the maps document and its undo
// manager, reads and writes the file, keeps print settings per map and the
// window's frame per file, and is the host of the canvas it shows.
class TWDocument : public Document,
                   public TWCanvasHost,
                   public TWMapsDocOwner,
                   public TWMenuResponder,
                   public TWPaletteHost,
                   public TWPrintDocument
{
    Q_OBJECT

public:
    static inline const QString DocumentType = QStringLiteral("Thinkweb Document");
    static inline const QString LoadErrorDomain = QStringLiteral("TWLoadFail");
    // Where a window's frame is kept, by file path.
    static inline const QString FrameKeyFormat = QStringLiteral("NSWindow Frame %1");

    struct LoadError
    {
        QString domain;
        int code = 0;
        QString reason;
    };

    TWDocument();
    ~TWDocument() override;

    // A new untitled document with an empty maps document; null for a type
    // this program does not keep.
    static std::unique_ptr<TWDocument> makeUntitled(const QString &type = DocumentType);
    // An empty document of the running edition's class (Compact, Deluxe).
    static std::unique_ptr<TWDocument> makeForEdition();

    // --- reading and writing ---
    // Package first, then the older property-list form; false with the
    // reason to show.
    bool readFromFile(const QString &path, const QString &type = DocumentType,
                      LoadError *error = nullptr);
    // Writes the maps document to path; 0 or the save error's code. The
    // change count is cleared only after a save that succeeded.
    int writeToFile(const QString &path, const QString &type = DocumentType);
    // The Save and Save As commands, with the panel and the error alert;
    // false when nothing was saved. Save asks before it replaces a file that
    // another program changed since this document read or wrote it.
    bool save();
    bool saveAs();
    // Whether the document's file on disk is no longer the one it read or
    // last wrote: another program rewrote or replaced it.
    bool fileChangedOnDisk() const;
    // The periodic save: like Save, except that a file changed by another
    // program is left alone without a question, the document kept edited;
    // the next Save asks. A map edited for another program is sent back.
    // A failed one is told once, after the other documents had their turn,
    // and not again until the document is saved or changed.
    void autosaveDocument() override;
    bool savesElsewhere() const override { return m_link != nullptr; }
    bool reviewUnsavedChanges() override;
    // As the periodic save keeps them; what that leaves unsaved (untitled,
    // changed on disk by another program, a failed save) goes among the
    // application's kept documents.
    void keepChangesUnasked() override;
    // Every edit of this document under way, wherever it is, goes into it.
    void endEveryEdit();
    // Typing the canvas still holds, and the layout edits left pending, go
    // into the model before it is written or the document ends, and their
    // undo step is closed: every save takes this first, so that what it
    // writes is a step of the history before the save is marked.
    void bringPendingTypingIn();
    // Reads the file again, dropping unsaved changes and the undo history.
    bool revertToSaved();

    // --- kept copies (KeptDocuments) ---
    // Writes the document to `path` as it is: its file, name and edited
    // state stay; a SaveResult.
    int writeKeptCopy(const QString &path);
    // Reads a kept copy into this new document: untitled, edited until saved.
    bool readKeptCopy(const QString &path, LoadError *error = nullptr);
    // The kept copy this document stands for. It goes when the document is
    // saved, or closed unless it was kept for the next launch since its last
    // change.
    const QString &keptCopy() const { return m_keptCopy; }
    void setKeptCopy(const QString &path)
    {
        m_keptCopy = path;
        m_keptForNextLaunch = true;
    }

    TWMapsDoc *mapsDocument() const override { return m_mapsDocument.get(); }
    const std::shared_ptr<TWMapsDoc> &sharedMapsDocument() const { return m_mapsDocument; }
    void setMapsDocument(std::shared_ptr<TWMapsDoc> mapsDocument);
    UndoManager *undoManager() const override { return m_undoManager.get(); }
    // The selection's settings, which the palettes bind to.
    TWGraphicBindingController *graphicBindingController() const override
    {
        return m_graphicBindingController.get();
    }

    QString fileName() const override { return m_fileName; }
    void setFileName(const QString &path);
    // The title of the window: the file's name, or "Untitled".
    QString displayName() const;
    bool keepBackupFile() const;

    // --- edited state ---
    // Edited exactly when the undo history is not where the file was last
    // written or read: undo and redo back to that state unmark it, a change
    // made after undoing below it marks it until the next save or revert.
    bool isDocumentEdited() const override;
    // The document is what its file holds, as the history stands now.
    void clearChangeCount();

    // --- print settings, kept by the current map ---
    OrderedDictionary printInfoDictionary() const;
    void setPrintInfoDictionary(const OrderedDictionary &printInfo);
    // The print command: the edition's sheet on the window (Deluxe unless
    // the program runs the Compact edition).
    void printDocument();
    // Paper and orientation of the current map, as one undoable change.
    void runPageLayout();

    // --- TWPrintDocument ---
    Size visibleAreaSize() const override;
    const TWTextArea *editingTextArea() const override;
    void moveCachedEditingRects(Point offset) override;
    void currentMapMovedOnCanvas(Point offset) override;
    TWPrintCanvasController *printCanvasController() const override;
    TWPrintView *printView() const override;

    // --- the window ---
    // Builds the window and its views (the edition's interface).
    void makeWindowControllers();
    QWidget *mainWindow() const override;
    TWDocumentWindow *documentWindow() const { return m_window; }
    TWDocumentViewController *documentViewController() const { return m_viewController; }
    TWGraphicView *graphicView() const override;
    TWCSliderCell *zoomSlider() const { return m_zoomSlider; }
    QSplitter *mainSplitView() const { return m_mainSplitView; }
    bool paletteViewVisible() const;
    void setPaletteViewVisible(bool visible);
    // The dock: the palette pane's stack of bezels.
    TWPaletteBezelContainerView *paletteDock() const { return m_paletteDock; }
    // Chooses the dock's palettes; made with the window.
    TWDockedPalettesController *dockedPalettesController() const
    {
        return m_dockedPalettesController.get();
    }
    void showWindows();

    // What the window's close asks: false keeps it open (the user cancelled
    // or a save failed).
    bool canCloseDocument();
    // A window of this document closed; only the main window tears down.
    void windowWillClose(QWidget *window);
    void saveDocument() override { save(); }
    void close() override;

    // --- observer recording (TWDebugBindings) ---
    void addObserver(const QString &keyPath, const void *observer);
    void removeObserver(const QString &keyPath, const void *observer);
    bool recordsObservers() const { return m_bindings.has_value(); }
    // Key path to its observers, while recording.
    QHash<QString, QList<const void *>> bindings() const { return m_bindings.value_or(Bindings()); }

    // --- TWCanvasHost ---
    NotificationObject documentObject() const override { return NotificationObject(this); }
    void selectDadoZizTitle() override;
    void saveTheme() override;
    void addNewDefaultGraphicAtSavedLocation(Point location) override;
    bool editLinkBackInGraphic(const std::shared_ptr<TWGraphic> &graphic) override;
    std::optional<TWMapDrawing::PageGrid> pageGrid() const override;
    qreal drawingScale() const override;
    // The canvas's context menu (TWCanvasContextMenu.cpp); the last one made is kept.
    void prepareContextMenu(Point location) override;
    QMenu *contextMenu(Point location) override;
    // Find and spelling (TWDocument_Find.cpp).
    QList<TWCanvasHost *> openDocuments() const override;
    void orderFront(bool makeKey = true) override;
    QTextEdit *showNotesOnly(bool makeKey = true) override;
    // A click on a branch's note mark (TWDocument_Find.cpp).
    void showBranchNotes() override;

    // --- TWMapsDocOwner ---
    void saveVisibleRectForCurrentMap() override;
    void restoreVisibleRectForCurrentMap() override;
    void selectMapInMapsArrayController(const std::shared_ptr<TWMap> &map) override;

    // --- menu commands (TWDocument_Actions.cpp) ---
    // The zoom steps, in percent, from small to large.
    static const QList<float> &zoomSteps();
    // The step the zoom commands go to from `zoom`: the next one up or down,
    // else the largest or smallest.
    static float nextZoomStep(float zoom, bool up);
    // Appends a map and makes it current: with useTemplate, the one chosen
    // in the template chooser (with its theme), else (or when cancelled) a
    // blank one.
    void addMapUsingTemplate(bool useTemplate);
    // A new document's blank map traded for the template chosen, once its
    // window shows; the document stays unedited either way. A document
    // worked on while the chooser showed keeps what was done: the chosen
    // map comes beside it, as New Map from Template adds one.
    void offerTemplatesForNewDocument();
    // The current map's title edited: after Add Map.
    void editNewMapTitle();
    // The theme selector, applying to the current map.
    void chooseTheme();
    void zoomIn();
    void zoomOut();
    void zoomToFit();
    // Tag 0 fits the map in the window, any other is a zoom in percent.
    void zoomMenuItemClicked(int tag);
    // The pop-up of zoom steps; its items send zoomMenuItemClicked:.
    QMenu *zoomMenu();
    void addNewDefaultGraphic();
    void addNewDefaultFirstLevelGraphic();
    void addNewDefaultFirstLevelGraphicAtSavedLocation();
    // 0 a child under each selected branch, 1 delete, 2 a sibling.
    void branchOperations(int tag);
    void setDefaultGraphicType(int type);
    void centerInView();
    // Tag 0 hides the page frames, 1 shows them.
    void setPageLayoutViewMode(int tag);
    // Asks, then reads the file again.
    void revertDocumentToSaved();
    // The edition's own menu items, added to the window's menu bar.
    virtual void addEditionMenus(QMenuBar *menuBar, TWMenuDispatcher &dispatcher) {}
    // The menu bar's commands for this document's window.
    TWMenuDispatcher *menuDispatcher() const { return m_menuDispatcher; }
    void setMenuDispatcher(TWMenuDispatcher *dispatcher) { m_menuDispatcher = dispatcher; }
    // An untitled document shown under another name (an imported file's).
    void setDisplayName(const QString &name);

    // --- TWMenuResponder ---
    bool respondsToMenuAction(const QString &selector) const override;
    // Every command the document answers.
    virtual QStringList menuCommands() const;
    bool validateMenuItem(TWMenuItem &item) const override;
    void performMenuAction(const TWMenuItem &item) override;

    // --- LinkBack (TWDocument_LinkBack.cpp) ---
    // Pasteboard types of the pictures that travel with LinkBack data.
    static inline const QString LinkBackPDFType = QStringLiteral("application/pdf");
    static inline const QString LinkBackTIFFType = QStringLiteral("image/tiff");
    // Serves an edit request: a new document of `controller` showing the map
    // embedded on the link. Null, with the link closed, when its data hold no map.
    static TWDocument *openLinkBackEdit(LinkBack *link, TWDocumentController *controller);
    // The server link this document edits, or null.
    LinkBack *linkBack() const { return m_link; }
    void setLinkBack(LinkBack *link);
    void closeLinkIfNeeded();
    void closeActiveLinks();
    int activeLinkCount() const { return int(m_activeLinks.size()); }
    // Sends the map and its picture back over the link instead of writing a
    // file; the document is clean only when the other side heard it.
    bool saveLink();
    // Selected graphics (or their branches' images) that carry LinkBack data.
    QList<std::shared_ptr<TWGraphic>> selectedLinkBackAttachments() const;
    void editLinkBackItems();
    // Sends a LinkBack text attachment to its source; false when no link
    // could be made. Edits that come back replace it in labels and notes.
    bool editLinkBackInTextAttachment(const TextAttachment &attachment) override;
    // A link the text editor opened for an attachment with this item key.
    void addActiveLink(const std::shared_ptr<LinkBack> &link, const QString &attachmentKey);
    // The name a picture sent back for a text attachment is kept under.
    static QString linkBackPictureName(int changeCount, const QString &extension);

    // The maps the map palettes and the theme chooser act on: the current
    // map, unless the edition lets the user pick several.
    QList<std::shared_ptr<TWMap>> selectedMaps() const override;

    // The font of the first selected label (its first character's), or none.
    std::optional<Font> selectedFont() const;
    // Opens the shared font panel on the selection's font: each font picked
    // there while this window is in front changes the selected labels in one
    // undoable step.
    void orderFrontFontPanel() override;
    void orderFrontColorPanel();

    // --- TWPaletteHost ---
    QObject *hostObject() override { return this; }
    QMetaObject::Connection connectSelectedMapsChanged(QObject *receiver,
                                                       std::function<void()> slot) override;
    // Asked of the window's view controller; nothing before the window is made.
    void scaleToFitMapOnSinglePage() override;

signals:
    // The first font of the selected label, for the font panel to show.
    void selectedFontChanged(const QVariant &font);
    void documentEditedChanged(bool edited);
    void selectedMapsChanged();

public:
    // --- questions ---
    // While a question of this document is open (an alert, a panel or a
    // sheet it asks through), nothing is written over its file: an autosave
    // that falls meanwhile waits for the answer, and an end with nobody to
    // ask keeps the changes aside instead. Questions ended for the end of
    // the program hold nothing back.
    bool hasQuestionOpen() const;
    class QuestionScope
    {
    public:
        explicit QuestionScope(TWDocument &document);
        ~QuestionScope();
        QuestionScope(const QuestionScope &) = delete;
        QuestionScope &operator=(const QuestionScope &) = delete;

    private:
        TWDocument &m_document;
    };
    // An alert of this document, as Alerts::runAlertPanel answers it.
    int ask(const QString &title, const QString &message, const QStringList &buttons,
            int safeAnswer = 0);

protected:
    // The edition's part of the window, once the shared views are made. A
    // window's toolbar is installed after this, by its own controller.
    virtual void editionWindowDidLoad() {}
    // The frame the window is reopened with: the one before Full Screen.
    virtual QRect frameToKeep() const;

private:
    using Bindings = QHash<QString, QList<const void *>>;

    void awakeFromNib();
    void keepKeysWithCanvas();
    void installPanelTargets();
    void windowControllerDidLoadNib();
    void selectionChanged(const Notification &notification);
    void updateSplitViewColor();
    // No state of the history is the file's (a kept copy reopened): edited
    // until saved.
    void markEditedUntilSaved();
    // The history moved: a new step, an undo or a redo.
    void historyMoved();
    // The window's mark and the signal follow the edited state.
    void showEditedState();
    void installLayout();
    void addMap();
    struct ChosenTemplate
    {
        std::shared_ptr<TWMap> map;
        std::shared_ptr<TWTheme> theme;
        // The document had been worked on when the chooser closed, before
        // the map was made from the template: it was edited, or has steps
        // to undo or redo.
        bool workedOn = false;
    };
    // The template chooser as a sheet on the window; no map when cancelled
    // or when the template could not be read. The sheet leaves the other
    // windows free, and what was typed in them while it showed (the Outline
    // window edits this document) is a step of its own, taken before the
    // map is made.
    ChosenTemplate chooseTemplate();
    // The chosen map (and theme) appended and shown as an undoable step.
    void addChosenMap(const ChosenTemplate &chosen);
    void insertTemplateMap(const std::shared_ptr<TWMap> &map);
    // A map just added, at its default zoom and scale, shown in the window.
    void showAddedMap(TWMap *map);
    void applyChosenTheme(const std::shared_ptr<TWTheme> &theme);
    void observeMapsDocument();
    void syncZoomSlider();
    // Tells why a save failed; kept instead while a save asks nothing.
    void reportSaveError(int code, const QString &path);
    void showSaveError(const QString &message);
    // Saves as the periodic save does, asking nothing and telling nothing;
    // why it failed, or nullopt when it did not or nothing was to be saved.
    std::optional<QString> saveUnasked();
    // The branches of every map, which a save writes one by one.
    qint64 branchCount() const;
    // Save to the document's own file, once it is known to be wanted.
    bool saveToOwnFile();

    std::shared_ptr<TWMapsDoc> m_mapsDocument;
    std::shared_ptr<UndoManager> m_undoManager;
    QString m_fileName;
    // The file as this document last read or wrote it.
    FileStamp m_fileStamp;
    // The history's position when the document last was what its file
    // holds; none when no state of it is.
    std::optional<quint64> m_savedPosition{0};
    // The edited state last shown and told.
    bool m_shownEdited = false;
    // close() ends the window without asking.
    bool m_closingUnasked = false;
    std::optional<Bindings> m_bindings;

    QPointer<TWDocumentWindow> m_window;
    TWDocumentViewController *m_viewController = nullptr;
    QSplitter *m_mainSplitView = nullptr;
    QScrollArea *m_paletteScrollView = nullptr;
    TWPaletteBezelContainerView *m_paletteDock = nullptr;
    TWCSliderCell *m_zoomSlider = nullptr;
    QVariantAnimation *m_paletteAnimation = nullptr;
    int m_paletteWidth = 220;
    bool m_closed = false;
    // While a save asks nothing: its failure's message, kept.
    bool m_keepSaveErrors = false;
    std::optional<QString> m_keptSaveError;
    // A failed periodic save was told since the last change or save.
    bool m_autosaveFailureTold = false;
    int m_questionsOpen = 0;
    // An autosave fell while a question was open: it runs after the answer.
    bool m_autosaveAfterQuestion = false;
    QString m_keptCopy;
    bool m_keptForNextLaunch = false;
    // The blank map a new document starts with, while the template chooser
    // is still to be offered for it.
    std::weak_ptr<TWMap> m_blankMapOnOffer;
    std::vector<ObserverToken> m_observers;
    ObserverToken m_mapTabsObserver;
    QPointer<TWMenuDispatcher> m_menuDispatcher;
    QPointer<QMenu> m_zoomMenu;
    QPointer<QMenu> m_contextMenu;
    QString m_displayName;
    std::unique_ptr<TWGraphicBindingController> m_graphicBindingController;
    std::unique_ptr<TWDockedPalettesController> m_dockedPalettesController;

    friend class TWDocumentLinkBackClient;
    void linkBackServerDidSendEdit(LinkBack *link);
    void linkBackDidClose(LinkBack *link);
    struct ActiveLink
    {
        std::shared_ptr<LinkBack> link;
        std::weak_ptr<TWGraphic> graphic;
        QString attachmentKey;
        // The user heard that the item edited over the link is gone.
        bool toldItemGone = false;
    };
    // Puts the picture sent back in every label and note that holds the
    // item; false when none does any more.
    bool replaceLinkBackAttachments(LinkBack *link, const QString &attachmentKey);
    // A link asked for again (its item is open already) is kept once.
    void rememberActiveLink(ActiveLink active);
    LinkBack *m_link = nullptr;
    std::vector<ActiveLink> m_activeLinks;
    TWDocumentLinkBackClient m_linkBackClient{this};
};
