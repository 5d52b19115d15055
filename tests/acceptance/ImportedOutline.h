#pragma once

// An outline of `total` items as the window benchmarks make it, imported by
// the program and saved, as a user makes a big map; made once a run for each
// size. Empty when it could not be made.

#include "../../bench/WindowBenchSupport.h"
#include "application/DocumentController.h"
#include "application/TWDocument.h"
#include "application/TWImportController.h"
#include "exchange/TWOPMLImportExport.h"
#include "model/TWFileIO.h"

#include <QDir>
#include <QHash>

namespace Acceptance {

inline QString importedOutline(TWDocumentController &controller, int total)
{
    static QHash<int, QString> saved;
    if (saved.contains(total))
        return saved.value(total);
    const QString outline = WindowBench::outlineFile(total);
    if (outline.isEmpty())
        return QString();
    TWImportController importer(controller);
    TWImportController::Readers readers;
    readers.opml = [](TWMap &map, const QString &path, QString *reason) {
        return TWOPMLImportExport().importFile(path, map, reason);
    };
    importer.setReaders(readers);
    TWDocument *imported = importer.importOPMLFileAtPathReturningDocument(outline);
    if (!imported)
        return QString();
    const QString path =
        QDir(WindowBench::folder().path()).filePath(QStringLiteral("imported-%1.tweb").arg(total));
    const bool written = imported->writeToFile(path) == TWFileIO::SaveSucceeded;
    imported->clearChangeCount();
    imported->close();
    if (written)
        saved.insert(total, path);
    return written ? path : QString();
}

} // namespace Acceptance
