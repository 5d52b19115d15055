#include "mapdrawing/TWPrintJob.h"

#include "render/PictureDrawing.h"

#include "model/TWMapsDoc.h"
#include "platform/Alerts.h"
#include "platform/TWLocalizedString.h"
#include "platform/WholeFile.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QInputEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintEngine>
#include <QPrinter>
#include <QProgressDialog>
#include <QTemporaryFile>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The options the print dialog keeps for the queue, as name and value in turn.
constexpr auto CupsOptionsKey = QPrintEngine::PrintEnginePropertyKey(0xfe00);

TWPrintJob *runningJob = nullptr;

QString says(const char *text)
{
    return TWLocalizedString(StringTable::DadoZiz, QString::fromUtf8(text));
}

} // namespace

QString TWPrintJob::mapFailureTitle()
{
    return says("The map could not be printed.");
}

TWPrintJob::Destination TWPrintJob::toFile(const QString &path)
{
    Destination d;
    d.file = path;
    return d;
}

TWPrintJob::Destination TWPrintJob::destinationOf(const QPrinter &printer)
{
    Destination d;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        d.fromPage = printer.fromPage();
        d.toPage = printer.toPage();
    }
    if (printer.outputFormat() == QPrinter::PdfFormat || !printer.outputFileName().isEmpty()) {
        d.file = printer.outputFileName();
        return d;
    }
    d.queue = printer.printerName();
    const auto add = [&d](const QByteArray &name, const QByteArray &value) {
        d.options.append({name, value});
    };
    if (printer.copyCount() > 1) {
        add("copies", QByteArray::number(printer.copyCount()));
        if (printer.collateCopies())
            add("Collate", "True");
    }
    switch (printer.duplex()) {
    case QPrinter::DuplexNone:
        add("sides", "one-sided");
        break;
    case QPrinter::DuplexAuto:
    case QPrinter::DuplexLongSide:
        add("sides", "two-sided-long-edge");
        break;
    case QPrinter::DuplexShortSide:
        add("sides", "two-sided-short-edge");
        break;
    }
    if (QPrintEngine *engine = printer.printEngine()) {
        const QStringList chosen = engine->property(CupsOptionsKey).toStringList();
        for (qsizetype i = 0; i + 1 < chosen.size(); i += 2)
            add(chosen[i].toUtf8(), chosen[i + 1].toUtf8());
    }
    return d;
}

QString TWPrintJob::jobName(const TWMapsDoc *document, const QWidget *window)
{
    if (document && document->filename() && !document->filename()->isEmpty())
        return QFileInfo(*document->filename()).fileName();
    if (window) {
        QString title = window->windowTitle();
        title.remove(QStringLiteral("[*]"));
        if (!title.trimmed().isEmpty())
            return title.trimmed();
    }
    return QCoreApplication::applicationName();
}

TWPrintJob::TWPrintJob(Pages pages, Destination destination, QString name, QWidget *window,
                       QString failureTitle)
    : m_pages(std::move(pages)), m_destination(std::move(destination)), m_name(std::move(name)),
      m_window(window), m_failureTitle(std::move(failureTitle))
{}

TWPrintJob::~TWPrintJob()
{
    if (runningJob == this)
        runningJob = nullptr;
    delete m_progress.data();
}

TWPrintJob *TWPrintJob::running()
{
    return runningJob;
}

// --- drawing ---

bool TWPrintJob::drawOnto(QPagedPaintDevice &device, const Pages &pages, QString *error)
{
    Destination destination;
    destination.device = &device;
    if (auto *printer = dynamic_cast<QPrinter *>(&device)) {
        printer->setFullPage(true);
        const Destination chosen = destinationOf(*printer);
        destination.fromPage = chosen.fromPage;
        destination.toPage = chosen.toPage;
    }
    TWPrintJob job(pages, destination, QString(), nullptr);
    return job.runToEnd(error);
}

bool TWPrintJob::begin()
{
    QPageLayout sheet;
    int count = 0;
    QString why;
    if (!m_pages.prepare || !m_pages.prepare(sheet, count, &why)) {
        finish(why.isEmpty() ? tr("There is nothing to print.") : why);
        return false;
    }
    m_prepared = true;
    m_sheet = sheet;
    m_first = 1;
    m_last = count;
    if (m_destination.fromPage > 0) {
        m_first = std::max(1, m_destination.fromPage);
        m_last = std::min(count, m_destination.toPage > 0 ? m_destination.toPage : count);
    }
    if (m_first > m_last) {
        finish(tr("The chosen pages are not in the document."));
        return false;
    }
    if (m_destination.device) {
        m_device = m_destination.device;
    } else if (!m_destination.file.isEmpty()) {
        auto writer = std::make_unique<WholeFile::Writer>(m_destination.file);
        if (!writer->open(QIODevice::WriteOnly)) {
            finish(writer->result().explanation());
            return false;
        }
        m_output = std::move(writer);
    } else if (!m_destination.queue.isEmpty()) {
        auto spool = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                                      QStringLiteral("/print-XXXXXX.pdf"));
        if (!spool->open()) {
            finish(tr("The pages could not be put aside for the printer: %1")
                       .arg(spool->errorString()));
            return false;
        }
        m_spoolPath = spool->fileName();
        m_output = std::move(spool);
    } else {
        finish(tr("No printer was chosen."));
        return false;
    }
    if (!m_device) {
        m_writer = std::make_unique<QPdfWriter>(m_output.get());
        m_writer->setCreator(QStringLiteral("Thinkweb"));
        m_writer->setTitle(m_name);
        m_writer->setResolution(1200);
        m_device = m_writer.get();
    }
    if (!m_device->setPageLayout(sheet)) {
        finish(tr("The printer cannot print on this paper."));
        return false;
    }
    m_next = m_first;
    if (!makePicturesReady())
        return false;
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(m_device)) {
        finish(tr("The printer could not be started."));
        return false;
    }
    m_next = m_first;
    m_state = State::Drawing;
    return true;
}

// The pictures of every page are rendered before the first page is drawn,
// pooled and off the window's thread, and the pages are drawn from them.
bool TWPrintJob::makePicturesReady()
{
    const PictureDrawing::ReadyWaitScope waiting([this](int, int) {
        if (m_async) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            showProgress();
        }
        return !m_cancelled;
    });
    const bool ready = PictureDrawing::prepareToDraw(*m_device, [this](QPainter &standIn) {
        for (int page = m_first; page <= m_last; ++page) {
            if (auto *paged = dynamic_cast<QPagedPaintDevice *>(standIn.device());
                paged && page > m_first)
                paged->newPage();
            standIn.save();
            m_pages.drawPage(standIn, page);
            standIn.restore();
        }
    });
    if (!ready || m_cancelled) {
        m_cancelled = true;
        finish(QString());
        return false;
    }
    m_preparedPictures = std::make_unique<PictureDrawing::PreparedScope>();
    return true;
}

bool TWPrintJob::drawNextPage()
{
    if (m_next > m_first && !m_device->newPage()) {
        finish(tr("The pages could not be sent to the printer."));
        return false;
    }
    m_painter->save();
    const bool drawn = m_pages.drawPage(*m_painter, m_next);
    m_painter->restore();
    if (!drawn) {
        finish(tr("The document was closed while it printed."));
        return false;
    }
    ++m_drawn;
    ++m_next;
    return true;
}

void TWPrintJob::endDrawing()
{
    const bool ended = m_painter->end();
    m_painter.reset();
    m_writer.reset();
    m_preparedPictures.reset();
    if (!ended) {
        finish(tr("The pages could not be sent to the printer."));
        return;
    }
    if (m_destination.device) {
        const auto *printer = dynamic_cast<const QPrinter *>(m_destination.device);
        const bool failed = printer && (printer->printerState() == QPrinter::Error ||
                                        printer->printerState() == QPrinter::Aborted);
        finish(failed ? tr("The pages could not be sent to the printer.") : QString());
        return;
    }
    if (auto *file = dynamic_cast<WholeFile::Writer *>(m_output.get())) {
        if (!file->commit()) {
            finish(file->result().explanation());
            return;
        }
        finish(QString());
        return;
    }
    if (auto *spool = dynamic_cast<QFileDevice *>(m_output.get()))
        if (!spool->flush() || spool->error() != QFileDevice::NoError) {
            finish(tr("The pages could not be put aside for the printer: %1")
                       .arg(spool->errorString()));
            return;
        }
    hand();
}

void TWPrintJob::hand()
{
    m_state = State::Sending;
    const QString queue = m_destination.queue, path = m_spoolPath, name = m_name;
    QList<PrintQueue::Option> options = m_destination.options;
    // The paper the pages were drawn for, as the toolkit's own spool named it.
    if (std::none_of(options.cbegin(), options.cend(),
                     [](const PrintQueue::Option &o) { return o.name == "media"; }))
        options.prepend({"media", m_sheet.pageSize().key().toUtf8()});
    auto send = [queue, path, name, options] {
        const PrintQueue::Submission sent =
            PrintQueue::submit(queue, path, name, options, QueueTimeoutMs);
        // Removed here as well: a program that ended meanwhile never finishes the job.
        QFile::remove(path);
        return sent;
    };
    const auto told = [this, queue](const PrintQueue::Submission &s) {
        finish(s ? QString()
                 : tr("The printer “%1” did not take the job: %2").arg(queue, s.error));
    };
    if (!m_async) {
        told(send());
        return;
    }
    if (m_progress) {
        m_progress->setLabelText(tr("Sending to the printer…"));
        m_progress->setCancelButton(nullptr);
    }
    auto *watcher = new QFutureWatcher<PrintQueue::Submission>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [watcher, told] { told(watcher->result()); });
    watcher->setFuture(QtConcurrent::run(send));
}

void TWPrintJob::finish(const QString &error)
{
    if (m_prepared && m_pages.done)
        m_pages.done();
    m_prepared = false;
    m_state = State::Done;
    m_error = m_cancelled ? QString() : error;
    if (m_painter && m_painter->isActive())
        m_painter->end();
    m_painter.reset();
    m_writer.reset();
    m_preparedPictures.reset();
    m_device = nullptr;
    // A file not committed is removed, and so is the spool.
    m_output.reset();
    if (runningJob == this)
        runningJob = nullptr;
    if (m_async) {
        qApp->removeEventFilter(this);
        if (m_progress)
            m_progress->hide();
    }
    const bool ok = !m_cancelled && m_error.isEmpty();
    if (!ok && !m_cancelled && m_tells && !m_destination.device)
        Alerts::current().runAlertPanel(m_failureTitle, m_error, {says("OK")});
    emit finished(ok);
    if (m_async)
        deleteLater();
}

// --- running ---

bool TWPrintJob::runToEnd(QString *error)
{
    m_async = false;
    if (begin()) {
        while (m_state == State::Drawing && !m_cancelled && m_next <= m_last)
            if (!drawNextPage())
                break;
        if (m_state == State::Drawing)
            m_cancelled ? finish(QString()) : endDrawing();
    }
    if (error)
        *error = m_error;
    return succeeded();
}

void TWPrintJob::start()
{
    m_async = true;
    runningJob = this;
    m_clock.start();
    // Nothing the user does may change the map between its pages; the panel,
    // once shown, takes the input it needs. A window closed meanwhile (the
    // session ending) ends the print, which says so.
    qApp->installEventFilter(this);
    // Begun from the loop too: the caller hears of the end, however soon, after start().
    QTimer::singleShot(0, this, [this] {
        if (begin())
            scheduleNext();
    });
}

void TWPrintJob::scheduleNext()
{
    QTimer::singleShot(0, this, [this] {
        if (m_state != State::Drawing)
            return;
        if (m_cancelled) {
            finish(QString());
            return;
        }
        if (m_next > m_last) {
            endDrawing();
            return;
        }
        if (!drawNextPage())
            return;
        showProgress();
        scheduleNext();
    });
}

void TWPrintJob::showProgress()
{
    if (!m_progress && m_clock.elapsed() >= ShowProgressAfterMs && m_next <= m_last) {
        m_progress = new QProgressDialog(m_window);
        m_progress->setWindowTitle(tr("Print"));
        m_progress->setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
        m_progress->setMinimumDuration(0);
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
        m_progress->setRange(0, pageCount());
        connect(m_progress, &QProgressDialog::canceled, this, &TWPrintJob::cancel);
        m_progress->show();
    }
    if (m_progress) {
        m_progress->setLabelText(
            tr("Printing page %1 of %2 of “%3”…").arg(m_drawn + 1).arg(pageCount()).arg(m_name));
        m_progress->setValue(m_drawn);
    }
}

void TWPrintJob::cancel()
{
    if (m_state == State::Drawing || m_state == State::Idle)
        m_cancelled = true;
}

bool TWPrintJob::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::Drop: {
        // The progress panel's own controls still answer.
        auto *widget = qobject_cast<QWidget *>(watched);
        if (m_progress && widget && (widget == m_progress || m_progress->isAncestorOf(widget)))
            return false;
        if (event->type() == QEvent::ShortcutOverride)
            event->accept();
        return true;
    }
    default:
        return false;
    }
}
