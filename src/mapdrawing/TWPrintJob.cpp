#include "mapdrawing/TWPrintJob.h"

#include "render/PictureDrawing.h"

#include "model/TWMapsDoc.h"
#include "platform/Alerts.h"
#include "platform/TWLocalizedString.h"
#include "platform/WholeFile.h"
#include "platform/WindowWait.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintEngine>
#include <QPrinter>
#include <QTemporaryFile>
#include <QWidget>
#include <QTimer>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// The options the print dialog keeps for the queue, as name and value in turn.
constexpr auto CupsOptionsKey = QPrintEngine::PrintEnginePropertyKey(0xfe00);

TWPrintJob *runningJob = nullptr;

// How often the progress of a print is looked at between its own steps.
constexpr int ProgressTickMs = 100;

QString says(const char *text)
{
    return TWLocalizedString(StringTable::DadoZiz, QString::fromUtf8(text));
}

} // namespace

QString TWPrintJob::mapFailureTitle()
{
    return says("The map could not be printed.");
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

// What the thread handing a print to its queue shares with the job: the job,
// while it still waits for the answer.
struct TWPrintJob::Handover
{
    std::mutex mutex;
    TWPrintJob *job = nullptr;
};

TWPrintJob::TWPrintJob(Pages pages, Destination destination, QString name, QWidget *window,
                       QString failureTitle)
    : m_pages(std::move(pages)), m_destination(std::move(destination)), m_name(std::move(name)),
      m_window(window), m_failureTitle(std::move(failureTitle))
{
    m_progressTicks.setInterval(ProgressTickMs);
    connect(&m_progressTicks, &QTimer::timeout, this, &TWPrintJob::showProgress);
}

TWPrintJob::~TWPrintJob()
{
    if (runningJob == this)
        runningJob = nullptr;
    if (m_handover) {
        const std::lock_guard lock(m_handover->mutex);
        m_handover->job = nullptr;
    }
}

TWPrintJob *TWPrintJob::running()
{
    return runningJob;
}

// --- drawing ---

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
    if (!m_destination.file.isEmpty()) {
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
    m_writer = std::make_unique<QPdfWriter>(m_output.get());
    m_writer->setCreator(QStringLiteral("Thinkweb"));
    m_writer->setTitle(m_name);
    m_writer->setResolution(1200);
    m_device = m_writer.get();
    if (!m_device->setPageLayout(sheet)) {
        finish(tr("The printer cannot print on this paper."));
        return false;
    }
    m_next = m_first;
    m_noted = 0;
    // The pages are noted a turn each, and each waits for its own pictures
    // before it is drawn.
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(m_device)) {
        finish(tr("The printer could not be started."));
        return false;
    }
    m_state = State::Noting;
    return true;
}

namespace {
// A page drawn with the painter's state kept apart from the next page's.
void drawPageApart(const TWPrintJob::Pages &pages, QPainter &painter, int page)
{
    painter.save();
    pages.drawPage(painter, page);
    painter.restore();
}
} // namespace

// Asks for the pictures of one page, without waiting for them: they render
// together while the next pages are noted.
void TWPrintJob::noteNextPage()
{
    const int page = m_first + m_noted;
    const PictureDrawing::ReadyWaitScope startOnly([](int, int) { return false; });
    PictureDrawing::prepareToDraw(*m_device, [this, page](QPainter &standIn) {
        drawPageApart(m_pages, standIn, page);
    });
    ++m_noted;
}

bool TWPrintJob::drawNextPage()
{
    if (m_next > m_first && !m_device->newPage()) {
        finish(tr("The pages could not be sent to the printer."));
        return false;
    }
    std::optional<PictureDrawing::PreparedScope> prepared;
    {
        // The page's pictures, asked for while noting, are awaited here.
        const PictureDrawing::ReadyWaitScope waiting([this](int, int) {
            showProgress();
            return m_wait && m_wait->step(m_noted + m_drawn, 2 * pageCount()) && !m_cancelled;
        });
        const int page = m_next;
        const bool ready =
            PictureDrawing::prepareToDraw(*m_device, [this, page](QPainter &standIn) {
                drawPageApart(m_pages, standIn, page);
            });
        if (!ready || m_cancelled) {
            m_cancelled = true;
            finish(QString());
            return false;
        }
        prepared.emplace();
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
    if (!ended) {
        finish(tr("The pages could not be sent to the printer."));
        return;
    }
    // A Cancel that came with the last page leaves the file as it was.
    if (m_cancelled) {
        finish(QString());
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
    const auto told = [queue](TWPrintJob *job, const PrintQueue::Submission &s) {
        if (job->m_state != State::Sending)
            return;
        job->finish(s ? QString()
                      : tr("The printer “%1” did not take the job: %2").arg(queue, s.error));
    };
    if (m_wait)
        m_wait->setInfo(tr("Sending to the printer…"));
    showProgress();
    // On a thread of its own, which nothing waits for: a queue that does not
    // answer keeps neither the window nor the program's end. A job stopped
    // meanwhile is withdrawn from the queue once it is taken.
    m_handover = std::make_shared<Handover>();
    m_handover->job = this;
    std::thread([handover = m_handover, queue, path, name, options, told] {
        const PrintQueue::Submission s =
            PrintQueue::submit(queue, path, name, options, QueueTimeoutMs);
        // Removed here as well: a program that ended meanwhile never finishes the job.
        QFile::remove(path);
        {
            const std::lock_guard lock(handover->mutex);
            if (TWPrintJob *job = handover->job) {
                QMetaObject::invokeMethod(
                    job, [job, s, told] { told(job, s); }, Qt::QueuedConnection);
                return;
            }
        }
        if (s)
            PrintQueue::cancel(queue, s.job, QueueTimeoutMs);
    }).detach();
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
    m_device = nullptr;
    // A file not committed is removed, and so is the spool.
    m_output.reset();
    if (runningJob == this)
        runningJob = nullptr;
    if (m_handover) {
        const std::lock_guard lock(m_handover->mutex);
        m_handover->job = nullptr;
    }
    m_progressTicks.stop();
    m_wait.reset();
    const bool ok = !m_cancelled && m_error.isEmpty();
    if (!ok && !m_cancelled && m_tells)
        Alerts::current().runAlertPanel(m_failureTitle, m_error, {says("OK")});
    emit finished(ok);
    deleteLater();
}

// --- running ---

void TWPrintJob::start()
{
    runningJob = this;
    // Nothing the user does may change the map between its pages: the
    // program waits as it does for any work, the panel once shown taking the
    // input it needs. A window closed meanwhile (the session ending) ends the
    // print, which says so.
    m_wait = std::make_unique<WindowWait>(
        tr("Printing page %1 of %2 of “%3”…").arg(1).arg(std::max(1, pageCount())).arg(m_name));
    m_wait->setOnCancel([this] { cancel(); });
    m_progressTicks.start();
    // Begun from the loop too: the caller hears of the end, however soon, after start().
    QTimer::singleShot(0, this, [this] {
        if (begin())
            scheduleNext();
    });
}

void TWPrintJob::scheduleNext()
{
    QTimer::singleShot(0, this, [this] {
        if (m_state != State::Noting && m_state != State::Drawing)
            return;
        if (m_cancelled) {
            finish(QString());
            return;
        }
        showProgress();
        if (m_state == State::Noting) {
            noteNextPage();
            if (m_first + m_noted > m_last)
                m_state = State::Drawing;
            scheduleNext();
            return;
        }
        if (m_next > m_last) {
            endDrawing();
            return;
        }
        if (!drawNextPage())
            return;
        scheduleNext();
    });
}

void TWPrintJob::showProgress()
{
    if (!m_wait)
        return;
    if (m_state == State::Noting || m_state == State::Drawing)
        m_wait->setInfo(tr("Printing page %1 of %2 of “%3”…")
                            .arg(std::min(m_drawn + 1, pageCount()))
                            .arg(pageCount())
                            .arg(m_name));
    // Noting and drawing count a page each.
    m_wait->update(m_noted + m_drawn, 2 * std::max(1, pageCount()));
}

void TWPrintJob::cancel()
{
    if (m_state == State::Done)
        return;
    m_cancelled = true;
    // The queue's answer is no longer awaited; the end is told from the loop.
    if (m_state == State::Sending)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_state == State::Sending)
                    finish(QString());
            },
            Qt::QueuedConnection);
}
