/*
 * Turns maps into Keynote presentation packages. The export reads the chosen template folder once
 * into a KeynotePackage and copies it for each map. Each copy's index XML is parsed with libxml2,
 * the bullet and blank masters are found, the map slide and text slides are built through a
 * KeynoteXMLStream that spools finished parts, and the written index is stored as a spooled file
 * in the package. KeynotePackage::writeTo builds the package in a staging folder and renames it
 * into place. Generated ids come from a shared counter that skips the map's graphic numbers during
 * one generateKeynoteFile call, and files that fail to write are reported together in one alert.
 */
#include "exchange/KeynoteExportController_Shapes.h"
#include "exchange/KeynoteXMLStream.h"
#include "exchange/TWExportController.h"
#include "exchange/TWKeynoteTemplates.h"
#include "graphics/TWGraphic.h"
#include "model/TWFileIO.h"
#include "model/TWMap.h"
#include "platform/Alerts.h"
#include "platform/FreedMemory.h"
#include "platform/ProgramEnd.h"
#include "platform/RegularFile.h"
#include "platform/TWLocalizedString.h"
#include "platform/UserDefaults.h"
#include "platform/WholeFile.h"

#ifdef __GLIBC__
#endif
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

namespace {

// A template holds its index in one of these two forms; the compressed one is looked for first.
const QString kCompressedIndex = QStringLiteral("index.apxl.gz");
const QString kIndex = QStringLiteral("index.apxl");

// Localized text from the DadoZiz string table, looked up by the given key text.
QString dadoZiz(const char *key)
{
    return TWLocalizedString(StringTable::DadoZiz, QString::fromUtf8(key));
}

// A modal alert with a single OK button.
void alert(const QString &title, const QString &message)
{
    Alerts::current().runAlertPanel(
        title, message, {TWLocalizedString(StringTable::General, QStringLiteral("OK"))});
}

void alertExportFailed()
{
    alert(dadoZiz("Error exporting to Keynote"),
          dadoZiz("Please see the Console for detailed messages"));
}

// A relative path that stays inside the package folder.
bool isSafeName(const QString &name)
{
    // Examples: Data/pic.tiff passes, while /tmp/x, a/../b, ./a, a//b and a name with a trailing
    // slash all fail, because any empty, . or .. part is refused.
    if (name.isEmpty() || QDir::isAbsolutePath(name))
        return false;
    for (const QString &part : name.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

// Deleters that free the parsed document and the XPath context on every return path of
// generateKeynoteFile.
struct DocumentDeleter
{
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
struct ContextDeleter
{
    void operator()(xmlXPathContext *context) const { xmlXPathFreeContext(context); }
};

// Runs the query with node as the context node, so relative queries such as child::key:stylesheet
// start there. The result object is freed, but the node pointers belong to the document and stay
// usable while it lives. A query that fails or matches nothing gives an empty list.
QList<xmlNodePtr> evaluate(xmlXPathContextPtr context, const char *query, xmlNodePtr node)
{
    QList<xmlNodePtr> result;
    context->node = node;
    xmlXPathObjectPtr object = xmlXPathEvalExpression(BAD_CAST query, context);
    if (object && object->nodesetval)
        for (int i = 0; i < object->nodesetval->nodeNr; ++i)
            result << object->nodesetval->nodeTab[i];
    xmlXPathFreeObject(object);
    return result;
}

} // namespace

// --- ids ---

QSet<qint64> KeynoteExportController::s_reserved;

quint32 KeynoteExportController::takeCounter()
{
    // Hands out the next counter value that is not a reserved graphic number: with the counter at
    // 5 and both 5 and 6 reserved, it returns 7 and leaves the counter at 8.
    quint32 value = s_counter++;
    while (!s_reserved.isEmpty() && s_reserved.contains(value))
        value = s_counter++;
    return value;
}

void KeynoteExportController::setReservedNumbers(QSet<qint64> numbers)
{
    // Replaces the whole reserved set; an empty set turns the skipping off.
    s_reserved = std::move(numbers);
}

// --- package ---

std::optional<KeynotePackage> KeynotePackage::fromFolder(const QString &path)
{
    // Reads every regular file under the folder into memory, hidden ones included, under its path
    // relative to the folder with / separators. A missing path or a path that is not a folder
    // gives nothing, and a single file that cannot be opened fails the whole read.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir())
        return std::nullopt;
    KeynotePackage package;
    const QDir root(path);
    // Links are not followed: a package holds its own files only.
    QDirIterator files(path, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        QFile in;
        if (!RegularFile::open(in, file))
            return std::nullopt;
        package.m_files.insert(root.relativeFilePath(file), Entry{in.readAll(), nullptr});
    }
    return package;
}

void KeynotePackage::addRegularFile(const QByteArray &data, const QString &preferredName)
{
    // Keeps the bytes in memory and replaces any entry of the same name.
    m_files.insert(preferredName, Entry{data, nullptr});
}

void KeynotePackage::addSpooledFile(std::shared_ptr<QFile> file, const QString &preferredName)
{
    // Keeps only the file object, whose bytes are read from disk when the package is written or
    // fileData asks for them; the shared pointer keeps that object alive until then.
    m_files.insert(preferredName, Entry{QByteArray(), std::move(file)});
}

QByteArray KeynotePackage::fileData(const QString &name) const
{
    // An unknown name, or a spooled file that no longer opens, gives an empty array, the same
    // result as an empty file.
    const auto it = m_files.constFind(name);
    if (it == m_files.cend())
        return {};
    if (!it->spooled)
        return it->data;
    QFile in(it->spooled->fileName());
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

bool KeynotePackage::writeTo(const QString &path, QString *error) const
{
    // Told as every failed write of a file tells its cause.
    auto fail = [&](int result, const QString &reason) {
        // When error is given, it gets the cause worded by TWFileIO for this path; the function
        // itself always returns false.
        if (error)
            *error = TWFileIO::saveFailureCause(result, path, reason);
        return false;
    };
    auto failSaying = [&](const QString &said) {
        // An error text equal to the system's text for a full disk or an exceeded quota counts as
        // disk full; any other text is a packing failure.
        return fail(said == qt_error_string(ENOSPC) || said == qt_error_string(EDQUOT)
                        ? TWFileIO::SaveDiskFull
                        : TWFileIO::SavePackFailed,
                    said);
    };
    auto failWriting = [&](const QFileDevice &device) {
        QString said;
        // A failed write or flush asks TWFileIO for the device's cause.
        const int result = TWFileIO::failedWrite(device, &said);
        return fail(result, said);
    };
    const QFileInfo target(path);
    const QDir parent = target.absoluteDir();
    const QFileInfo folder(parent.path());
    // The folder must be writable and searchable, because both a new folder and a rename are made
    // inside it.
    if (target.fileName().isEmpty() || !folder.isDir() || !folder.isWritable() ||
        !folder.isExecutable())
        return fail(TWFileIO::SaveFolderUnwritable, {});
    if (!WholeFile::nameFits(path))
        return fail(TWFileIO::SaveNameTooLong, {});

    // Everything is built here first, and any return before the final rename leaves this folder to
    // QTemporaryDir, which removes it with its partial contents; the rename needs it on the
    // target's file system.
    QTemporaryDir staging(WholeFile::templateBeside(path));
    if (!staging.isValid())
        return failSaying(staging.errorString());
    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
        // Each name is checked before it is joined to the staging path, so no entry is written
        // outside the folder.
        if (!isSafeName(it.key()))
            return fail(TWFileIO::SavePackFailed,
                        QStringLiteral("unsafe file name %1").arg(it.key()));
        const QString file = staging.filePath(it.key());
        // Parent folders for nested names such as Data/pic.tiff are made on demand.
        if (!QDir().mkpath(QFileInfo(file).absolutePath()))
            return failSaying(qt_error_string(errno));
        // A spooled file on the same disk becomes the package's by a second
        // name, not by a copy.
        // It gets the mode a file made here would get, not the spool's own.
        if (it->spooled &&
            ::link(QFile::encodeName(it->spooled->fileName()).constData(),
                   QFile::encodeName(file).constData()) == 0) {
            // The umask can only be read by setting it, so it is set to 0 and put back at once.
            // With a mask of 022, the linked file gets 0644.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            if (::chmod(QFile::encodeName(file).constData(), 0666 & ~mask) != 0)
                return failSaying(qt_error_string(errno));
            continue;
        }
        // When link fails, whether for a spool on another disk or any other reason, the file is
        // copied instead.
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return failSaying(out.errorString());
        if (it->spooled) {
            QFile in(it->spooled->fileName());
            if (!in.open(QIODevice::ReadOnly))
                return failSaying(in.errorString());
            while (!in.atEnd()) {
                if (ProgramEnd::isRequested())
                    return fail(TWFileIO::SavePackFailed, QStringLiteral("the program is ending"));
                // Copies in 4 MiB pieces (1 << 22 bytes) and checks between pieces whether the
                // program is ending; an empty read before the end is treated as a read error.
                const QByteArray chunk = in.read(1 << 22);
                if (chunk.isEmpty())
                    return failSaying(in.errorString());
                if (out.write(chunk) != chunk.size())
                    return failWriting(out);
            }
        } else if (out.write(it->data) != it->data.size()) {
            return failWriting(out);
        }
        // The last bytes wait in the buffer: a full disk shows here.
        if (!out.flush())
            return failWriting(out);
    }

    // The package takes the mode a saved file would: the one it replaces
    // keeps its own, a new one follows the user's umask (the staging
    // folder was made private).
    mode_t mode = 0;
    struct stat existing;
    // lstat does not follow links, so only a real folder at the target lends its mode. A link, a
    // file or nothing falls back to the umask: with 022, the package folder gets 0755.
    if (::lstat(QFile::encodeName(target.absoluteFilePath()).constData(), &existing) == 0 &&
        S_ISDIR(existing.st_mode)) {
        // The & 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the
        // file-type bits.
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0777 & ~mask;
    }
    if (::chmod(QFile::encodeName(staging.path()).constData(), mode) != 0)
        return failSaying(qt_error_string(errno));

    // The complete package takes the target's place; what was there is
    // moved aside first and removed only once the new one is in place.
    const QString destination = target.absoluteFilePath();
    QString previous;
    // QFileInfo::exists is false for a dangling link, but the link still blocks the rename, so
    // isSymLink is checked as well.
    if (target.exists() || target.isSymLink()) {
        // The old package is moved to a sibling of the staging folder, so it can be renamed back
        // if the swap fails.
        previous = staging.path() + QStringLiteral("-previous");
        if (::rename(QFile::encodeName(destination).constData(),
                     QFile::encodeName(previous).constData()) != 0)
            return failSaying(qt_error_string(errno));
    }
    if (::rename(QFile::encodeName(staging.path()).constData(),
                 QFile::encodeName(destination).constData()) != 0) {
        // errno is read before the restore, so an error from the restore cannot replace the cause.
        const QString said = qt_error_string(errno);
        if (!previous.isEmpty())
            QDir().rename(previous, destination);
        return failSaying(said);
    }
    // The staging folder is now the package at destination, so QTemporaryDir must not try to
    // remove it when it goes out of scope.
    staging.setAutoRemove(false);
    if (!previous.isEmpty()) {
        // A link that was moved aside is removed as a link and never followed into the folder it
        // points to.
        if (QFileInfo(previous).isDir() && !QFileInfo(previous).isSymLink())
            QDir(previous).removeRecursively();
        else
            QFile::remove(previous);
    }
    return true;
}

// --- placement ---

KeynoteExportController::Placement KeynoteExportController::mapPlacement(Rect bounds,
                                                                         int slideWidth,
                                                                         int slideHeight,
                                                                         long long zoomPercent)
{
    // A percent below 1 or an empty map would mirror the map or divide by
    // zero; a map smaller than a point is fitted as a point (the zoom is at
    // most 2 either way).
    const long long percent = std::max<long long>(zoomPercent, 1);
    // Infinite or NaN bounds count as 0, and negative sizes count as empty.
    auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    const float x = finite(bounds.x()), y = finite(bounds.y());
    const float w = std::max(finite(bounds.width()), 0.0f);
    const float h = std::max(finite(bounds.height()), 0.0f);

    // Each fit is the slide side times percent / 100, divided by the map side, with sides below
    // one point counted as one.
    const float fitV = float(percent * slideHeight) * 0.01f / std::max(h, 1.0f);
    const float fitH = float(percent * slideWidth) * 0.01f / std::max(w, 1.0f);
    // The smaller fit keeps the whole map on the slide, less 0.03. Example: a slide of 800 × 600,
    // percent 100 and a map of 400 × 200 at (100, 50) give fits of 2 and 3, so the zoom is 1.97.
    float zoom = (fitH < fitV ? fitH : fitV) - 0.03f;
    if (zoom > 2.0f)
        zoom = 2.0f;
    // Written as !(zoom > 0) so that NaN is caught as well.
    if (!(zoom > 0))
        zoom = 0.01f;
    Placement placement;
    placement.zoom = zoom;
    // The offsets centre the zoomed map and cancel its origin. In the example, xOffset = (800 −
    // 788) / 2 − 197 = −191 and yOffset = (600 − 394) / 2 − 98.5 = 4.5, so the map spans x from 6
    // to 794.
    placement.xOffset = (float(slideWidth) - w * zoom) * 0.5f - x * zoom;
    placement.yOffset = (float(slideHeight) - h * zoom) * 0.5f - y * zoom;
    return placement;
}

std::pair<QString, int> KeynoteExportController::templateForSetting(long long index)
{
    if (const TWKeynoteTemplates::Template *entry = TWKeynoteTemplates::templateAt(index))
        return {TWKeynoteTemplates::packagePath(*entry), entry->keynoteVersion};
    // An index with no template entry gives the support folder and version 0.
    return {TWKeynoteTemplates::supportFolder(), 0};
}

// --- one presentation ---

bool KeynoteExportController::generateKeynoteFile(const QString &templatePath,
                                                  KeynotePackage &package, int keynoteVersion,
                                                  TWMap &map)
{
    // The ids, the stored write failure and the stop flag start fresh for each presentation.
    resetIds();
    m_writeFailure.clear();
    m_stopped = false;

    QString indexName;
    std::optional<QByteArray> data;
    // The index is read from the template folder on disk in whichever form the package lists; the
    // compressed form wins if both are present.
    if (package.contains(kCompressedIndex)) {
        indexName = kCompressedIndex;
        data = TWFileIO::gzDataFromFile(templatePath + QLatin1Char('/') + kCompressedIndex);
    } else if (package.contains(kIndex)) {
        indexName = kIndex;
        QFile file;
        if (RegularFile::open(file, templatePath + QLatin1Char('/') + kIndex))
            data = file.readAll();
    } else {
        alert(QStringLiteral("Error"),
              dadoZiz("Incorrect version of Keynote template - Thinkweb will only use Keynote 2 "
                      "and 3 templates."));
        qWarning("Incorrect version of Keynote template - Thinkweb will only use Keynote 2 & 3 "
                 "templates.");
        return false;
    }

    const long long zoomPercent =
        UserDefaults::standard().integerForKey(QStringLiteral("ExportKeynoteZoomPercent"));
    if (!data || data->isEmpty()) {
        qWarning("Keynote template was empty.");
        return false;
    }
    // The bytes must decode as UTF-8 and contain some text before libxml2 parses them.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(*data);
    if (decoder.hasError() || text.isEmpty()) {
        qWarning("This is not a valid Keynote file - no contents found");
        return false;
    }
    std::unique_ptr<xmlDoc, DocumentDeleter> doc(
        xmlReadMemory(data->constData(), int(data->size()), nullptr, "UTF-8", XML_PARSE_NONET));
    if (!doc) {
        qWarning("Failed to parse the keynote file.");
        return false;
    }
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    if (!root) {
        qWarning("Empty Keynote document");
        return false;
    }

    std::unique_ptr<xmlXPathContext, ContextDeleter> context(xmlXPathNewContext(doc.get()));
    if (!context) {
        qWarning("Couldn't set up keynote namespace");
        return false;
    }
    const KeynoteNamespaces ns = KeynoteNamespaces::forDocument(doc.get());
    // A namespace the document lacks is only warned about here; the later checks of ns.key, ns.sf
    // and ns.sfa are what stop the export.
    auto registerPrefix = [&](xmlNsPtr space, const char *prefix, const char *failure) {
        if (!space || !space->href ||
            xmlXPathRegisterNs(context.get(), BAD_CAST prefix, space->href) != 0)
            qWarning("%s", failure);
    };
    registerPrefix(ns.key, "key", "Couldn't set up keynote namespace");
    registerPrefix(ns.sfa, "sfa", "Couldn't set up sfa namespace");
    registerPrefix(ns.sf, "sf", "Couldn't set up sf namespace");

    const QList<xmlNodePtr> sizes =
        ns.key ? evaluate(context.get(), "/key:presentation/key:size", root) : QList<xmlNodePtr>();
    if (sizes.isEmpty()) {
        qWarning("No presentation size defined in Keynote file");
        return false;
    }
    const QString widthText = TWKeynoteXML::attribute(sizes.first(), ns.sfa, "w");
    if (!ns.sfa || widthText.isNull()) {
        qWarning("No width defined in Keynote file");
        return false;
    }
    const QString heightText = TWKeynoteXML::attribute(sizes.first(), ns.sfa, "h");
    if (heightText.isNull()) {
        qWarning("No height defined in Keynote file");
        return false;
    }

    map.removeAllGraphicOrderCache();
    const Placement placement =
        mapPlacement(map.getBoundingDrawingRectForAllGraphics(), CFormat::intValue(widthText),
                     CFormat::intValue(heightText), zoomPercent);

    // Masters: the second in theme order carries bullets, the fourth is blank.
    if (!ns.key || !ns.sf || !ns.sfa) {
        qWarning("Could not find bullet style sheet for theme");
        return false;
    }
    const QList<xmlNodePtr> masters =
        evaluate(context.get(),
                 "/key:presentation/key:theme-list/key:theme/key:master-slides/"
                 "key:master-slide",
                 root);
    if (masters.isEmpty()) {
        qWarning("Could not find bullet style sheet for theme");
        return false;
    }
    QStringList order;
    for (xmlNodePtr ref :
         evaluate(context.get(), "/key:presentation/key:master-order/key:master-slide-ref", root)) {
        const QString id = TWKeynoteXML::attribute(ref, ns.sfa, "IDREF");
        if (!id.isNull())
            order << id;
    }
    // value returns an empty string when the order has fewer than two or four entries; no master
    // then matches, and the checks below fail.
    const QString bulletMaster = order.value(1);
    const QString blankMaster = order.value(3);
    QString bulletSheet, blankSheet, bulletLayer, blankLayer;
    for (xmlNodePtr master : masters) {
        const QString id = TWKeynoteXML::attribute(master, ns.sfa, "ID");
        if (id.isNull() || (id != bulletMaster && id != blankMaster))
            continue;
        QString sheet, layer;
        if (const QList<xmlNodePtr> sheets =
                evaluate(context.get(), "child::key:stylesheet", master);
            !sheets.isEmpty())
            sheet = TWKeynoteXML::attribute(sheets.first(), ns.sfa, "ID");
        // A layer is found by its sf:type/sf:string value, and parent->parent climbs from that
        // string through sf:type to the sf:layer whose ID is wanted. If several layers match, the
        // last one wins.
        for (xmlNodePtr kind : evaluate(
                 context.get(), "child::key:page/sf:layers/sf:layer/sf:type/sf:string", master)) {
            if (TWKeynoteXML::attribute(kind, ns.sfa, "string") ==
                    QLatin1String("BGMasterSlideLayer") &&
                kind->parent && kind->parent->parent)
                layer = TWKeynoteXML::attribute(kind->parent->parent, ns.sfa, "ID");
        }
        // One master can be both the bullet and the blank master, so the two tests are kept
        // separate.
        if (id == bulletMaster)
            bulletSheet = sheet, bulletLayer = layer;
        if (id == blankMaster)
            blankSheet = sheet, blankLayer = layer;
    }
    const std::pair<const QString *, const char *> checks[] = {
        {&bulletSheet, "Could not find bullet style sheet for theme"},
        {&blankSheet, "Could not find blank style sheet for theme"},
        {&bulletLayer, "Could not find bullet master layer info for theme"},
        {&blankLayer, "Could not find blank master layer info for theme"},
    };
    // All four values must be found; the first one missing names the failure.
    for (const auto &[value, message] : checks) {
        if (value->isEmpty()) {
            qWarning("%s", message);
            return false;
        }
    }
    const QList<xmlNodePtr> lists =
        evaluate(context.get(), "/key:presentation/key:slide-list", root);
    if (lists.isEmpty()) {
        qWarning("No slide list defined in Keynote file");
        return false;
    }
    xmlNodePtr slideList = lists.first();

    // Graphic ids ("TWGraphicStyle-<number>") and counter ids share their
    // kinds: the counter keeps clear of the map's graphic numbers.
    QSet<qint64> numbers;
    for (const auto &graphic : map.allGraphics())
        if (graphic)
            numbers.insert(graphic->graphicNumber());
    // The reserved set stays in force until Release's destructor clears it, which happens on every
    // return from here on.
    setReservedNumbers(std::move(numbers));
    struct Release
    {
        ~Release() { KeynoteExportController::setReservedNumbers({}); }
    } release;
    if (ProgramEnd::isRequested())
        return false;

    // Finished parts of the slides go to spool files as they are made.
    KeynoteXMLStream stream(doc.get());
    // m_stream points at this stack object only while this call runs; Detach clears it and
    // m_slidesPlace on every exit, so later calls cannot reach a destroyed stream.
    m_stream = &stream;
    struct Detach
    {
        KeynoteExportController &exporter;
        ~Detach() { exporter.m_stream = nullptr, exporter.m_slidesPlace = -1; }
    } detach{*this};
    // A write that failed on the way (the temporary files' disk full) is
    // told with its cause, as a failed write of the package is.
    const auto writeFailed = [&](const QFileDevice *file) {
        // The stream's own failure comes first, and a device's error is used only when the stream
        // reports success. With neither, m_writeFailure stays empty and the caller shows the
        // general alert instead.
        if (stream.writeResult() != TWFileIO::SaveSucceeded) {
            m_writeFailure =
                TWFileIO::saveFailureCause(stream.writeResult(), {}, stream.errorString());
        } else if (file) {
            QString said;
            const int result = TWFileIO::failedWrite(*file, &said);
            m_writeFailure = TWFileIO::saveFailureCause(result, {}, said);
        }
        return false;
    };
    // The map slide uses the blank master and the computed placement, and its pictures go into
    // package.
    if (!createMapSlide(blankMaster, blankLayer, blankSheet, slideList, root, placement.zoom,
                        placement.xOffset, placement.yOffset, keynoteVersion, map, package)) {
        qWarning().noquote()
            << QStringLiteral("Error creating graphic slides: %1").arg(stream.errorString());
        return writeFailed(nullptr);
    }
    // The text slides, most of the presentation, go straight to the file
    // rather than through a spool.
    auto index = std::make_shared<QTemporaryFile>(
        QDir::temp().filePath(QStringLiteral("Thinkweb-index-XXXXXX")));
    // The index file is created in the system temp folder and opened before any text slide is
    // made.
    if (!index->open()) {
        qWarning().noquote() << QStringLiteral("The presentation could not be written: %1")
                                    .arg(index->errorString());
        return writeFailed(index.get());
    }
    // The slide list is marked so that what is written under it from here goes straight to the
    // index file; a negative mark means failure.
    m_slidesPlace = stream.mark(slideList);
    if (m_slidesPlace < 0 || ProgramEnd::isRequested() ||
        !stream.writeDirectly(m_slidesPlace, *index)) {
        qWarning().noquote()
            << QStringLiteral("Error creating text slides: %1").arg(stream.errorString());
        return writeFailed(nullptr);
    }
    // The text slides use the bullet master; flush then finishes the marked place.
    if (!createTextSlides(bulletMaster, bulletLayer, bulletSheet, slideList, root, keynoteVersion,
                          map) ||
        !stream.flush(m_slidesPlace)) {
        qWarning().noquote()
            << QStringLiteral("Error creating text slides: %1").arg(stream.errorString());
        return writeFailed(nullptr);
    }

    // The rest of the document then goes to the index. The message shows the stream's error if it
    // has one, and the file's otherwise.
    if (!stream.writeTo(*index) || !index->flush()) {
        qWarning().noquote() << QStringLiteral("The presentation could not be written: %1")
                                    .arg(stream.errorString().isEmpty() ? index->errorString()
                                                                        : stream.errorString());
        return writeFailed(index.get());
    }
    // The file is closed but kept: the shared pointer handed to the package keeps the temporary
    // file until the package is written.
    index->close();
    // The tree of a large map's slides is many small blocks: its pages go
    // back to the system.
    context.reset();
    doc.reset();
    data.reset();
    // Pages the allocator keeps after a large tree was freed go back to the system.
    FreedMemory::giveBack();
    // Written uncompressed, whichever form the template held.
    package.removeFile(indexName);
    package.removeFile(kIndex);
    package.addSpooledFile(std::move(index), kIndex);
    return true;
}

// --- the export ---

void KeynoteExportController::exportMaps(const QList<std::shared_ptr<TWMap>> &maps,
                                         const QString &path)
{
    // One file name per map is derived from the chosen path. A missing name becomes empty, which
    // writeTo refuses as an unwritable folder.
    const QStringList names = TWExportController::fileNamesForChosenName(path, int(maps.size()));
    QList<std::pair<std::shared_ptr<TWMap>, QString>> targets;
    for (qsizetype i = 0; i < maps.size(); ++i)
        targets.append({maps[i], names.value(i)});
    exportMapsToFiles(targets);
}

void KeynoteExportController::exportMapsToFiles(
    const QList<std::pair<std::shared_ptr<TWMap>, QString>> &targets)
{
    const auto [templatePath, version] = templateForSetting(
        UserDefaults::standard().integerForKey(QStringLiteral("ExportKeynoteVersionAndSize")));
    // The template is loaded from disk only once; each map below works on its own copy.
    const std::optional<KeynotePackage> original = KeynotePackage::fromFolder(templatePath);
    if (!original) {
        qWarning().noquote()
            << QStringLiteral("Error opening standard keynote file at path: %1").arg(templatePath);
        alertExportFailed();
        return;
    }
    // Files that cannot be written are told of once, with the reason, after
    // the others are written: one folder the user cannot write to would
    // otherwise raise an alert per map.
    QList<std::pair<QString, QString>> unwritten;
    const auto tellUnwritten = [&unwritten]() {
        if (unwritten.isEmpty())
            return;
        const auto &[first, cause] = unwritten.first();
        QString message =
            dadoZiz("Failed to write to file %@.").replace(QStringLiteral("%@"), first);
        message += QLatin1Char(' ') + cause;
        if (unwritten.size() > 1) {
            QStringList others;
            for (qsizetype i = 1; i < unwritten.size(); ++i)
                others << unwritten[i].first;
            message += QLatin1Char(' ') +
                       dadoZiz("Not written either: %@.")
                           .replace(QStringLiteral("%@"), others.join(QStringLiteral(", ")));
        }
        alert(dadoZiz("Error exporting to Keynote"), message);
    };
    for (const auto &[map, target] : targets) {
        // Null maps are skipped without any report.
        if (!map)
            continue;
        // Every presentation starts from the untouched template.
        KeynotePackage package = *original;
        const bool generated = generateKeynoteFile(templatePath, package, version, *map);
        // The program is ending: nothing more is written, and a file this
        // export would have replaced stays as it was.
        if (ProgramEnd::isRequested())
            return;
        if (!generated) {
            // With m_stopped set, only the files that have already failed are reported, and the
            // loop ends without the general alert.
            if (m_stopped) {
                tellUnwritten();
                return;
            }
            // The disk that took the work in progress is full: told as a
            // file that could not be written, and no later one is tried.
            if (!m_writeFailure.isEmpty()) {
                unwritten.append({target, m_writeFailure});
                tellUnwritten();
                return;
            }
            // Any other generation failure ends the export with the general alert, shown after the
            // collected failures.
            tellUnwritten();
            alertExportFailed();
            return;
        }
        QString reason;
        const bool written = package.writeTo(target, &reason);
        // An ending stopped the copy: nothing to tell.
        if (ProgramEnd::isRequested())
            return;
        if (!written) {
            qWarning().noquote() << QStringLiteral("Keynote export: %1").arg(reason);
            // A failed write does not stop the loop: later maps are still tried, and this one is
            // reported at the end.
            unwritten.append({target, reason});
        }
    }
    tellUnwritten();
}
