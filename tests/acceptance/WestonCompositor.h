#pragma once

// A Wayland compositor of the test's own (weston), which it can end under a
// program. Headless it has no seat; on the X server of the run (its X11
// backend) the server's keyboard and mouse are its seat, so keys and clicks
// sent through the server reach the program as a user's do. Started with
// its debugging interface, which tells how it stacks the windows.

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

class WestonCompositor
{
public:
    ~WestonCompositor() { end(); }

    static bool installed() { return !QStandardPaths::findExecutable("weston").isEmpty(); }

    // Why it did not start; empty once it takes connections. `xDisplay`
    // empty: headless.
    QString start(const QString &xDisplay = {})
    {
        if (!m_runtime.isValid())
            return QStringLiteral("no folder for the compositor's socket");
        QFile::setPermissions(m_runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_socket = QStringLiteral("thinkweb-%1").arg(QCoreApplication::applicationPid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", m_runtime.path());
        environment.remove("WAYLAND_DISPLAY");
        QStringList arguments{"--socket=" + m_socket, "--idle-time=0", "--debug"};
        if (xDisplay.isEmpty()) {
            arguments << "--backend=headless-backend.so";
        } else {
            environment.insert("DISPLAY", xDisplay);
            arguments << "--backend=x11-backend.so" << "--width=1200" << "--height=900";
        }
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("weston"), arguments);
        if (!m_process.waitForStarted(30000))
            return QStringLiteral("weston did not start");
        // It takes connections once its socket's lock is there, and its
        // shell once the panel is shown.
        QDeadlineTimer deadline(60000);
        while (!QFileInfo::exists(QDir(m_runtime.path()).filePath(m_socket + ".lock")) ||
               views(QStringLiteral("panel for output")).isEmpty()) {
            if (m_process.state() == QProcess::NotRunning)
                return QStringLiteral("weston ended: ") + QString::fromUtf8(m_process.readAll());
            if (deadline.hasExpired())
                return QStringLiteral("weston took no connection within a minute");
            QThread::msleep(100);
        }
        return QString();
    }
    // Ended at once, as a compositor that crashes.
    void end()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }

    QString socket() const { return m_socket; }
    QString runtimeFolder() const { return m_runtime.path(); }
    // For a program of the test's own process: set before its application.
    void connectThisProcess() const
    {
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        qputenv("WAYLAND_DISPLAY", m_socket.toLocal8Bit());
    }

    // The windows the compositor shows whose description holds `kind`
    // ("top-level window 'Outline'"), in its stacking order, the highest
    // first, with where it shows them.
    struct View
    {
        QString description;
        QRect where;
    };
    QList<View> views(const QString &kind = QStringLiteral("top-level window")) const
    {
        QProcess debug;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", m_runtime.path());
        environment.insert("WAYLAND_DISPLAY", m_socket);
        debug.setProcessEnvironment(environment);
        debug.start(QStringLiteral("weston-debug"), {"scene-graph"});
        QList<View> found;
        if (!debug.waitForFinished(20000)) {
            debug.kill();
            debug.waitForFinished();
            return found;
        }
        static const QRegularExpression position(
            QStringLiteral(R"(position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\))"));
        const QStringList lines = QString::fromUtf8(debug.readAllStandardOutput()).split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!lines[i].contains(u"View ") || !lines[i].contains(kind))
                continue;
            View view{lines[i].trimmed(), {}};
            if (i + 1 < lines.size())
                if (const QRegularExpressionMatch m = position.match(lines[i + 1]); m.hasMatch())
                    view.where = QRect(QPoint(m.captured(1).toInt(), m.captured(2).toInt()),
                                       QPoint(m.captured(3).toInt() - 1, m.captured(4).toInt() - 1));
            found << view;
        }
        return found;
    }

private:
    QTemporaryDir m_runtime;
    QString m_socket;
    QProcess m_process;
};
