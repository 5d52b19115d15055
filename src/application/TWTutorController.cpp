/*
 * Shows the program's tutorials. One shared controller loads the list of tutorial components,
 * which is a property-list array of dictionaries, either from the maker's server or from a file
 * shipped with the program. It then shows the list beside a browser that displays each component's
 * page. A single map in the user defaults under PreferencesKey holds several things: the first-run
 * flag, the cached component list, the last opened id, and one status per component id. Statuses
 * are written into that map only when the application quits. The window is built lazily the first
 * time components are available.
 */
#include "application/TWTutorController.h"

#include "application/TWHelpViewer.h"
#include "interface/WindowPlacement.h"
#include "platform/Alerts.h"
#include "platform/TWHTTPFetch.h"
#include "platform/TWLocalizedString.h"
#include "platform/UserDefaults.h"
#include "support/PropertyList.h"
#include "support/TWPreferences.h"

#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QSplitter>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {
// Shortcut to the standard user defaults, which hold the map under PreferencesKey and the window
// frame.
UserDefaults &defaults()
{
    return UserDefaults::standard();
}

// Every tutorial string shown to the user comes from the DadoZiz string table.
QString dadoZiz(const char *key)
{
    return TWLocalizedString(StringTable::DadoZiz, key);
}

// The last three keys share the PreferencesKey map with the per-component statuses, which are
// stored under the component ids themselves.
const QString IdKey = QStringLiteral("id");
const QString UrlKey = QStringLiteral("url");
const QString StatusKey = QStringLiteral("status");
const QString TitleKey = QStringLiteral("title");
const QString FirstRunKey = QStringLiteral("firstRun");
const QString CachedKey = QStringLiteral("cachedComponents");
const QString LastOpenedKey = QStringLiteral("lastOpenedComponentID");

// An empty result, including one that is only whitespace, selects the shipped tutorials instead of
// the network.
QString serverBase()
{
    return defaults().stringForKey(TWPreferences::ServerBaseURLKey).trimmed();
}

// A page, fetched or shipped, shows pictures and style sheets only from the
// shipped tutorials: never a file of this machine the page names.
class TutorialBrowser : public QTextBrowser
{
public:
    using QTextBrowser::QTextBrowser;

    // Every image and style sheet a page asks for is resolved by TWHTTPFetch::pageResource against
    // the shipped qrc:/tutorials/ tree, whatever the page's own base address is.
    QVariant loadResource(int type, const QUrl &name) override
    {
        return TWHelpViewer::pageResource(type, name, QUrl(QStringLiteral("qrc:/tutorials/")));
    }
};
} // namespace

TWTutorController &TWTutorController::sharedTutorController()
{
    // The controller is created on the first call and is not deleted here.
    static TWTutorController *shared = new TWTutorController;
    return *shared;
}

TWTutorController::TWTutorController()
    : m_fetch(new TWHTTPFetch(this)), m_pageFetch(new TWHTTPFetch(this))
{
    // The map is seeded only when the key is absent, so the cached components and statuses of
    // earlier runs are never reset.
    if (!defaults().objectForKey(PreferencesKey).isValid())
        defaults().setObject(QVariantMap{{FirstRunKey, true}}, PreferencesKey);
    // The statuses and the window frame are saved when the application is about to quit.
    if (QCoreApplication *app = QCoreApplication::instance())
        m_quitConnection = connect(app, &QCoreApplication::aboutToQuit, this,
                                   &TWTutorController::applicationWillTerminate);
}

TWTutorController::~TWTutorController()
{
    // The window has no parent, so the controller deletes it itself.
    delete m_mainWindow.data();
}

bool TWTutorController::isFetching() const
{
    return m_fetch->isRunning();
}

void TWTutorController::showTutorAlert()
{
    const int answer = Alerts::current().runAlertPanel(
        dadoZiz("Open the tutorials?"),
        dadoZiz("Thinkweb has a tutorial feature that can help you to get the most out of your "
                "software.\n\nWould you like to view the tutorials now?"),
        {TWLocalizedString(StringTable::General, "Yes"), dadoZiz("Don't ask again"),
         TWLocalizedString(StringTable::General, "No")}, 2);
    // Answer 0 opens the tutorials, and answer 1 turns the startup prompt off for good. Any other
    // answer does nothing.
    if (answer == 0)
        showTutorWindow();
    else if (answer == 1)
        defaults().setBool(false, TWPreferences::PromptForTutorAtStartupKey);
}

QVariant TWTutorController::valueForPreferenceKey(const QString &key) const
{
    // Gives an invalid QVariant when the key, or the whole map, is absent.
    return defaults().objectForKey(PreferencesKey).toMap().value(key);
}

void TWTutorController::setValue(const QVariant &value, const QString &key)
{
    // An invalid value or an empty key is ignored. Otherwise the whole map is read, changed and
    // written back, so that the other entries survive.
    if (!value.isValid() || key.isEmpty())
        return;
    QVariantMap preferences = defaults().objectForKey(PreferencesKey).toMap();
    preferences.insert(key, value);
    defaults().setObject(preferences, PreferencesKey);
}

std::optional<QVariantList> TWTutorController::componentsFromData(const QByteArray &data)
{
    const std::optional<QVariant> plist = PropertyList::propertyListWithData(data);
    // nullopt means the data could not be used, and setComponentsArray then falls back to the
    // cache. A list that holds no dictionaries gives an empty list, not nullopt.
    if (!plist || plist->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    // Only dictionaries are components; anything else in the list is dropped.
    QVariantList components;
    for (const QVariant &v : plist->toList())
        if (v.typeId() == QMetaType::QVariantMap)
            components << v;
    return components;
}

void TWTutorController::showTutorWindow()
{
    // With nothing loaded, the download shows the window itself once components arrive. The
    // callback returns here only when the list is non-empty, so the two calls cannot loop.
    if (m_componentsArray.isEmpty()) {
        downloadComponentsAndDisplay();
        return;
    }
    if (!m_mainWindow)
        awakeFromNib();
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void TWTutorController::downloadComponentsAndDisplay()
{
    // Both the shipped-file path and the network path end here, so a failure on either one falls
    // back to the cached list.
    const auto install = [this](const std::optional<QVariantList> &components) {
        setComponentsArray(components);
        if (!m_componentsArray.isEmpty())
            showTutorWindow();
    };
    // Without a server of the maker's, the tutorials that come with the program.
    if (serverBase().isEmpty()) {
        QFile shipped(ShippedComponents);
        // A shipped file that cannot be opened counts as a failure, the same as unreadable
        // content.
        install(shipped.open(QIODevice::ReadOnly) ? componentsFromData(shipped.readAll())
                                                  : std::nullopt);
        return;
    }
    const QUrl url = TWHTTPFetch::urlWithBase(serverBase(), ComponentsPath);
    // The network never blocks the window; a fetch under way serves both requests.
    if (m_fetch->isRunning())
        return;
    m_fetch->get(url, [install](const TWHTTPFetch::Result &result) {
        install(result.ok ? componentsFromData(result.data) : std::nullopt);
    });
}

void TWTutorController::setComponentsArray(const std::optional<QVariantList> &components)
{
    // The index is reset so that openComponent does not skip index 0 as already open after the
    // list is replaced.
    m_currentIndex = -1;
    if (components) {
        // A successful load also refreshes the cache for later offline runs. An empty successful
        // list is stored as it is and raises no alert.
        m_componentsArray = *components;
        setValue(*components, CachedKey);
        return;
    }
    // The alert appears only when neither the load nor the cache gave any components.
    m_componentsArray = valueForPreferenceKey(CachedKey).toList();
    if (m_componentsArray.isEmpty())
        Alerts::current().runAlertPanel(
            dadoZiz("Could not load tutorials"),
            dadoZiz("The Thinkweb tutorials require web access. Please ensure that your internet "
                    "connection is enabled."),
            {TWLocalizedString(StringTable::General, "OK")});
}

int TWTutorController::indexOfComponentWithID(const QString &identifier) const
{
    // A linear search that returns the first match, or -1 when there is none. A component with no
    // id reads as "", so an empty identifier matches the first such component.
    for (qsizetype i = 0; i < m_componentsArray.size(); ++i)
        if (m_componentsArray.at(i).toMap().value(IdKey).toString() == identifier)
            return int(i);
    return -1;
}

void TWTutorController::awakeFromNib()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setWindowTitle(dadoZiz("Tutorials"));
    auto *layout = new QVBoxLayout(window);
    auto *splitter = new QSplitter(Qt::Horizontal, window);
    m_table = new QTableWidget(splitter);
    m_table->setColumnCount(1);
    m_table->setHorizontalHeaderLabels({dadoZiz("Tutorial")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_webView = new TutorialBrowser(splitter);
    // Links are not followed inside the view, so a page cannot move the browser away from what
    // loadPage allows.
    m_webView->setOpenLinks(false);
    splitter->setStretchFactor(1, 3);
    layout->addWidget(splitter);
    // A frame kept on a larger screen comes back within this one.
    WindowPlacement::placeKept(
        window, WindowPlacement::frameFromText(defaults().stringForKey(FrameKey)),
        QSize(720, 480));
    m_mainWindow = window;

    // The stored statuses win over the fetched ones.
    const QVariantMap preferences = defaults().objectForKey(PreferencesKey).toMap();
    // The statuses are merged only when the window is first built, and each merged map is written
    // back into m_componentsArray.
    for (QVariant &v : m_componentsArray) {
        QVariantMap component = v.toMap();
        const QString id = component.value(IdKey).toString();
        if (!id.isEmpty() && preferences.contains(id))
            component.insert(StatusKey, preferences.value(id));
        v = component;
    }
    m_table->setRowCount(int(m_componentsArray.size()));
    for (qsizetype i = 0; i < m_componentsArray.size(); ++i) {
        const QVariantMap component = m_componentsArray.at(i).toMap();
        // Falls back to the id when a component has no title.
        const QString title = component.value(TitleKey, component.value(IdKey)).toString();
        m_table->setItem(int(i), 0, new QTableWidgetItem(title));
    }
    // Only the row argument of currentCellChanged is used, and openComponent ignores rows that are
    // out of range or already open.
    connect(m_table, &QTableWidget::currentCellChanged, this,
            [this](int row) { openComponent(row); });
    const int last = indexOfComponentWithID(preferences.value(LastOpenedKey).toString());
    // The contains test matters. Without a stored id, the empty string could match a component
    // that has no id and reopen it.
    if (last >= 0 && preferences.contains(LastOpenedKey)) {
        openComponent(last);
        // The blocker keeps the selection change from reaching openComponent a second time.
        const QSignalBlocker blocker(m_table);
        m_table->setCurrentCell(last, 0);
    } else {
        openComponent(0);
    }
}

bool TWTutorController::isAllowedPage(const QUrl &url)
{
    // A qrc page must lie under /tutorials/. Every other address is judged by
    // TWHTTPFetch::isAcceptableURL.
    if (url.scheme() == u"qrc")
        return url.path().startsWith(u"/tutorials/");
    return TWHTTPFetch::isAcceptableURL(url);
}

void TWTutorController::openComponent(int index)
{
    // m_currentIndex starts at -1 after each list load, so the first component opened is never
    // skipped.
    if (index < 0 || index >= m_componentsArray.size() || index == m_currentIndex)
        return;
    m_currentIndex = index;
    QVariantMap component = m_componentsArray.at(index).toMap();
    // A missing or zero status becomes -1, which marks the component as opened. The change lives
    // only in m_componentsArray until the application quits.
    if (component.value(StatusKey).toInt() == 0) {
        component.insert(StatusKey, -1);
        m_componentsArray[index] = component;
    }
    // A component without a url keeps the page that is already showing.
    if (component.contains(UrlKey))
        loadPage(QUrl(component.value(UrlKey).toString()));
}

void TWTutorController::loadPage(const QUrl &url)
{
    // A refused page clears both the requested address and the view, so no stale page remains
    // under the new selection.
    if (!isAllowedPage(url)) {
        qWarning("Tutorials: refusing the page %s", qPrintable(url.toString()));
        m_requestedURL.clear();
        if (m_webView)
            m_webView->clear();
        return;
    }
    m_requestedURL = url;
    // A shipped page loads at once, and pageLoaded is emitted before loadPage returns.
    if (url.scheme() == u"qrc") {
        if (m_webView)
            m_webView->setSource(url, QTextDocument::HtmlResource);
        emit pageLoaded(url);
        return;
    }
    // A page still loading gives way to the one chosen now.
    m_pageFetch->cancel();
    // The view is checked on every use because loadPage can run before the window exists.
    // pageLoaded is emitted even when the fetch fails, with the error text shown in place of the
    // page.
    m_pageFetch->get(url, [this, url](const TWHTTPFetch::Result &result) {
        if (m_webView) {
            // Its relative names are the server's, which nothing is loaded from.
            m_webView->document()->setBaseUrl(url);
            if (result.ok)
                m_webView->setHtml(QString::fromUtf8(result.data));
            else
                m_webView->setPlainText(result.error);
        }
        emit pageLoaded(url);
    });
}

void TWTutorController::applicationWillTerminate()
{
    // The normal geometry is saved, so a maximized or minimized window still keeps its ordinary
    // frame.
    if (m_mainWindow)
        defaults().setString(WindowPlacement::frameText(m_mainWindow->normalGeometry()), FrameKey);
    if (m_componentsArray.isEmpty())
        return;
    for (const QVariant &v : std::as_const(m_componentsArray)) {
        const QVariantMap component = v.toMap();
        const QString id = component.value(IdKey).toString();
        // An id must not overwrite the controller's own entries.
        if (!id.isEmpty() && component.contains(StatusKey) && id != FirstRunKey &&
            id != CachedKey && id != LastOpenedKey)
            setValue(component.value(StatusKey), id);
    }
    // The id of the component open at quit is what awakeFromNib reopens next time.
    if (m_currentIndex >= 0)
        setValue(m_componentsArray.at(m_currentIndex).toMap().value(IdKey), LastOpenedKey);
}
