/*
 * Shows the program's help pages in a window with Back and Contents buttons, and loads every page,
 * picture and style sheet through pageResource. pageResource only reads a regular file under the
 * folder of the page being shown, up to a size limit. EditionBrowser sends its loads through
 * pageResource and removes from each HTML page the spans whose class names another edition.
 * showPage sets that root folder before setting the source, so that resources resolve against it.
 * The viewer handles links itself: local files open in the browser, and anything else goes to the
 * openExternal callback.
 */
#include "application/TWHelpViewer.h"

#include "interface/WindowPlacement.h"
#include "platform/RegularFile.h"
#include "platform/TWLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QHBoxLayout>
#include <QImage>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// Removes every span of the given classes with what it holds, spans nested
// in it included.
QString withoutSpans(const QString &html, const QStringList &classes)
{
    // Matches opening and closing span tags; capture 1 is the slash, capture 2 the attributes.
    static const QRegularExpression tag(QStringLiteral("<(/?)span\\b([^>]*)>"),
                                        QRegularExpression::CaseInsensitiveOption);
    // Takes only the first class name after class=, so "compact other" is read as compact.
    static const QRegularExpression classOf(
        QStringLiteral("class\\s*=\\s*[\"']?([A-Za-z0-9_-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    QString kept;
    qsizetype copied = 0;
    qsizetype removedFrom = -1;
    int depth = 0; // of spans open inside the one being removed
    // Worked example with deluxe hidden: a<span class=deluxe>b<span>c</span>d</span>e gives "ae",
    // because depth goes 1, 2, 1, 0 and copying resumes after the last close.
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const bool closing = !match.captured(1).isEmpty();
        // Inside a removed span, every span tag counts toward depth, whatever its class.
        if (removedFrom >= 0) {
            depth += closing ? -1 : 1;
            if (depth == 0) {
                copied = match.capturedEnd();
                removedFrom = -1;
            }
            continue;
        }
        // A closing tag outside a removed span stays in the text and is copied with the rest.
        if (closing)
            continue;
        const QRegularExpressionMatch named = classOf.match(match.captured(2));
        // Names are lowercased before the lookup, so the class list must hold lowercase names.
        if (named.hasMatch() && classes.contains(named.captured(1).toLower())) {
            kept += QStringView(html).sliced(copied, match.capturedStart() - copied);
            removedFrom = match.capturedStart();
            depth = 1;
        }
    }
    // A span left open runs to the end of the page.
    if (removedFrom < 0)
        kept += QStringView(html).sliced(copied);
    return kept;
}

// A text browser that leaves out the other editions' text of every page.
class EditionBrowser : public QTextBrowser
{
public:
    EditionBrowser(Edition edition, QWidget *parent) : QTextBrowser(parent)
    {
        // An edition other than these two hides both classes.
        if (edition != Edition::Compact)
            m_hidden << QStringLiteral("compact");
        if (edition != Edition::Deluxe)
            m_hidden << QStringLiteral("deluxe");
    }

    // The folder that holds the help and all it shows.
    void setRoot(const QUrl &root) { m_root = root; }

    QVariant loadResource(int type, const QUrl &name) override
    {
        const QVariant loaded = TWHelpViewer::pageResource(type, name, m_root);
        if (type != QTextDocument::HtmlResource)
            return loaded;
        // Page bytes are decoded as UTF-8 whatever charset the page declares; resources that are
        // not HTML are passed through unchanged.
        return withoutSpans(QString::fromUtf8(loaded.toByteArray()), m_hidden);
    }

private:
    QStringList m_hidden;
    QUrl m_root;
};

} // namespace

QVariant TWHelpViewer::pageResource(int type, const QUrl &name, const QUrl &root,
                                    qint64 maximumSize)
{
    QByteArray bytes;
    QString path;
    QString folder;
    // Both URLs must share a scheme; any other mix leaves path empty, and the result is an empty
    // resource.
    if (name.scheme() == u"qrc" && root.scheme() == u"qrc") {
        path = u':' + QDir::cleanPath(name.path());
        folder = u':' + QDir::cleanPath(root.path());
    } else if (name.isLocalFile() && root.isLocalFile()) {
        // Links are followed before the look, so none leads out of the folder.
        path = QFileInfo(name.toLocalFile()).canonicalFilePath();
        // canonicalFilePath is empty for a file that does not exist, which fails the check below.
        folder = QFileInfo(root.toLocalFile()).canonicalFilePath();
    }
    QFile file;
    // The trailing '/' keeps a sibling such as /help2 out when the root is /help, and rejects the
    // root folder itself.
    if (!path.isEmpty() && !folder.isEmpty() && path.startsWith(folder + u'/') &&
        RegularFile::open(file, path) && file.size() <= maximumSize)
        bytes = file.read(maximumSize + 1);
    if (bytes.size() > maximumSize)
        bytes.clear();
    if (type != QTextDocument::ImageResource)
        // Not a null QVariant: a document given one goes and opens the path itself.
        return QVariant(bytes);
    // A picture decoded here, or one of nothing: given bytes it cannot decode,
    // a document loads the picture from the name as a path.
    QImage image = QImage::fromData(bytes);
    // Bytes that cannot be decoded, or none at all, become a 1×1 transparent picture.
    if (image.isNull()) {
        image = QImage(1, 1, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
    }
    return image;
}

TWHelpViewer::TWHelpViewer(OpenExternal openExternal, Edition edition, QWidget *parent)
    : QWidget(parent, Qt::Window), m_openExternal(std::move(openExternal))
{
    setObjectName(QStringLiteral("helpViewer"));
    setWindowTitle(TWLocalizedString(StringTable::DadoZiz, "Thinkweb Help"));
    auto *column = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    auto *back = new QPushButton(TWLocalizedString(StringTable::DadoZiz, "Back"), this);
    auto *home = new QPushButton(TWLocalizedString(StringTable::DadoZiz, "Contents"), this);
    bar->addWidget(back);
    bar->addWidget(home);
    bar->addStretch(1);
    column->addLayout(bar);
    m_browser = new EditionBrowser(edition, this);
    // Links are not followed by the browser, so the anchorClicked handler alone decides where each
    // one goes.
    m_browser->setOpenLinks(false);
    column->addWidget(m_browser, 1);
    WindowPlacement::place(this, QSize(640, 560));

    connect(back, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
    // No history exists yet; backwardAvailable enables the button once there is some.
    back->setEnabled(false);
    connect(home, &QPushButton::clicked, m_browser, &QTextBrowser::home);
    connect(m_browser, &QTextBrowser::sourceChanged, this,
            [this] { setWindowTitle(currentTitle()); });
    connect(m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl &link) {
        // Resolved against the current page so relative links work; a local target still loads
        // through pageResource with the same root.
        const QUrl target = m_browser->source().resolved(link);
        if (target.isLocalFile())
            m_browser->setSource(target);
        else if (m_openExternal)
            m_openExternal(target);
    });
}

void TWHelpViewer::showPage(const QUrl &page)
{
    static_cast<EditionBrowser *>(m_browser)
        ->setRoot(page.adjusted(QUrl::RemoveFilename | QUrl::RemoveQuery | QUrl::RemoveFragment));
    m_browser->setSource(page);
    show();
    raise();
    activateWindow();
}

QUrl TWHelpViewer::currentPage() const
{
    return m_browser->source();
}

QString TWHelpViewer::currentTitle() const
{
    const QString title = m_browser->documentTitle();
    // A page without a title gets the window's default title.
    return title.isEmpty() ? TWLocalizedString(StringTable::DadoZiz, "Thinkweb Help") : title;
}
