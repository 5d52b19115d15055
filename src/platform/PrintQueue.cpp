/*
 * Hands a PDF file to a CUPS queue and withdraws jobs, each call on its own connection bounded by
 * the caller's time-out. submit() strips the instance from the queue's name, connects and builds
 * the option list. It then prints and, on failure, turns the library's last error into a sentence,
 * asking the scheduler whether the queue still exists. Connection closes the link when it leaves
 * scope, so every early return closes it.
 */
#include "platform/PrintQueue.h"

#include <QCoreApplication>
#include <QFile>
#include <cups/cups.h>
#include <memory>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("PrintQueue", text);
}

// "office/draft" gives "office"; an empty queue name gives an empty printer, which submit()
// refuses.
QByteArray printerOf(const QString &queue)
{
    // "name/instance": the instance's settings are already among the options.
    return queue.section(QLatin1Char('/'), 0, 0).toUtf8();
}

struct Connection
{
    http_t *http = nullptr;
    ~Connection()
    {
        if (http)
            httpClose(http);
    }
};

bool connect(Connection &c, int timeoutMs, QString *error)
{
    // Read afresh: the library keeps the server a thread first asked for.
    cupsSetServer(nullptr);
    // Connects in blocking mode, giving up after timeoutMs.
    c.http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                          timeoutMs, nullptr);
    if (!c.http) {
        if (error)
            *error = tr("The print service cannot be reached (%1).")
                         .arg(QString::fromUtf8(cupsLastErrorString()));
        return false;
    }
    // The bound is in seconds here: 5000 ms becomes 5.0. It also bounds each later exchange, not
    // just the connection.
    httpSetTimeout(c.http, timeoutMs / 1000.0, nullptr, nullptr);
    return true;
}

// Asked of the scheduler on the connection, so that its bound holds: the
// library's own look-up of a named queue may wait without one.
bool queueExists(Connection &c, const QByteArray &printer)
{
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                     "/printers/%s", printer.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-name");
    // Only the status matters, through cupsLastError(); the reply is freed unread. Any error other
    // than not-found still counts as the queue existing.
    ippDelete(cupsDoRequest(c.http, request, "/"));
    return cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND;
}

} // namespace

namespace PrintQueue {

Submission submit(const QString &queue, const QString &path, const QString &title,
                  const QList<Option> &options, int timeoutMs)
{
    Submission result;
    const QByteArray printer = printerOf(queue);
    if (printer.isEmpty()) {
        result.error = tr("No printer was chosen.");
        return result;
    }
    Connection c;
    if (!connect(c, timeoutMs, &result.error))
        return result;
    cups_option_t *list = nullptr;
    int count = 0;
    // Options without a name are skipped. cupsAddOption() returns the new count and grows the
    // list, which is freed after printing.
    for (const Option &o : options)
        if (!o.name.isEmpty())
            count = cupsAddOption(o.name.constData(), o.value.constData(), count, &list);
    const QByteArray file = QFile::encodeName(path);
    const QByteArray name = title.toUtf8();
    result.job = cupsPrintFile2(c.http, printer.constData(), file.constData(), name.constData(),
                                count, list);
    // A negative or zero answer is stored as 0, so the Submission's bool and cancel() both see it
    // as not taken.
    if (result.job <= 0) {
        result.job = 0;
        result.error = QString::fromUtf8(cupsLastErrorString());
        // The library words a queue that is gone as a missing file.
        if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND || !queueExists(c, printer))
            result.error = tr("There is no such printer any more.");
        // The library can report failure with an empty string, and the caller always gets a
        // sentence.
        if (result.error.isEmpty())
            result.error = tr("The print service gave no reason.");
    }
    cupsFreeOptions(count, list);
    return result;
}

bool cancel(const QString &queue, int job, int timeoutMs)
{
    Connection c;
    // A job number that was never taken returns false without connecting.
    if (job <= 0 || !connect(c, timeoutMs, nullptr))
        return false;
    // With purge 0, the job is cancelled but kept in the scheduler's history.
    return cupsCancelJob2(c.http, printerOf(queue).constData(), job, 0) == IPP_STATUS_OK;
}

} // namespace PrintQueue
