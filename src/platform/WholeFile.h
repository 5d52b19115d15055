#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

// Writes a file whole or not at all: the bytes go to a new file beside it,
// every write checked, synced to the disk and renamed over the old one. A
// buffered writer learns of a full disk only when its last bytes are flushed,
// and may put a file cut short in place all the same; this one never does.
// The new file's name is short whatever the target's: a name of 249 to 255
// bytes, which a file system takes, leaves no room for one made from it.
namespace WholeFile {

// A pipe, a device or a socket at the path (or at a link's end) is never
// opened or written over: the write is refused with this in place of a
// system's error number. A folder is refused as the system says it (EISDIR).
constexpr int notOrdinaryFile = -1;

struct Result
{
    int error = 0; // the system's error number or notOrdinaryFile; 0 once written

    explicit operator bool() const { return error == 0; }
    bool notOrdinary() const;  // a pipe, a device, a socket or a folder
    bool noRoom() const;       // a full disk or quota
    bool notPermitted() const; // the folder or file may not be written
    bool nameTooLong() const;  // the name or path is longer than the system takes
    // The system's own words ("File too large").
    QString systemReason() const;
    // The cause as an alert says it.
    QString explanation() const;
};

enum class Kind {
    // The user's file: a link is written through to its target, an old
    // file's permissions are kept, a new one gets the usual ones. Only a
    // regular file or a missing name is written.
    Shared,
    // The program's own: whatever stands at the path (a link too) is
    // replaced, never written through, and only the user may read it.
    Private,
};

// Whether `path`'s name and the path itself are within what its folder's
// file system takes; a name that is not can never be written.
bool nameFits(const QString &path);

// What a disk takes of a name, as every sentence telling a name too long
// says it ("the disk takes names of at most 255 bytes (…)").
QString nameLimit();

// A template (ending in "XXXXXX", as QTemporaryFile and QTemporaryDir take
// it) for something new made beside `path` to take its place.
QString templateBeside(const QString &path);

// A file written whole by a stream of writes: nothing reaches `path` until
// commit() puts the new file in its place.
class Writer : public QIODevice
{
public:
    explicit Writer(const QString &path, Kind kind = Kind::Shared);
    ~Writer() override; // a file not committed is removed
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // Makes the new file beside the target; only WriteOnly is taken.
    bool open(OpenMode mode) override;
    // Syncs what was written and renames it over the target; when any of it
    // could not be written, the new file goes and the target stays as it was.
    bool commit();
    // The new file goes; the target stays as it was. So does close().
    void cancelWriting();
    void close() override { cancelWriting(); }
    // The first failure met, or none.
    Result result() const { return Result{m_error}; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    bool fail(int error);
    bool writeOut(const char *data, qint64 size);
    bool flushHeld();

    QString m_path;
    Kind m_kind;
    QString m_target;
    QByteArray m_making;
    QByteArray m_held;
    int m_fd = -1;
    int m_error = 0;
};

Result write(const QString &path, const QByteArray &bytes, Kind kind = Kind::Shared);

// The result of this thread's last write(), for callers a failure reaches
// through layers that answer only yes or no.
Result lastResult();

} // namespace WholeFile
