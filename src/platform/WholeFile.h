#pragma once

#include <QByteArray>
#include <QString>

// Writes a file whole or not at all: the bytes go to a new file beside it,
// every write checked, synced to the disk and renamed over the old one. A
// buffered writer learns of a full disk only when its last bytes are flushed,
// and may put a file cut short in place all the same; this one never does.
namespace WholeFile {

struct Result
{
    int error = 0; // the system's error number; 0 once written

    explicit operator bool() const { return error == 0; }
    bool noRoom() const;       // a full disk or quota
    bool notPermitted() const; // the folder or file may not be written
    // The system's own words ("File too large").
    QString systemReason() const;
    // The cause as an alert says it.
    QString explanation() const;
};

enum class Kind {
    // The user's file: a link is written through to its target, an old
    // file's permissions are kept, a new one gets the usual ones.
    Shared,
    // The program's own: whatever stands at the path (a link too) is
    // replaced, never written through, and only the user may read it.
    Private,
};

Result write(const QString &path, const QByteArray &bytes, Kind kind = Kind::Shared);

// The result of this thread's last write(), for callers a failure reaches
// through layers that answer only yes or no.
Result lastResult();

} // namespace WholeFile
