#pragma once

#include <QByteArray>
#include <QFile>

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
