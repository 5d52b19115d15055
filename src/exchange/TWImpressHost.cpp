#include "exchange/TWImpressHost.h"

#include "platform/WholeFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThread>
#include <QTimer>
#include <memory>
#include <utility>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Whether a process of the group has not ended yet. One that has ended but
// waits for its new parent to reap it still answers kill(), and writes
// nothing any more.
bool groupRuns(pid_t group)
{
    if (::kill(-group, 0) != 0)
        return false;
    const QDir processes(QStringLiteral("/proc"));
    if (!processes.exists())
        return true;
    for (const QString &entry : processes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(processes.filePath(entry + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid pgrp ...": the name may hold anything.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z" &&
            fields[0] != "X")
            return true;
    }
    return false;
}

// Kills every process of the group and waits, a bounded time, until they
// have ended, so that none of them writes into a folder about to go.
void endGroup(qint64 group)
{
    if (group <= 1)
        return;
    ::kill(pid_t(-group), SIGKILL);
    const QDeadlineTimer deadline(5'000);
    while (groupRuns(pid_t(group)) && !deadline.hasExpired())
        QThread::msleep(5);
}

} // namespace

TWImpressHost::TWImpressHost() = default;

TWImpressHost::~TWImpressHost()
{
    quit();
}

bool TWImpressHost::launch(QString *error)
{
    if (isRunning())
        return true;
    stop();
    m_folder = std::make_unique<QTemporaryDir>();
    if (!m_folder->isValid()) {
        setError(
            error,
            QStringLiteral("no temporary folder could be made: %1").arg(m_folder->errorString()));
        return false;
    }
    const QString script = m_folder->filePath(QStringLiteral("thinkweb-impress.py"));
    QFile source(QStringLiteral(":/exchange/thinkweb-impress.py"));
    QFile out(script);
    if (!source.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly) ||
        out.write(source.readAll()) < 0 || !out.flush()) {
        setError(error, QStringLiteral("the Impress bridge program could not be written"));
        return false;
    }
    out.close();
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Impress must never open a window or ask anything.
    environment.insert(QStringLiteral("SAL_USE_VCLPLUGIN"), QStringLiteral("svp"));
    // Its own temporary files go with the folder, even when it is killed.
    const QString temporary = m_folder->filePath(QStringLiteral("tmp"));
    if (QDir().mkpath(temporary))
        environment.insert(QStringLiteral("TMPDIR"), temporary);
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // A session of its own, whose group the office joins: whatever moment
    // the run is given up at, the whole group is known and ended.
    m_process->setChildProcessModifier([] { ::setsid(); });
    // The folder is the bridge's: it removes it, the office's profile
    // within, when it ends.
    m_process->start(m_python, {script, m_folder->path()});
    if (!m_process->waitForStarted(10'000)) {
        setError(
            error,
            QStringLiteral("%1 could not be started: %2").arg(m_python, m_process->errorString()));
        stop();
        return false;
    }
    m_group = m_process->processId();
    const std::optional<QJsonObject> answer = readAnswer(m_launchTimeout, error);
    if (!answer)
        return false;
    if (!answer->value(QStringLiteral("ok")).toBool()) {
        setError(error, answer->value(QStringLiteral("error")).toString());
        stop();
        return false;
    }
    return true;
}

bool TWImpressHost::run(const TWPowerPointOperation &operation, QString *error)
{
    return request(operation.toJson(), m_operationTimeout, error);
}

bool TWImpressHost::save(const QString &path, QString *error)
{
    // The office writes into the bridge's folder, with its lock file beside:
    // the user's folder gets the finished file, whole, and nothing else.
    const QString written =
        m_folder ? m_folder->filePath(QStringLiteral("presentation.pptx")) : QString();
    // Writing a large presentation takes longer than one operation.
    if (!request({{"op", "save"}, {"path", written}}, std::max(120, m_operationTimeout), error))
        return false;
    QFile file(written);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (file.error() != QFileDevice::NoError) {
        setError(error, QStringLiteral("the presentation written could not be read: %1")
                            .arg(file.errorString()));
        return false;
    }
    file.remove();
    const WholeFile::Result result = WholeFile::write(path, bytes);
    if (!result) {
        setError(error, result.explanation());
        return false;
    }
    return true;
}

void TWImpressHost::quit()
{
    if (isRunning()) {
        m_process->write("{\"op\":\"quit\"}\n");
        m_process->closeWriteChannel();
        m_process->waitForFinished(std::min(15, m_operationTimeout) * 1000);
    }
    // What did not end in time, or outlived the bridge, is ended with it.
    stop();
}

void TWImpressHost::quitInBackground()
{
    if (!isRunning()) {
        stop();
        return;
    }
    m_process->write("{\"op\":\"quit\"}\n");
    m_process->closeWriteChannel();
    // The process and its profile folder live on until the office has ended,
    // or is ended when it takes too long.
    QProcess *process = m_process.release();
    // It goes with the application object at the latest.
    process->setParent(QCoreApplication::instance());
    std::shared_ptr<QTemporaryDir> folder(m_folder.release());
    const qint64 group = std::exchange(m_group, 0);
    m_buffer.clear();
    // Once: the group, then the folder, whichever way the bridge goes.
    auto ended = std::make_shared<bool>(false);
    const auto end = [folder, group, ended] {
        if (std::exchange(*ended, true))
            return;
        endGroup(group);
        folder->remove();
    };
    auto *deadline = new QTimer(process);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, process, [process, end] {
        end();
        process->waitForFinished(5'000);
    });
    QObject::connect(process, &QProcess::finished, process, [process, end] {
        end();
        process->deleteLater();
    });
    QObject::connect(process, &QObject::destroyed, end);
    // A program that ends meanwhile ends the office first and removes its
    // folder while everything still runs.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, process,
                     [process, end] {
                         end();
                         process->waitForFinished(5'000);
                     });
    deadline->start(std::min(15, m_operationTimeout) * 1000);
}

void TWImpressHost::stop()
{
    // The bridge's group holds the office too: a bridge killed at any
    // moment, or one that ended first, leaves none of it running.
    endGroup(std::exchange(m_group, 0));
    if (m_process && m_process->state() != QProcess::NotRunning)
        m_process->waitForFinished(5'000);
    m_process.reset();
    m_folder.reset();
    m_buffer.clear();
}

bool TWImpressHost::request(const QJsonObject &message, int seconds, QString *error)
{
    if (!isRunning()) {
        setError(error, QStringLiteral("LibreOffice Impress is not running"));
        return false;
    }
    m_process->write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    const std::optional<QJsonObject> answer = readAnswer(seconds, error);
    if (!answer)
        return false;
    if (answer->value(QStringLiteral("ok")).toBool())
        return true;
    setError(error, answer->value(QStringLiteral("error")).toString());
    return false;
}

std::optional<QJsonObject> TWImpressHost::readAnswer(int seconds, QString *error)
{
    const QDeadlineTimer deadline{qint64(seconds) * 1000};
    for (;;) {
        m_buffer += m_process->readAllStandardOutput();
        const qsizetype end = m_buffer.indexOf('\n');
        if (end >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            const QJsonDocument document = QJsonDocument::fromJson(line);
            if (document.isObject())
                return document.object();
            // Not an answer (a stray line of the office): read on.
            continue;
        }
        if (m_process->state() == QProcess::NotRunning) {
            const QString detail = QString::fromLocal8Bit(m_process->readAllStandardError())
                                       .trimmed()
                                       .section(QLatin1Char('\n'), -3);
            setError(error, QStringLiteral("LibreOffice Impress ended unexpectedly%1")
                                .arg(detail.isEmpty() ? QString() : QStringLiteral(": ") + detail));
            stop();
            return std::nullopt;
        }
        if (deadline.hasExpired()) {
            setError(error, QStringLiteral("LibreOffice Impress did not answer within %1 seconds")
                                .arg(seconds));
            stop();
            return std::nullopt;
        }
        if (m_whileWaiting && !m_whileWaiting()) {
            setError(error, QStringLiteral("cancelled"));
            stop();
            return std::nullopt;
        }
        // Short slices, so that the program repaints and Cancel is heard.
        m_process->waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 100)));
    }
}
