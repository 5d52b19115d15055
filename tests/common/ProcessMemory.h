#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

// The resident set of the process now, and at its peak since the last reset.
struct Memory
{
    qint64 rss = 0, peak = 0;
    static qint64 field(const QByteArray &status, const char *name)
    {
        for (const QByteArray &line : status.split('\n'))
            if (line.startsWith(name))
                return line.mid(qstrlen(name)).trimmed().split(' ').value(0).toLongLong() << 10;
        return -1;
    }
    static Memory now()
    {
        QFile file("/proc/self/status");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray status = file.readAll();
        return {field(status, "VmRSS:"), field(status, "VmHWM:")};
    }
    // Lets the peak start again from the current size (Linux 4.0 on).
    static bool resetPeak()
    {
        QFile file("/proc/self/clear_refs");
        return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
    }
};

// The processes whose command line names `text`: a renderer names its picture.
inline QStringList processesNaming(const QString &text)
{
    QStringList found;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (pid.toInt() > 0 && cmdline.open(QIODevice::ReadOnly) &&
            cmdline.readAll().contains(text.toUtf8()))
            found << pid;
    }
    return found;
}
