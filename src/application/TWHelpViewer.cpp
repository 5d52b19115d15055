#include "application/TWHelpViewer.h"

#include "interface/WindowPlacement.h"
#include "platform/TWLocalizedString.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// Removes every span of the given classes with what it holds, spans nested
// in it included.
QString withoutSpans(const QString &html, const QStringList &classes)
{
    static const QRegularExpression tag(QStringLiteral("<(/?)span\\b([^>]*)>"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression classOf(
        QStringLiteral("class\\s*=\\s*[\"']?([A-Za-z0-9_-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    QString kept;
    qsizetype copied = 0;
    qsizetype removedFrom = -1;
    int depth = 0; // of spans open inside the one being removed
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const bool closing = !match.captured(1).isEmpty();
        if (removedFrom >= 0) {
            depth += closing ? -1 : 1;
            if (depth == 0) {
                copied = match.capturedEnd();
                removedFrom = -1;
            }
            continue;
        }
        if (closing)
            continue;
        const QRegularExpressionMatch named = classOf.match(match.captured(2));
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
        if (edition != Edition::Compact)
            m_hidden << QStringLiteral("compact");
        if (edition != Edition::Deluxe)
            m_hidden << QStringLiteral("deluxe");
    }

    QVariant loadResource(int type, const QUrl &name) override
    {
        const QVariant loaded = QTextBrowser::loadResource(type, name);
        if (type != QTextDocument::HtmlResource || !loaded.isValid())
            return loaded;
        const QString html = loaded.metaType().id() == QMetaType::QByteArray
                                 ? QString::fromUtf8(loaded.toByteArray())
                                 : loaded.toString();
        return withoutSpans(html, m_hidden);
    }

private:
    QStringList m_hidden;
};

} // namespace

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
    m_browser->setOpenLinks(false);
    column->addWidget(m_browser, 1);
    WindowPlacement::place(this, QSize(640, 560));

    connect(back, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
    back->setEnabled(false);
    connect(home, &QPushButton::clicked, m_browser, &QTextBrowser::home);
    connect(m_browser, &QTextBrowser::sourceChanged, this,
            [this] { setWindowTitle(currentTitle()); });
    connect(m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl &link) {
        const QUrl target = m_browser->source().resolved(link);
        if (target.isLocalFile())
            m_browser->setSource(target);
        else if (m_openExternal)
            m_openExternal(target);
    });
}

void TWHelpViewer::showPage(const QUrl &page)
{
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
    return title.isEmpty() ? TWLocalizedString(StringTable::DadoZiz, "Thinkweb Help") : title;
}
