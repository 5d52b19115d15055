#pragma once

#include <QIODevice>
#include <QString>

class QFile;

// A file the user names is read only when it is a regular file. A pipe
// would hold the reader until some other program writes into it, a device
// may never end, and opening either can do something of its own: what stat
// says refuses them, and they are never opened. A pipe put in the file's
// place between the look and the opening is refused without waiting too.
namespace RegularFile {

// What the file at `path` is, a link followed, from what stat says: nothing
// is opened. A pipe, a socket or a device is Special: never to be opened or
// read, whatever its name. Missing covers whatever stat could not reach.
enum class Kind { Regular, Folder, Special, Missing };
// The kind, and for anything but a regular file why it is refused, as
// refusal() says it, in `why`.
Kind kindOf(const QString &path, QString *why = nullptr);

// Why `path` cannot be read as a file, in words that end a sentence ("it is
// a pipe, not a file", or what the system said); empty when it is a regular
// file, a link followed.
QString refusal(const QString &path);

// A descriptor open to read the regular file at `path`, or -1 with the
// refusal in `error`.
int openDescriptor(const QString &path, QString *error = nullptr);

// Opens `file` to read the regular file at `path`, with `extra` flags
// (Unbuffered, Text) beside ReadOnly; false with the refusal in `error`.
// A file on disk is open on a descriptor: its fileName() stays empty. The
// program's own resources (":/...") are opened by name.
bool open(QFile &file, const QString &path, QString *error = nullptr,
          QIODevice::OpenMode extra = {});

} // namespace RegularFile
