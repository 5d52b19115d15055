#pragma once

#include "platform/PrintQueue.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPageLayout>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class QPagedPaintDevice;
class QPainter;
class QPdfWriter;
class QPrinter;
class QWidget;
class TWMapsDoc;
class WindowWait;

// One print, from the pages to where the user sent them. Every print of the
// program runs through it: the pages are drawn one at a time into a PDF
// file, which is then put in place of the file chosen (whole, or the file
// is left as it was) or handed to the chosen queue, whose answer is known.
// Run from the event loop, a page a turn, it waits as every wait of the
// program does (WindowWait): its progress shows once it lasts, with Cancel,
// and input to the windows is refused meanwhile. A print that does not
// reach its printer or file is told, with the reason.
class TWPrintJob : public QObject
{
    Q_OBJECT

public:
    // What is printed.
    struct Pages
    {
        // The sheet and the count, or false with the reason when nothing can
        // be printed. Asked once, before anything is drawn.
        std::function<bool(QPageLayout &sheet, int &count, QString *error)> prepare;
        // Draws page `page` (from 1) on a painter begun on the device; the
        // painter's state is restored after each page. False when what is
        // printed has gone meanwhile.
        std::function<bool(QPainter &painter, int page)> drawPage;
        // After the last page, however the print ended; may be empty.
        std::function<void()> done;
    };

    // Where it goes.
    struct Destination
    {
        // A PDF file, written whole; empty for a queue.
        QString file;
        // A printer's queue, with the options the print dialog chose.
        QString queue;
        QList<PrintQueue::Option> options;
        // The pages asked for (from 1); 0 for every page.
        int fromPage = 0, toPage = 0;
    };
    // Where the print dialog's choice sends a print: the file it names, or
    // the queue with its options, copies and sides.
    static Destination destinationOf(const QPrinter &printer);

    // The name the job carries: the document's file name, else the
    // window's title.
    static QString jobName(const TWMapsDoc *document, const QWidget *window);

    // The sentence that tells a failure; `reason` follows it.
    static QString mapFailureTitle();

    TWPrintJob(Pages pages, Destination destination, QString name, QWidget *window,
               QString failureTitle = mapFailureTitle());
    ~TWPrintJob() override;

    // Whether a failure is told in an alert (the default) or only returned.
    void setTellsFailure(bool tells) { m_tells = tells; }

    // Starts the print; it runs from the event loop and ends with
    // finished(), after which the job deletes itself.
    void start();
    // Stops it after the page being drawn, or while the queue is awaited;
    // nothing is printed or written.
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    bool succeeded() const { return m_state == State::Done && m_error.isEmpty() && !m_cancelled; }
    QString error() const { return m_error; }
    int pagesDrawn() const { return m_drawn; }
    int pageCount() const { return m_last >= m_first ? m_last - m_first + 1 : 0; }
    // The job running now, if any.
    static TWPrintJob *running();

    // How long a queue may take to answer one exchange.
    static constexpr int QueueTimeoutMs = 30000;

signals:
    // After the last page and the hand-over; `success` false when cancelled
    // or failed (a failure has been told by then).
    void finished(bool success);

private:
    struct Handover;
    enum class State { Idle, Noting, Drawing, Sending, Done };
    bool begin();
    void noteNextPage();
    bool drawNextPage();
    void endDrawing();
    void hand();
    void finish(const QString &error);
    void scheduleNext();
    void showProgress();

    Pages m_pages;
    Destination m_destination;
    QString m_name;
    QPointer<QWidget> m_window;
    QString m_failureTitle;
    State m_state = State::Idle;
    bool m_tells = true;
    bool m_prepared = false;
    bool m_cancelled = false;
    QString m_error;
    QPageLayout m_sheet;
    int m_first = 1, m_last = 0, m_next = 1, m_drawn = 0, m_noted = 0;
    std::unique_ptr<QIODevice> m_output;
    QString m_spoolPath;
    std::unique_ptr<QPdfWriter> m_writer;
    QPagedPaintDevice *m_device = nullptr;
    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<WindowWait> m_wait;
    QTimer m_progressTicks;
    std::shared_ptr<Handover> m_handover;
};
