#pragma once

#include "application/EditionTraits.h"

#include <QUrl>
#include <QWidget>
#include <functional>

class QTextBrowser;

// The program's own window for its help pages: they need no browser, and a
// link that leaves them (web, mail) goes to the desktop's handler. Text the
// pages mark for one edition (a span of class "compact" or "deluxe") shows
// only in that edition.
class TWHelpViewer : public QWidget
{
    Q_OBJECT

public:
    using OpenExternal = std::function<void(const QUrl &url)>;

    TWHelpViewer(OpenExternal openExternal, Edition edition, QWidget *parent = nullptr);

    // Shows the page and brings the window forward.
    void showPage(const QUrl &page);
    QUrl currentPage() const;
    QString currentTitle() const;
    QTextBrowser *browser() const { return m_browser; }

    // What a page shown in one of the program's browsers may load (a page, a
    // picture, a style sheet): only a regular file under `root`, a folder of
    // the program's own on disk or among its resources, of at most
    // `maximumSize` bytes, a picture decoded. Anything else (another folder,
    // a pipe, a device, the network, data written into the page) is an empty
    // resource or picture, which a document takes as it is instead of
    // reading the path itself.
    static constexpr qint64 MaximumResourceSize = 16 * 1024 * 1024;
    static QVariant pageResource(int type, const QUrl &name, const QUrl &root,
                                 qint64 maximumSize = MaximumResourceSize);

private:
    QTextBrowser *m_browser = nullptr;
    OpenExternal m_openExternal;
};
