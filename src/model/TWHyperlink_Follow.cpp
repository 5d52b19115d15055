/*
 * Follows hyperlinks and addresses met in text. followLinkURL fills in any missing opener or
 * fetcher from the current link services, builds a Follower that keeps the link's address, the
 * branch title and the active document, and dispatches on the link's kind. Web addresses and plain
 * mail addresses open at once. Other schemes, local files and local map documents open only after
 * the user agrees, and program files are never run, only shown in their folder. A map document is
 * brought forward if already open, opened from a file, created empty, or built from fetched or
 * read bytes. tryToFindString then selects the branch with the wanted title, and failures are
 * shown as alerts rather than returned.
 */
#include "graphics/TWTextArea.h"
#include "model/TWDocumentFetcher.h"
#include "model/TWHyperlink.h"
#include "model/TWLinkDocuments.h"
#include "model/TWLinkOpener.h"
#include "model/TWLinkServices.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/Alerts.h"
#include "platform/NotificationCenter.h"
#include "platform/RegularFile.h"
#include "platform/TWLocalizedString.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>

namespace {

const QString ThinkwebDocumentType = QStringLiteral("Thinkweb Document");
// A local file loaded as a map document is read whole; a document file is
// never near this size.
constexpr qint64 MaxLocalDocumentSize = qint64(1) << 30;

// The English text is itself the lookup key in the DadoZiz table.
QString dadoZiz(const char *key)
{
    return TWLocalizedString(StringTable::DadoZiz, QString::fromUtf8(key));
}

// The placeholder is replaced after the lookup, so the translated text keeps its "%@".
QString filled(const char *message, const QString &fill)
{
    QString text = dadoZiz(message);
    text.replace(QLatin1String("%@"), fill);
    return text;
}

void alert(const char *title, const char *message, const QString &fill = QString())
{
    Alerts::current().runAlertPanel(dadoZiz(title), filled(message, fill),
                                    {TWLocalizedString(StringTable::General, "OK")});
}

void alertUnableToFollow(const QString &what)
{
    alert("Unable to follow link.",
          "The link to %@ could not be found. Please check that the file is still there and you "
          "have access to it.",
          what);
}

void alertUnableToCreateDocument()
{
    alert("Unable to create document.",
          "Internal error creating new Thinkweb document. Please contact technical support.");
}

void alertUnableToOpenURL(const QString &address)
{
    alert("Unable to open URL.",
          "Could not open URL %@. Please check that the file is still there and you have access "
          "to it.",
          address);
}

// Asks before the link leaves the program for something other than a web page
// or a mail message. The safe answer is the default.
bool userAgrees(const char *title, const char *message, const QString &fill, const char *button)
{
    // Cancel is button 0 and the default, so only choosing the named button, index 1, counts as
    // agreement.
    const int choice = Alerts::current().runAlertPanel(
        dadoZiz(title), filled(message, fill),
        {TWLocalizedString(StringTable::General, "Cancel"), dadoZiz(button)}, 0);
    return choice == 1;
}

bool opensWithoutAsking(const QUrl &url)
{
    // The scheme is lowercased first, so "HTTPS" passes like "https".
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("mailto"))
        return false;
    // Some mail programs attach the files a mail address names.
    static const QStringList mailFields = {"subject", "body", "cc", "bcc", "to"};
    // Any query field outside the list forces the question. For example, "mailto:a@b?subject=Hi"
    // opens at once, while a query with an "attach" field must be agreed to.
    for (const auto &item : QUrlQuery(url).queryItems()) {
        if (!mailFields.contains(item.first.toLower()))
            return false;
    }
    return true;
}

// Files the desktop would run rather than show: executables and the scripts
// and launchers that run when opened.
bool isProgramFile(const QFileInfo &info)
{
    // A folder is never treated as a program, so it is opened after asking, like any other file.
    if (info.isDir())
        return false;
    // The executable permission alone is enough, whatever the file's suffix.
    if (info.isExecutable())
        return true;
    static const QStringList suffixes = {
        "appimage", "bash",    "bat",  "bin",        "cmd", "com", "command", "cpl", "csh",
        "deb",      "desktop", "exe",  "flatpakref", "jar", "js",  "jse",     "ksh", "lnk",
        "msi",      "pl",      "ps1",  "py",         "pyw", "rb",  "reg",     "rpm", "run",
        "scr",      "sh",      "snap", "tool",       "vbe", "vbs", "ws",      "wsf", "zsh"};
    // A symbolic link is also judged by its target's suffix, so "notes.txt" linking to "run.sh"
    // counts as a program.
    const QString target = info.isSymLink() ? info.symLinkTarget() : QString();
    return suffixes.contains(info.suffix().toLower()) ||
           (!target.isEmpty() && suffixes.contains(QFileInfo(target).suffix().toLower()));
}

QString plainTitle(const TWMapBranch &branch)
{
    const auto &text = branch.enclosedTextArea();
    // A branch without a text area has an empty title, which never matches, because blank titles
    // are rejected before any search.
    return text ? text->text().string() : QString();
}

void selectTitle(TWMapBranch &branch)
{
    TWMap *map = branch.map();
    if (!map)
        return;
    // The selection is cleared first so that the found branch is the only thing selected;
    // inserting at the count appends.
    map->removeAllSelectedGraphics();
    const std::shared_ptr<TWTextArea> &text = branch.enclosedTextArea();
    if (!text)
        return;
    // The text area is selected when it can be. Otherwise the branch's main graphic is selected if
    // the branch asks for it, and otherwise nothing is.
    if (text->canBeSelected())
        map->insertObjectInSelectedGraphicsAtIndex(text, map->countOfSelectedGraphics());
    else if (branch.shouldSelectMainForGraphic(text.get()) && branch.mainGraphic())
        map->insertObjectInSelectedGraphicsAtIndex(branch.mainGraphic(),
                                                   map->countOfSelectedGraphics());
}

// A document just made or opened for a link starts with nothing selected and
// no text being edited.
void resetCurrentMap(TWLinkDocument &document)
{
    TWMapsDoc *mapsDoc = document.mapsDoc();
    const std::shared_ptr<TWMap> map = mapsDoc ? mapsDoc->currentMap() : nullptr;
    if (!map)
        return;
    map->removeAllSelectedGraphics();
    // Posted with the map as its object, ending any text editing still open there.
    NotificationCenter::defaultCenter().post(TWTextArea::StopAllTextEditingNotification,
                                             NotificationObject(map));
}

class Follower
{
public:
    // The active document is captured at construction, so relative paths and empty-address links
    // are resolved against the document that was active when the link was followed.
    Follower(const TWHyperlink &link, const TWLinkServices &services)
        : m_address(link.linkURL().value_or(QString())), m_title(link.linkArg()),
          m_services(services),
          m_active(services.documents ? services.documents->currentlyActiveDocument() : nullptr)
    {}

    void followFile() { openLocalFile(resolvedPath()); }

    // An address met in text: the same guard as a web address link.
    Follower(const QUrl &url, const TWLinkServices &services)
        : m_address(url.toString()), m_services(services), m_active(nullptr)
    {}

    void followWebAddress()
    {
        // The address is escaped before the strict parse, so "a b" becomes "a%20b" instead of
        // failing to parse.
        followAddress(QUrl(TWHyperlink::escapedAddress(m_address), QUrl::StrictMode));
    }

    void followAddress(const QUrl &url)
    {
        if (!url.isValid() || url.scheme().isEmpty()) {
            alertUnableToFollow(m_address);
            return;
        }
        // file: addresses go through the local-file path, with its program check and its question.
        if (url.isLocalFile()) {
            openLocalFile(url.toLocalFile());
            return;
        }
        if (!opensWithoutAsking(url) &&
            !userAgrees("Open this link?",
                        "The link %@ opens another application. Open it only if you trust the "
                        "document the link came from.",
                        url.toString(), "Open"))
            return;
        if (!m_services.opener->openURL(url))
            alertUnableToFollow(m_address);
    }

    void followMail(const QString &mailURL)
    {
        const QUrl url(mailURL);
        // An invalid mail address skips the question and reaches the alert below.
        if (url.isValid() && !opensWithoutAsking(url) &&
            !userAgrees("Open this link?",
                        "The link %@ opens another application. Open it only if you trust the "
                        "document the link came from.",
                        mailURL, "Open"))
            return;
        if (!url.isValid() || !m_services.opener->openURL(url))
            alert("Unable to open mail link.", "The link to %@ could not be found.", mailURL);
    }

    void followDocumentAtAddress()
    {
        const QUrl url(m_address);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && url.isLocalFile()) {
            // A local file is read only when the user agrees: the link may come
            // from a document fetched from elsewhere.
            if (!userAgrees("Load this local file?",
                            "The link loads the local file %@ as a map document. Load it only if "
                            "you trust the document the link came from.",
                            url.toLocalFile(), "Load"))
                return;
            openFetchedDocument(readLocalFile(url.toLocalFile()));
            return;
        }
        // Only http and https addresses are fetched, and only when a fetcher is available.
        if (!url.isValid() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
            !m_services.fetcher) {
            alertUnableToOpenURL(m_address);
            return;
        }
        // The answer comes later: keep what it needs, not the link, which may
        // be edited or deleted meanwhile.
        m_services.fetcher->fetch(url, [follower = *this](const QByteArray &data) mutable {
            // The lambda owns a copy of the Follower, including the services and the
            // active-document pointer.
            follower.openFetchedDocument(data);
        });
    }

    void followDocumentFile()
    {
        // An empty address names a branch in the active document; without an active document,
        // nothing happens.
        if (m_address.isEmpty()) {
            if (m_active)
                TWHyperlink::tryToFindString(m_title, *m_active);
            return;
        }
        // "<NEW>", in any letter case, creates an untitled document; no branch title is searched
        // for.
        if (m_address.compare(QLatin1String("<NEW>"), Qt::CaseInsensitive) == 0) {
            if (!m_services.documents || !m_services.documents->openUntitledDocument())
                alertUnableToCreateDocument();
            return;
        }
        const QString path = resolvedPath();
        if (!m_services.documents) {
            alertUnableToCreateDocument();
            return;
        }
        // An already open copy is brought forward instead of being opened twice. The file names
        // are compared as exact text, so two different spellings of the same path do not match.
        for (TWLinkDocument *open : m_services.documents->documents()) {
            if (open && open->fileName() == path) {
                open->makeMainWindowKeyAndOrderFront();
                TWHyperlink::tryToFindString(m_title, *open);
                return;
            }
        }
        // A file that cannot be opened has been named with the reason already.
        TWLinkDocument *document = m_services.documents->openDocumentWithContentsOfFile(path);
        if (!document)
            return;
        // The selection and editing are reset before the search, so the found branch ends up as
        // the only selection.
        resetCurrentMap(*document);
        TWHyperlink::tryToFindString(m_title, *document);
    }

private:
    // Paths that begin with "." are relative to the folder of the document
    // the link is followed in; untitled documents leave them as they are.
    QString resolvedPath() const
    {
        // Only addresses starting with '.' are resolved. For example, "./sub/b.tw" followed in
        // "/home/u/maps/a.tw" becomes "/home/u/maps/sub/b.tw", and "../x.tw" becomes
        // "/home/u/x.tw". An address like "sub/b.tw" is returned unchanged.
        if (!m_address.startsWith(u'.') || !m_active)
            return m_address;
        const QString fileName = m_active->fileName();
        if (fileName.isEmpty())
            return m_address;
        const QString path =
            QDir::cleanPath(QFileInfo(fileName).path() + QLatin1Char('/') + m_address);
        return path.isEmpty() ? m_address : path;
    }

    void openLocalFile(const QString &path)
    {
        const QFileInfo info(path);
        // An empty path or a missing file is alerted with the path as given.
        if (path.isEmpty() || !info.exists()) {
            alertUnableToFollow(path);
            return;
        }
        if (isProgramFile(info)) {
            // OK is button 0 and the default; choosing 1 only reveals the file in its folder, and
            // the program is never opened.
            const int choice = Alerts::current().runAlertPanel(
                dadoZiz("Unable to follow link."),
                filled("%@ is a program or script. Links never run programs; you can show it in "
                       "its folder instead.",
                       path),
                {TWLocalizedString(StringTable::General, "OK"), dadoZiz("Show in Folder")}, 0);
            if (choice == 1)
                m_services.opener->revealFile(info.absoluteFilePath());
            return;
        }
        if (!userAgrees("Open this file?",
                        "The link opens %@ with the application your desktop uses for it. Open "
                        "it only if you trust the document the link came from.",
                        path, "Open"))
            return;
        if (!m_services.opener->openURL(QUrl::fromLocalFile(info.absoluteFilePath())))
            alertUnableToFollow(path);
    }

    static QByteArray readLocalFile(const QString &path)
    {
        QFile file;
        // A file that fails to open or exceeds 1 GiB yields empty data, which openFetchedDocument
        // reports as an address it could not open.
        if (!RegularFile::open(file, path) || file.size() > MaxLocalDocumentSize)
            return {};
        return file.read(MaxLocalDocumentSize);
    }

    void openFetchedDocument(const QByteArray &data)
    {
        // Empty data, from a failed fetch or a failed local read, is alerted before any document
        // is created.
        if (data.isEmpty()) {
            alertUnableToOpenURL(m_address);
            return;
        }
        TWLinkDocument *document =
            m_services.documents ? m_services.documents->openUntitledDocument() : nullptr;
        if (!document) {
            alertUnableToCreateDocument();
            return;
        }
        resetCurrentMap(*document);
        if (!document->loadDataRepresentation(data)) {
            alert("Unable to load Thinkweb document.",
                  "The link to %@ could not be opened. Please check that the file is still there "
                  "and you have access to it.",
                  m_address);
            return;
        }
        TWHyperlink::tryToFindString(m_title, *document);
    }

    QString m_address;
    std::optional<QString> m_title;
    TWLinkServices m_services;
    // Not owned, and may be null; it is only compared and searched, never freed.
    TWLinkDocument *m_active;
};

} // namespace

// Each byte outside the legal set is written as %XX of its UTF-8 encoding. For example, a space
// becomes "%20", a newline "%0A" (the digits are padded to two), "é" becomes "%C3%A9", an existing
// "%2F" is kept, and a lone "%" becomes "%25".
QString TWHyperlink::escapedAddress(const QString &address)
{
    static const QByteArray legal =
        QByteArrayLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                          "0123456789-._~:/?#[]@!$&'()*+,;=");
    const QByteArray utf8 = address.toUtf8();
    QByteArray escaped;
    escaped.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        // An escape already in the address stays as it is.
        const bool isEscape = c == '%' && i + 2 < utf8.size() && isxdigit(uchar(utf8[i + 1])) &&
                              isxdigit(uchar(utf8[i + 2]));
        if (isEscape || legal.contains(c))
            escaped += c;
        else
            escaped += '%' + QByteArray::number(uchar(c), 16).toUpper().rightJustified(2, '0');
    }
    return QString::fromLatin1(escaped);
}

void TWHyperlink::followLinkURL() const
{
    followLinkURL(TWLinkServices::current());
}

void TWHyperlink::followLinkURL(const TWLinkServices &services) const
{
    // The opener and the fetcher are filled independently from the current services; the document
    // services are used as given.
    TWLinkServices resolved = services;
    if (!resolved.opener || !resolved.fetcher) {
        const TWLinkServices defaults = TWLinkServices::current();
        if (!resolved.opener)
            resolved.opener = defaults.opener;
        if (!resolved.fetcher)
            resolved.fetcher = defaults.fetcher;
    }

    Follower follower(*this, resolved);
    switch (m_linkType) {
    case LocalFile:
        follower.followFile();
        break;
    case URL:
        follower.followWebAddress();
        break;
    case ThinkwebURL:
        follower.followDocumentAtAddress();
        break;
    case ThinkwebFile:
        follower.followDocumentFile();
        break;
    case EMail:
        follower.followMail(fullMailURL());
        break;
    // Any kind outside the five known ones alerts instead of guessing how to open the address.
    default:
        alert("Unknown hyperlink type.", "Please check your hyperlink settings");
        break;
    }
}

void TWHyperlink::followAddress(const QUrl &url, const TWLinkServices &services)
{
    TWLinkServices resolved = services;
    // Only the opener is filled in, because an address from text is never fetched as a document.
    if (!resolved.opener)
        resolved.opener = TWLinkServices::current().opener;
    Follower(url, resolved).followAddress(url);
}

void TWLinkServices::followURL(const QUrl &url)
{
    TWHyperlink::followAddress(url, current());
}

void TWHyperlink::tryToFindString(const std::optional<QString> &title, TWLinkDocument &document)
{
    // A missing title, or one that is only whitespace, does nothing and shows no alert.
    if (!title || title->trimmed().isEmpty())
        return;
    TWMapsDoc *mapsDoc = document.mapsDoc();
    // Maps are searched in order, each root before its children's subtrees, and the first exact,
    // case-sensitive title match wins.
    for (int i = 0; mapsDoc && i < mapsDoc->countOfMaps(); ++i) {
        const std::shared_ptr<TWMap> map = mapsDoc->objectInMapsAtIndex(i);
        const std::shared_ptr<TWMapBranch> root = map ? map->root() : nullptr;
        if (!root)
            continue;
        if (plainTitle(*root) == *title) {
            mapsDoc->setCurrentMapNumber(i);
            selectTitle(*root);
            // The root is scrolled so that its centre sits in the middle of the view. For example,
            // a centre of (500,300) in a 200×100 view scrolls to (400,250).
            if (TWLinkCanvas *canvas = document.graphicView()) {
                const Rect bounds = root->branchBounds();
                const Rect visible = canvas->visibleRect();
                canvas->scrollPoint(Point(bounds.midX() - visible.width() / 2,
                                          bounds.midY() - visible.height() / 2));
            }
            return;
        }
        for (const std::shared_ptr<TWMapBranch> &child : root->children()) {
            if (child && selectBranchWithText(*title, *child)) {
                mapsDoc->setCurrentMapNumber(i);
                if (TWLinkCanvas *canvas = document.graphicView())
                    canvas->centerSelectionAfterCurrentEvent();
                return;
            }
        }
    }
    alert("Unable to find required branch in Thinkweb document.",
          "There is no branch with a title %@ in the document. Please check the spelling and "
          "adjust the link settings.",
          *title);
}

bool TWHyperlink::selectBranchWithText(const QString &title, TWMapBranch &startingFrom)
{
    // Pre-order without recursion: a deep chain of branches must not exhaust the stack.
    std::vector<TWMapBranch *> pending{&startingFrom};
    while (!pending.empty()) {
        // Children are pushed in reverse so that the first child comes off the stack next.
        // Children A, B, C are pushed as C, B, A, and A is examined first, which gives pre-order.
        TWMapBranch *branch = pending.back();
        pending.pop_back();
        if (plainTitle(*branch) == title) {
            selectTitle(*branch);
            return true;
        }
        const auto &children = branch->children();
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            // Null children are skipped and never examined.
            if (*child)
                pending.push_back(child->get());
        }
    }
    return false;
}
