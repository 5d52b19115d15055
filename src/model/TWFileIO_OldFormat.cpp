// The fallback of the document reader: files that are not packages may be
// documents of the old property-list format.
#include "model/TWFileIO.h"
#include "model/TWMapsDoc.h"
#include "platform/LoadingNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/RegularFile.h"
#include "platform/TWLocalizedString.h"
#include "support/PropertyListReader.h"
#include "support/XMLDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QtDebug>
#include <new>
#include <utility>

std::shared_ptr<TWMapsDoc>
TWFileIO::loadDocumentFromOldStyleDictionary(const QVariantMap &dictionary)
{
    return TWMapsDoc::createWithOldStyleDictionary(dictionary);
}

std::shared_ptr<TWMapsDoc> TWFileIO::loadOldStyleDocumentFromFile(const QString &path, int *error)
{
    // The error is set to OldStyleNotPropertyList before any check, so every early return below
    // (unreadable, too large, grew while read, not a dictionary) reports that value. Only a
    // dictionary that TWMapsDoc refuses changes it.
    if (error)
        *error = OldStyleNotPropertyList;
    QFile file;
    QString why;
    if (!RegularFile::open(file, path, &why)) {
        qWarning("Cannot read %s: %s", qUtf8Printable(path), qUtf8Printable(why));
        return nullptr;
    }
    // The size is checked before reading, so a file over the limit is never loaded into memory.
    if (file.size() > maxOldStyleFileSize) {
        qWarning("Cannot read %s as an old document: larger than %lld bytes", qUtf8Printable(path),
                 static_cast<long long>(maxOldStyleFileSize));
        return nullptr;
    }
    // Reading one byte past the limit catches a file that grew after the size check. With a limit
    // of 1000, a file grown to 1500 bytes yields 1001 bytes and is refused below.
    const QByteArray data = file.read(maxOldStyleFileSize + 1);
    if (data.size() > maxOldStyleFileSize) {
        qWarning("Cannot read %s as an old document: it grew while read", qUtf8Printable(path));
        return nullptr;
    }
    QString reason;
    const std::optional<QVariant> plist =
        PropertyListReader::propertyListFromData(data, nullptr, &reason);
    // A property list that parses but is not a dictionary, such as an array or a string, is
    // refused like one that does not parse. The warning says which of the two happened.
    if (!plist || plist->typeId() != QMetaType::QVariantMap) {
        qWarning().noquote() << QStringLiteral("%1 is no old document:").arg(path)
                             << (plist ? QStringLiteral("not a dictionary") : reason);
        return nullptr;
    }
    std::shared_ptr<TWMapsDoc> document = loadDocumentFromOldStyleDictionary(plist->toMap());
    // The error is only written when the caller passed somewhere to put it.
    if (!document && error)
        *error = OldStyleRefused;
    return document;
}

namespace {
// Each thread keeps its own failure reason, so two reads on different threads cannot see each
// other's reason.
thread_local QString t_readFailure;
} // namespace

void TWFileIO::noteReadFailure(const QString &reason)
{
    // Only the first reason noted since the last clear is kept; later notes cannot overwrite it.
    if (t_readFailure.isEmpty())
        t_readFailure = reason;
}

QString TWFileIO::readFailureMessage(const QString &reason)
{
    // A depth failure gets its own message naming the element limit instead of the parser's
    // wording.
    if (reason.contains(QLatin1String("Excessive depth")))
        return TWLocalizedString(StringTable::DadoZiz,
                                 "The file cannot be opened: its branches nest deeper than "
                                 "Thinkweb can read (more than %1 levels of elements).")
            .arg(XMLDetail::maxElementDepth);
    // Trimming and dropping one final period keeps the sentence from ending in "..". For example,
    // "Bad tag.\n" becomes "The file is damaged: Bad tag."
    QString why = reason.trimmed();
    if (why.endsWith(QLatin1Char('.')))
        why.chop(1);
    return TWLocalizedString(StringTable::DadoZiz, "The file is damaged: %@.")
        .replace(QLatin1String("%@"), why);
}

std::shared_ptr<TWMapsDoc> TWFileIO::readDocumentFromFile(const QString &path,
                                                          QString *errorMessage)
{
    // Cleared first, so a reason left by an earlier read on this thread is not reported for this
    // file.
    t_readFailure.clear();
    // A refused read ends the loading it started: its progress panel must
    // not stay over the alert that says why.
    bool started = false;
    // Records whether this load posted Start, so that Finish is posted below only when a progress
    // panel was begun.
    const ObserverToken startObserver = NotificationCenter::defaultCenter().observe(
        LoadingNotifications::Start, nullptr, [&started](const Notification &) { started = true; });
    int error = LoadSucceeded;
    std::shared_ptr<TWMapsDoc> document;
    // Memory that runs out while the document is read refuses it; the
    // program goes on.
    try {
        document = loadDocumentFromFile(path, false, &error);
        if (document) {
            notePicturesCutShort(*document);
            return document;
        }
    } catch (const std::bad_alloc &) {
        qWarning("Cannot open %s: out of memory", qUtf8Printable(path));
        document.reset();
        error = LoadTooLarge;
    }
    // Takes the noted reason and empties the thread-local in one step.
    const QString found = std::exchange(t_readFailure, QString());
    if (started)
        NotificationCenter::defaultCenter().post(LoadingNotifications::Finish);
    if (errorMessage)
        *errorMessage = loadErrorMessage(error);
    // For these two errors, no old-format fallback is tried; the message from loadErrorMessage
    // stands.
    if (error == LoadTooLarge || error == LoadDiskFull)
        return nullptr;
    // A package that gave no document is reported as one refused.
    int shown = OldStyleRefused;
    // shown stays OldStyleRefused unless the old-format reader runs, so only that reader can lead
    // to the "not a Thinkweb document" wording.
    if (error == LoadNoEntries)
        document = loadOldStyleDocumentFromFile(path, &shown);
    // The message is replaced in this order of precedence: an unreadable file, then the reason
    // noted during a refused load, then not a property list, and otherwise a generic damage
    // message.
    if (!document && errorMessage) {
        // A number alone tells the user nothing: say what is wrong with the file.
        QFile file;
        QString why;
        if (!RegularFile::open(file, path, &why))
            *errorMessage = TWLocalizedString(StringTable::DadoZiz, "The file cannot be read: %@.")
                                .replace(QLatin1String("%@"), why);
        else if (error == LoadRefused && !found.isEmpty())
            *errorMessage = readFailureMessage(found);
        else if (shown == OldStyleNotPropertyList)
            *errorMessage = TWLocalizedString(StringTable::DadoZiz,
                                              "The file is damaged or is not a Thinkweb document.");
        else
            *errorMessage =
                TWLocalizedString(StringTable::DadoZiz,
                                  "The file is damaged: Thinkweb cannot read a document from it.");
    }
    return document;
}
