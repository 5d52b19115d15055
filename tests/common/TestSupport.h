#pragma once

#include <QCoreApplication>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTimer>

namespace TestSupport {

// Lets one pass of the event loop run, so that work deferred to "the end of
// the current pass" (undo grouping, queued notifications) happens.
inline void runEventLoopPass()
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}

// A file's bytes, or none where it cannot be read.
inline QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every document anywhere below `folder`.
inline QStringList copiesUnder(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, {QStringLiteral("*.tweb")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

} // namespace TestSupport
