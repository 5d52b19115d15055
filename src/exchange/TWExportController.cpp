/*
 * Carries out the export commands: most of them ask the export panel for maps and file names
 * through runPanel, turn each map into the chosen format, and hand the bytes to writeData, which
 * alerts on any failure. Drawing happens inside a RenderingScope, which shows the map in its
 * window, hides its selection and ends text editing, then puts all of this back. When it ends, the
 * scope sets m_stopped if the progress panel was cancelled or the program is ending, and the
 * export loops check it before writing. Settings are read from UserDefaults, whose defaults
 * sharedExportController registers once. PanelChoiceScope clears the panel's background choice
 * when each export ends, and Keynote and PowerPoint files are left to their own exporters.
 */
#include "exchange/TWExportController.h"

#include "MindManagerImpExp/mmExport.h"
#include "exchange/KeynoteExportController.h"
#include "exchange/TWExportPanel.h"
#include "exchange/TWGifPalette.h"
#include "exchange/TWImpressHost.h"
#include "exchange/TWOPMLExport.h"
#include "exchange/TWPowerPointExporter.h"
#include "interface/ProgressPanelController.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWMapUtilities.h"
#include "graphics/TWTextArea.h"
#include "mapdrawing/TWMapImages.h"
#include "mapdrawing/TWMap_Drawing.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/Alerts.h"
#include "platform/LastingPool.h"
#include "platform/ProgramEnd.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "render/DrawingContext.h"
#include "render/PictureDrawing.h"
#include "support/RichTextFormat.h"

#include <QBuffer>
#include <QDebug>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

#include <gif_lib.h>
#include <poppler/qt6/poppler-qt6.h>

namespace {

// Looks the key up in the DadoZiz string table; callers fill in the %@, %d or %1 placeholders of
// the result themselves.
QString dadoZiz(const char *key)
{
    return TWLocalizedString(StringTable::DadoZiz, QString::fromUtf8(key));
}

UserDefaults &defaults()
{
    return UserDefaults::standard();
}

// True only when all four values are finite and both sizes are positive, so a NaN origin or a
// zero-width rect fails and nothing later divides by a zero or infinite size.
bool usableRect(Rect r)
{
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height) && r.size.width > 0 && r.size.height > 0;
}

// giflib writes through a callback; the buffer collects the file.
int writeToBuffer(GifFileType *gif, const GifByteType *bytes, int length)
{
    // UserData is the QByteArray that encodeGif passed to EGifOpen; returning the full length
    // tells giflib every byte was taken.
    static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(bytes), length);
    return length;
}

// Reduces the image to an 8-bit palette and writes a single-frame GIF into a byte array. On any
// failure *error gets a reason and an empty array is returned.
QByteArray encodeGif(const QImage &source, QString *error)
{
    const QImage image = TWGifPalette::toIndexed8(source);
    // A null image or one without a colour table cannot be indexed into a GIF palette.
    if (image.isNull() || image.colorCount() == 0) {
        *error = QStringLiteral("the image could not be reduced to 256 colours");
        return {};
    }
    QByteArray out;
    int code = 0;
    // The byte array goes in as user data for writeToBuffer; code receives the error when opening
    // fails.
    GifFileType *gif = EGifOpen(&out, writeToBuffer, &code);
    if (!gif) {
        *error = QString::fromUtf8(GifErrorString(code));
        return {};
    }
    // The colour map's size must be a power of two.
    int bits = 1;
    // With 200 colours, bits climbs until 1 << 8 = 256 is no longer below 200, so the map has 256
    // entries. With a single colour, bits stays 1 and the map has 2 entries.
    while ((1 << bits) < image.colorCount())
        ++bits;
    ColorMapObject *palette = GifMakeMapObject(1 << bits, nullptr);
    // Slots past the image's own colours are filled with black to round the map up to its
    // power-of-two size.
    for (int i = 0; i < palette->ColorCount; ++i) {
        const QRgb c = i < image.colorCount() ? image.color(i) : qRgb(0, 0, 0);
        palette->Colors[i] = {GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
    }
    // The screen uses the whole palette as its global map with background index 0, and the image
    // descriptor covers the full screen without interlace or a local map. && keeps the image
    // descriptor from being written when the screen descriptor fails.
    bool ok = EGifPutScreenDesc(gif, image.width(), image.height(), bits, 0, palette) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, image.width(), image.height(), false, nullptr) == GIF_OK;
    // One scan line per row, width pixels each; the loop stops at the first failed line. The
    // const_cast is only there because giflib takes a non-const pointer.
    for (int y = 0; ok && y < image.height(); ++y)
        ok = EGifPutLine(gif, const_cast<GifByteType *>(image.constScanLine(y)), image.width()) ==
             GIF_OK;
    if (!ok)
        *error = QString::fromUtf8(GifErrorString(gif->Error));
    // The palette and the gif handle are released on both paths; out is returned only when every
    // put succeeded.
    GifFreeMapObject(palette);
    EGifCloseFile(gif, &code);
    return ok ? out : QByteArray();
}

} // namespace

// --- settings ---

const QList<std::pair<QString, QVariant>> &TWExportController::defaultSettings()
{
    // Key and default pairs that registerDefaults hands to UserDefaults; the static list is built
    // on first use.
    static const QList<std::pair<QString, QVariant>> settings = {
        {"ExportJpegCompressionFactor", 0.7},
        {"ExportMapBackground", false},
        {"ExportBitmapSpecificWidth", 600},
        {"ExportBitmapSpecificWidthEnabled", false},
        {"ExportTextIndentSelection", 0.0},
        {"ExportTextIndentNoOfSpaces", 1.0},
        {"ExportTextIncludeBranchText", false},
        {"ExportTextIncludeBranchNotes", false},
        {"ExportTextIncludeAttachedGraphicText", false},
        {"ExportTextIncludeSWText", false},
        {"ExportTextIncludeHiddenText", false},
        {"ExportKeynoteVersionAndSize", 2},
        {"ExportKeynoteIncludeHiddenBranchText", true},
        {"ExportKeynoteZoomPercent", 100},
        {"ExportKeynoteSubBranchesPerPage", 10},
        {"ExportKeynoteTextSizeMultiplier", 4.0},
        {"ExportPPTIncludeHiddenBranchText", true},
        {"ExportPPTZoomPercent", 100},
        {"ExportPPTSubBranchesPerPage", 10},
        {"ExportPPTTextSizeMultiplier", 1.0},
        {"ExportScreenScriptFormat", 0},
        {"ExportScreenScriptIncludeDadoZizText", false},
        {"ExportScreenScriptIncludeBranchNotes", false},
        {"ExportScreenScriptIncludeAttachedGraphicText", false},
        {"ExportScreenScriptIncludeBranchesWithoutScriptText", false},
        {"ExportScreenScriptIncludeHiddenBranches", false},
        {"ExportScreenScriptIncludeAllScript", false},
    };
    return settings;
}

void TWExportController::registerDefaults(UserDefaults &userDefaults)
{
    QVariantMap values;
    // Pairs go into a QVariantMap, so a repeated key would keep only its last value.
    for (const auto &[key, value] : defaultSettings())
        values.insert(key, value);
    userDefaults.registerDefaults(values);
}

TWExportController::TWExportController() : m_panelRunner(&TWExportPanel::run) {}

TWExportController &TWExportController::sharedExportController()
{
    // Made on the first call and never deleted, so it lasts until the program ends.
    static TWExportController *shared = new TWExportController;
    // Registering tells those who watch the settings, and they may ask for
    // this controller again: it is there by then.
    static bool registered = false;
    if (!registered) {
        // The flag is set before registering, so a re-entrant call made while registering returns
        // the controller without registering twice.
        registered = true;
        registerDefaults(UserDefaults::standard());
    }
    return *shared;
}

// --- map list and names ---

bool TWExportController::validateMenuItem() const
{
    // Export menu items are enabled only while there is a host with an active document.
    return m_host && m_host->activeDocument();
}

// Rebuilds the panel's rows from the active document: the current map first, then the others in
// document order, each row starting out selected.
void TWExportController::refreshMapArrayController()
{
    m_rows.clear();
    TWMapsDoc *document = m_host ? m_host->activeDocument() : nullptr;
    if (!document)
        return;
    const std::shared_ptr<TWMap> current =
        document->objectInMapsAtIndex(document->currentMapNumber());
    auto addRow = [&](const std::shared_ptr<TWMap> &map) {
        m_rows.append({true, nameForMap(*map), map});
    };
    if (current)
        addRow(current);
    // Null maps and the current map are skipped, so the current map is listed once.
    for (const std::shared_ptr<TWMap> &map : document->maps())
        if (map && map != current)
            addRow(map);
}

// An explicit map name wins. Otherwise the root's text is made into a file name, and failing that
// a numbered default is used.
QString TWExportController::nameForMap(const TWMap &map) const
{
    const QString name = map.mapName();
    if (!name.isEmpty())
        return name;
    QString text;
    if (map.root() && map.root()->enclosedTextArea())
        text = map.root()->enclosedTextArea()->text().string();
    if (!text.isEmpty()) {
        // Collects the whitespace and control characters that actually occur, to be used as the
        // sets for the replacements below.
        QString whitespace, controls;
        for (const QChar c : std::as_const(text)) {
            if (c.isSpace())
                whitespace += c;
            else if (c.category() == QChar::Other_Control)
                controls += c;
        }
        // For example, "Ideas: a/b\n" becomes "Ideas: a/b " here and then "Ideas ab " once the
        // slash and colon are removed; the trailing space is kept.
        TWMapUtilities::replaceAllOccurrencesOfCharactersInSet(whitespace, QStringLiteral(" "),
                                                               text);
        // Characters no file name can hold.
        TWMapUtilities::replaceAllOccurrencesOfCharactersInSet(QStringLiteral("/:"), QString(),
                                                               text);
        TWMapUtilities::replaceAllOccurrencesOfCharactersInSet(controls, QString(), text);
        return text;
    }
    // indexOfMap is zero-based, so the third map gives "DadoZiz 3"; a map without a document is
    // numbered 1.
    const int position = map.document() ? map.document()->indexOfMap(&map) + 1 : 1;
    return dadoZiz("DadoZiz %d").replace(QStringLiteral("%d"), QString::number(position));
}

// Drops only the text after the last dot, and only when QFileInfo finds a suffix:
// "report.final.pdf" gives "report.final", while "a.b/map" stays as it is.
QString TWExportController::pathWithoutExtension(const QString &path)
{
    if (QFileInfo(path).suffix().isEmpty())
        return path;
    QStringList pieces = path.split(QLatin1Char('.'));
    pieces.removeLast();
    return pieces.join(QLatin1Char('.'));
}

// One file keeps the chosen name as it is. Several files get numbers from 1, so "Map.png" with 3
// gives "Map 1.png", "Map 2.png" and "Map 3.png"; a count of 0 gives an empty list.
QStringList TWExportController::fileNamesForChosenName(const QString &chosen, int count)
{
    if (count == 1)
        return {chosen};
    QStringList names;
    const QString stem = pathWithoutExtension(chosen);
    const QString extension = QFileInfo(chosen).suffix();
    // A name without extension gets none (not a trailing dot).
    for (int i = 1; i <= count; ++i)
        names << (extension.isEmpty() ? QStringLiteral("%1 %2").arg(stem).arg(i)
                                      : QStringLiteral("%1 %2.%3").arg(stem).arg(i).arg(extension));
    return names;
}

// --- windows ---

void TWExportController::displayMap(const TWMap *map)
{
    TWMapsDoc *document = documentForMap(map);
    if (!document)
        return;
    const int index = document->indexOfMap(map);
    // The map is already current, so nothing changes and undo is left alone.
    if (index == document->currentMapNumber())
        return;
    // Showing a map to draw it is no edit of the document.
    UndoManager *undo = document->undoManager();
    if (undo)
        undo->disableUndoRegistration();
    document->setCurrentMapNumber(index);
    if (undo)
        undo->enableUndoRegistration();
}

// Returns the first of the host's ordered documents that holds the map. It returns null without a
// host or map, or when no document holds it.
TWMapsDoc *TWExportController::documentForMap(const TWMap *map) const
{
    if (!m_host || !map)
        return nullptr;
    for (TWMapsDoc *document : m_host->orderedDocuments())
        if (document && document->indexOfMap(map) >= 0)
            return document;
    return nullptr;
}

// --- writing ---

void TWExportController::alertWriteFailure(const QString &path, const WholeFile::Result &result)
{
    // A folder that may not be written in is what the message names; any
    // other cause (a full disk, a size limit) is named instead.
    const QString message =
        result.error != 0 && !result.notPermitted()
            ? dadoZiz("Thinkweb could not write to the file %@. %1").arg(result.explanation())
            : dadoZiz("Thinkweb could not write to the file %@ - please check that you have "
                      "permission to create files in this directory.");
    // "%@" is replaced after arg() has filled in %1. When result.error is 0 or the cause is a
    // missing permission, the permission wording is shown.
    Alerts::current().runAlertPanel(
        dadoZiz("Error saving file"), QString(message).replace(QStringLiteral("%@"), path),
        {TWLocalizedString(StringTable::General, QStringLiteral("OK"))});
}

void TWExportController::alertImageNotMade(const QString &path, const QString &reason)
{
    Alerts::current().runAlertPanel(
        dadoZiz("Error saving file"),
        dadoZiz("The image for the file %1 could not be made: %2.").arg(path, reason),
        {TWLocalizedString(StringTable::General, QStringLiteral("OK"))});
}

// Empty data is never written; it goes to the alert with a default-constructed Result. Returns
// true only after a successful write, and logs the system's reason when a write fails.
bool TWExportController::writeData(const QByteArray &data, const QString &path)
{
    WholeFile::Result result;
    if (!data.isEmpty()) {
        result = WholeFile::write(path, data);
        if (result)
            return true;
        qWarning("Could not write %s: %s", qUtf8Printable(path),
                 qUtf8Printable(result.systemReason()));
    }
    alertWriteFailure(path, result);
    return false;
}

// Pairs each selected map with its file name, in list order. Returns an empty list when there is
// no document or runner, when the panel is cancelled or gives no path, or when replacing files is
// declined.
QList<std::pair<std::shared_ptr<TWMap>, QString>> TWExportController::runPanel(const Action &action)
{
    refreshMapArrayController();
    if (m_rows.isEmpty() || !m_panelRunner)
        return {};
    TWExportPanelRequest request{
        dadoZiz(action.title.toUtf8().constData()), action.fileType, action.settings, {}};
    for (const MapRow &row : std::as_const(m_rows)) {
        request.mapNames << row.name;
        // True if any listed map has a dark background, whether or not it ends up selected.
        request.darkBackground = request.darkBackground ||
                                 (row.map && TWMapImages::hasDarkBackground(*row.map));
    }
    const std::optional<TWExportPanelResult> result = m_panelRunner(request);
    if (!result || result->path.isEmpty())
        return {};
    // Kept for includeBackground until the export's PanelChoiceScope resets it.
    m_includeBackground = result->includeBackground;
    const QList<MapRow> rows = m_rows;
    QList<int> selected;
    // Out-of-range and repeated rows are dropped and the rest are sorted, so with 3 rows the rows
    // {2, 0, 2, 5} become {0, 2} and are numbered 1 and 2.
    for (int row : result->selectedRows)
        if (row >= 0 && row < rows.size() && !selected.contains(row))
            selected << row;
    std::sort(selected.begin(), selected.end());
    const QStringList names = fileNamesForChosenName(result->path, int(selected.size()));

    // The panel confirmed only the name chosen; numbered files it did not
    // show are confirmed here before they are replaced.
    if (selected.size() > 1) {
        QStringList existing;
        for (const QString &name : names)
            if (QFileInfo::exists(name))
                existing << QFileInfo(name).fileName();
        if (!existing.isEmpty()) {
            const int answer = Alerts::current().runAlertPanel(
                dadoZiz("Replace existing files?"),
                dadoZiz("These files already exist and will be replaced: %@")
                    .replace(QStringLiteral("%@"), existing.join(QStringLiteral(", "))),
                {dadoZiz("Replace"), TWLocalizedString(StringTable::General, "Cancel")}, 1);
            // Any answer other than the first button, Replace, cancels the whole export and writes
            // no file.
            if (answer != 0)
                return {};
        }
    }
    QList<std::pair<std::shared_ptr<TWMap>, QString>> chosen;
    // names has one entry per selected row, because fileNamesForChosenName was given
    // selected.size().
    for (qsizetype i = 0; i < selected.size(); ++i)
        chosen.append({rows[selected[i]].map, names[i]});
    return chosen;
}

namespace {

// The panel's choices hold for the export they were made for.
struct PanelChoiceScope
{
    std::optional<bool> &choice;
    // Runs on every return, including an early one after a cancel, so the next export goes back to
    // the stored ExportMapBackground.
    ~PanelChoiceScope() { choice.reset(); }
};

} // namespace

// Uses the panel's choice during the export it was made for, and the stored setting otherwise.
bool TWExportController::includeBackground() const
{
    return m_includeBackground.value_or(defaults().boolForKey("ExportMapBackground"));
}

void TWExportController::exportPDF()
{
    // Created before runPanel, so the choice the panel stores is cleared however this function
    // returns.
    const PanelChoiceScope scope{m_includeBackground};
    for (const auto &[map, path] :
         runPanel({"Export image to PDF file", "pdf", TWExportPanelRequest::Settings::Vector})) {
        const QByteArray data = vectorImageDataOfType(PDF, *map);
        // m_stopped was set when the drawing's RenderingScope ended; a cancel drops this map's
        // data and all the maps after it.
        if (m_stopped)
            return;
        writeData(data, path);
    }
}

void TWExportController::exportEPS()
{
    const PanelChoiceScope scope{m_includeBackground};
    for (const auto &[map, path] :
         runPanel({"Export image to EPS file", "eps", TWExportPanelRequest::Settings::Vector})) {
        QString error;
        const QByteArray data = vectorImageDataOfType(EPS, *map, &error);
        if (m_stopped)
            return;
        // A conversion error gets the image alert. Empty data with no reason, as from unusable
        // bounds, goes on to writeData and its write-failure alert.
        if (data.isEmpty() && !error.isEmpty()) {
            // Nothing is written for this map; the others still are.
            alertImageNotMade(path, error);
            continue;
        }
        writeData(data, path);
    }
}

void TWExportController::exportToBitmapImageType(int type)
{
    static const QHash<int, std::pair<const char *, const char *>> titles = {
        {TIFF, {"Export image to TIFF file", "tiff"}},
        {BMP, {"Export image to BMP file", "bmp"}},
        {GIF, {"Export image to GIF file", "gif"}},
        {JPEG, {"Export image to JPEG file", "jpg"}},
        {PNG, {"Export image to PNG file", "png"}}};
    // An unknown type returns before any panel is shown.
    if (!titles.contains(type))
        return;
    const auto [title, fileType] = titles.value(type);
    const PanelChoiceScope scope{m_includeBackground};
    const auto chosen = runPanel({title, fileType,
                                  type == JPEG ? TWExportPanelRequest::Settings::Jpeg
                                               : TWExportPanelRequest::Settings::Bitmap});
    // Read once for all the maps; encodeBitmap clamps it to 0–1.
    const double factor = defaults().doubleForKey("ExportJpegCompressionFactor");
    for (const auto &[map, path] : chosen) {
        QString error;
        const QImage image = imageRepForMap(*map, &error);
        if (m_stopped)
            return;
        QByteArray data;
        if (!image.isNull())
            data = encodeBitmap(image, type, factor, &error);
        // Both a failed drawing and a failed encoding end here, with error holding whichever
        // reason was set.
        if (data.isEmpty()) {
            // Nothing is written for this map; the others still are.
            alertImageNotMade(path, error);
            continue;
        }
        writeData(data, path);
    }
}

void TWExportController::exportRTF()
{
    for (const auto &[map, path] :
         runPanel({"Export to rich text file", "rtf", TWExportPanelRequest::Settings::Text})) {
        // Type 0 always sets the branch-text option in textViewOfType, because that bit is
        // conditional only for type 1.
        const std::optional<AttributedString> text = textViewOfType(0, *map);
        // A missing text gives empty data, which writeData reports as a write failure.
        writeData(text ? RichTextFormat::rtfFromAttributedString(*text) : QByteArray(), path);
    }
}

void TWExportController::exportPowerPoint()
{
    TWImpressHost impress;
    // The Impress host and the exporter are both destroyed when this function returns.
    TWPowerPointExporter exporter(*this, impress);
    exporter.setPanelRunner(m_panelRunner);
    exporter.begin();
}

void TWExportController::exportOPML()
{
    QList<std::pair<QString, qint64>> dropped;
    for (const auto &[map, path] :
         runPanel({"Export to OPML", "opml", TWExportPanelRequest::Settings::Text})) {
        qint64 count = 0;
        // The file and its count are recorded only when exportDadoZiz reports success; count is
        // filled in by that call.
        if (TWOPMLExport().exportDadoZiz(*map, path, *this, &count))
            dropped.append({path, count});
    }
    // Once for the whole export, however many files it wrote.
    if (const QString notice = TWOPMLExport::leftOutNotice(dropped); !notice.isEmpty())
        Alerts::current().runAlertPanel(dadoZiz("Not everything was exported"), notice,
                                        {TWLocalizedString(StringTable::General, "OK")});
}

void TWExportController::exportKeynote()
{
    const auto chosen =
        runPanel({"Export to Keynote file", "key", TWExportPanelRequest::Settings::Keynote});
    // Nothing is exported when the panel is cancelled; otherwise every chosen map and path goes to
    // the shared Keynote exporter.
    if (!chosen.isEmpty())
        KeynoteExportController::sharedExporter().exportMapsToFiles(chosen);
}

void TWExportController::exportMindManager()
{
    // What the files could not hold is told once, for all of them.
    QStringList leftOutOf;
    int leftOut = 0;
    for (const auto &[map, path] :
         runPanel({"Export MindManager XML File", "xml", TWExportPanelRequest::Settings::None})) {
        int left = 0;
        // Only files that were written count toward the notice; each file is stamped with the
        // current date and time.
        if (writeData(mmExport::xmlDataForMap(*map, QDateTime::currentDateTime(), &left), path) &&
            left > 0) {
            leftOut += left;
            leftOutOf << QStringLiteral("“%1”").arg(QFileInfo(path).fileName());
        }
    }
    // The singular wording is used for exactly one character. The files are listed quoted and
    // separated by commas.
    if (leftOut > 0)
        Alerts::current().runAlertPanel(
            dadoZiz("Not everything was exported"),
            leftOut == 1
                ? dadoZiz("1 character that XML cannot hold (a control character or a lone "
                          "half of a character) was left out of %1.")
                      .arg(leftOutOf.join(QStringLiteral(", ")))
                : dadoZiz("%1 characters that XML cannot hold (control characters or lone "
                          "halves of characters) were left out of %2.")
                      .arg(leftOut)
                      .arg(leftOutOf.join(QStringLiteral(", "))),
            {TWLocalizedString(StringTable::General, QStringLiteral("OK"))});
}

// --- rendering ---

// The window shows the map while it is drawn and the map is drawn without
// its selection or an edit in progress; all is put back afterwards.
class TWExportController::RenderingScope
{
public:
    // m_progress is declared before m_wait, so it already exists when m_wait's callback is built,
    // and m_wait is destroyed first. m_wait passes each done/total step to the progress panel and
    // returns the panel's answer.
    RenderingScope(TWExportController &controller, TWMap &map)
        : m_controller(controller), m_map(map),
          m_progress(dadoZiz("Drawing the map’s pictures…")),
          m_wait([this](int done, int total) { return m_progress.step(done, total); })
    {
        // Cleared so that a cancel from an earlier drawing does not stop this one.
        controller.m_stopped = false;
        TWExportHost *host = controller.m_host;
        // The map's own document: the one whose window is switched to draw it,
        // whichever window is active while the panel goes away.
        m_document = controller.documentForMap(&map);
        // Recorded before displayMap switches maps, so m_shown is the map the user was looking at.
        if (m_document)
            m_shown = m_document->objectInMapsAtIndex(m_document->currentMapNumber());
        // The window keeps showing what the user saw.
        if (host && m_document)
            host->setWindowUpdatesEnabled(*m_document, false);
        controller.displayMap(&map);
        // Saved and then cleared, so that selection highlights are not drawn into the export.
        m_selection = map.selectedGraphics();
        map.removeAllSelectedGraphics();
        if (host && m_document)
            host->endEditingTextArea(*m_document);
    }
    ~RenderingScope()
    {
        // The program's end stops the drawing as Cancel does: nothing is written.
        m_controller.m_stopped = m_progress.wasCancelled() || ProgramEnd::isRequested();
        m_map.removeAllSelectedGraphics();
        // Puts the saved graphics back in their original order by index.
        for (qsizetype i = 0; i < m_selection.size(); ++i)
            m_map.insertObjectInSelectedGraphicsAtIndex(m_selection[i], int(i));
        m_map.removeAllGraphicOrderCache();
        if (m_controller.m_host && m_document)
            m_controller.m_host->setWindowUpdatesEnabled(*m_document, true);
        // Switched back after window updates are turned on again; if the drawn map was the one
        // shown, displayMap does nothing.
        if (m_shown)
            m_controller.displayMap(m_shown.get());
    }
    WindowWait &wait() { return m_progress; }

private:
    TWExportController &m_controller;
    TWMap &m_map;
    TWMapsDoc *m_document = nullptr;
    std::shared_ptr<TWMap> m_shown;
    TWMap::GraphicList m_selection;
    ProgressWait m_progress;
    PictureDrawing::ReadyWaitScope m_wait;
};

QByteArray TWExportController::vectorImageDataOfType(int type, TWMap &map, QString *error)
{
    RenderingScope scope(*this, map);
    return renderVector(type, map, scope.wait(), error);
}

namespace {

// Converting a large map to PostScript takes seconds: it runs off the
// window's thread while the wait keeps the window answering and offers
// Cancel. A cancelled conversion runs on to its end unheeded.
QByteArray epsWhileWaiting(WindowWait &wait, const QByteArray &pdf, Size pageSize, QString *error)
{
    // A single-thread pool that lasts for the program, so conversions run one at a time.
    static QThreadPool *threads = lastingPool(1);
    struct Converted
    {
        QByteArray eps;
        QString error;
    };
    // pdf and pageSize are captured by value, so an abandoned task never refers to the caller's
    // objects.
    QFuture<Converted> future = QtConcurrent::run(threads, [pdf, pageSize] {
        Converted converted;
        converted.eps = TWExportController::epsFromPDF(pdf, pageSize, &converted.error);
        return converted;
    });
    // Polls every 10 ms. A false from step means Cancel: an empty array is returned, *error is
    // left untouched, and the task's result is never read.
    while (!future.isFinished()) {
        if (!wait.step(0, 1))
            return {};
        QThread::msleep(10);
    }
    Converted converted = future.result();
    if (error)
        *error = converted.error;
    return converted.eps;
}

} // namespace

QByteArray TWExportController::renderVector(int type, TWMap &map, WindowWait &wait, QString *error)
{
    // Bounds are checked before the type, so an empty map gives empty data for any type.
    const Rect bounds = map.getBoundingPrintingRectForAllGraphics();
    if (!usableRect(bounds)) {
        qWarning().noquote() << "Export controller failed to find usefull bounds:"
                             << bounds.toString();
        return {};
    }
    if (type != PDF && type != EPS)
        return {};
    // The setting is passed to the drawing, so the map's own flag (what
    // it prints with and saves) stays as it was.
    const QByteArray pdf =
        TWMapImages::pdfOfMapRect(map, bounds, includeBackground());
    if (type == PDF)
        return pdf;
    // The bounds' size becomes the PostScript paper size.
    return epsWhileWaiting(wait, pdf, bounds.size, error);
}

namespace {

// Whether the page of a converted EPS draws anything: the converter gives
// back an empty page, and says it worked, when it cannot rasterise a large
// page with transparency.
bool epsPageDrawsSomething(const QByteArray &eps)
{
    // Looks at the page body, between %%EndPageSetup and %%PageTrailer (or %%Trailer). Any line
    // that is not blank, a % comment or "showpage" counts as drawing; a body holding only
    // "showpage", or missing markers, gives false.
    const qsizetype start = eps.indexOf("%%EndPageSetup");
    if (start < 0)
        return false;
    qsizetype end = eps.indexOf("%%PageTrailer", start);
    if (end < 0)
        end = eps.indexOf("%%Trailer", start);
    if (end < 0)
        return false;
    for (const QByteArray &line : eps.mid(start, end - start).split('\n')) {
        const QByteArray word = line.trimmed();
        if (!word.isEmpty() && !word.startsWith("%") && word != "showpage")
            return true;
    }
    return false;
}

} // namespace

// Runs on the pool thread and converts only page 1. The paper size is rounded up to whole points,
// so a width of 600.2 becomes 601.
QByteArray TWExportController::epsFromPDF(const QByteArray &pdf, Size pageSize, QString *error)
{
    const auto fail = [error](const char *reason) {
        if (error)
            *error = QString::fromLatin1(reason);
        return QByteArray();
    };
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
    // A PDF that cannot be loaded, is locked, or has no pages cannot be converted.
    if (!document || document->isLocked() || document->numPages() < 1)
        return fail("the map's drawing could not be read for conversion to PostScript");
    QByteArray eps;
    QBuffer buffer(&eps);
    buffer.open(QIODevice::WriteOnly);
    std::unique_ptr<Poppler::PSConverter> converter = document->psConverter();
    converter->setOutputDevice(&buffer);
    converter->setPageList({1});
    converter->setPaperWidth(int(std::ceil(pageSize.width)));
    converter->setPaperHeight(int(std::ceil(pageSize.height)));
    converter->setPSOptions(Poppler::PSConverter::PrintToEPS);
    if (!converter->convert())
        return fail("the map could not be converted to PostScript");
    // A conversion that reports success but draws nothing is still treated as a failure.
    if (!epsPageDrawsSomething(eps))
        return fail("the PostScript converter gave back an empty page; the map may be too "
                    "large to be converted (export it as PDF instead)");
    return eps;
}

// Sizes the image from the map's printing bounds, optionally scaled to a set width, then draws the
// map into it inside a RenderingScope. On failure it returns a null image with the reason in
// *error.
QImage TWExportController::imageRepForMap(TWMap &map, QString *error)
{
    RenderingScope scope(*this, map);
    QString reason;
    QImage image;
    const Rect bounds = map.getBoundingPrintingRectForAllGraphics();
    double width = bounds.size.width, height = bounds.size.height;
    if (!usableRect(bounds)) {
        reason = QStringLiteral("the map has nothing to draw");
    } else {
        if (defaults().boolForKey("ExportBitmapSpecificWidthEnabled")) {
            long long target = defaults().integerForKey("ExportBitmapSpecificWidth");
            // A stored width below 1 is reset to 600 and saved, so the panel shows the value that
            // was used.
            if (target < 1) {
                target = 600;
                defaults().setInteger(target, "ExportBitmapSpecificWidth");
            }
            // The aspect ratio is kept: bounds of 1200×800 with a target of 600 give 600×400.
            height *= double(target) / width;
            width = double(target);
        }
        // The height is never below one pixel, so a long, thin map scaled down still gets a row.
        const double pixelsWide = std::round(width), pixelsHigh = std::max(1.0, std::round(height));
        // The product is compared as a double so it cannot overflow. The message gives the limit
        // in whole megapixels, using integer division.
        if (pixelsWide * pixelsHigh > double(maximumBitmapPixels)) {
            reason = QStringLiteral("%1 by %2 pixels is larger than the %3 megapixels an image "
                                    "may have")
                         .arg(pixelsWide, 0, 'f', 0)
                         .arg(pixelsHigh, 0, 'f', 0)
                         .arg(maximumBitmapPixels / 1'000'000);
        } else {
            // QImage is null when the memory for it cannot be had.
            image = QImage(int(pixelsWide), int(pixelsHigh), QImage::Format_ARGB32_Premultiplied);
            if (image.isNull()) {
                reason = QStringLiteral("there is not enough memory for the image");
            } else {
                image.fill(Qt::transparent);
                image.setDotsPerMeterX(2835); // 72 dpi: a pixel a point
                image.setDotsPerMeterY(2835);
                const bool background = includeBackground();
                // A false result from drawWhenReady discards the image.
                const bool drawn = PictureDrawing::drawWhenReady(image, [&](QPainter &painter) {
                    painter.setRenderHint(QPainter::Antialiasing);
                    painter.setRenderHint(QPainter::SmoothPixmapTransform);
                    // Maps the bounds onto the pixel grid; without a set width the scale is 1
                    // apart from rounding.
                    painter.scale(pixelsWide / bounds.size.width,
                                  pixelsHigh / bounds.size.height);
                    DrawingContext context(painter, false);
                    // The translation comes after the scale, so it is in map units and puts the
                    // bounds' origin at pixel 0,0.
                    context.painter().translate(-bounds.origin.x, -bounds.origin.y);
                    TWMapDrawing::drawMapInRect(context, map, bounds,
                                                {.drawBackground = true,
                                                 .drawSelection = false,
                                                 .backgroundOffScreen = background});
                });
                if (!drawn)
                    image = QImage();
            }
        }
    }
    if (error)
        *error = reason;
    return image;
}

// Turns the drawn image into file bytes. JPEG, GIF and BMP are first flattened onto white, while
// TIFF and PNG keep their alpha.
QByteArray TWExportController::encodeBitmap(const QImage &source, int type, double jpegFactor,
                                            QString *error)
{
    QString reason;
    QImage image = source;
    if (type == JPEG || type == GIF || type == BMP) {
        // Formats without (usable) transparency get the map on white.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.setDotsPerMeterX(image.dotsPerMeterX());
        flat.setDotsPerMeterY(image.dotsPerMeterY());
        flat.fill(Qt::white);
        // The temporary QPainter finishes painting at the end of this statement, before flat is
        // copied into image.
        QPainter(&flat).drawImage(0, 0, image);
        image = flat;
    }
    QByteArray data;
    if (type == GIF) {
        data = encodeGif(image, &reason);
    } else {
        static const QHash<int, QByteArray> formats = {
            {TIFF, "tiff"}, {BMP, "bmp"}, {JPEG, "jpeg"}, {PNG, "png"}};
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, formats.value(type));
        if (type == JPEG)
            writer.setQuality(int(std::lround(std::clamp(jpegFactor, 0.0, 1.0) * 100.0)));
        // For an unlisted type, formats.value gives an empty format name and contains() fails it,
        // with the reason taken from the writer.
        if (!formats.contains(type) || !writer.write(image)) {
            reason = writer.errorString();
            data.clear();
        }
    }
    if (error)
        *error = reason;
    return data;
}

// Builds an outline text of the map with the selection cleared, then restores the selection.
std::optional<AttributedString> TWExportController::textViewOfType(int type, TWMap &map)
{
    const TWMap::GraphicList selection = map.selectedGraphics();
    map.removeAllSelectedGraphics();
    UserDefaults &d = defaults();
    TWExportHost::OutlineTextRequest request;
    request.type = type;
    // Option bits: 1 notes, 2 attached-graphic text, 4 SW text, 8 hidden text, 16 branch text. For
    // example, type 0 with notes and hidden text on gives 1|8|16 = 25.
    request.options = (d.boolForKey("ExportTextIncludeBranchNotes") ? 1 : 0) |
                      (d.boolForKey("ExportTextIncludeAttachedGraphicText") ? 2 : 0) |
                      (d.boolForKey("ExportTextIncludeSWText") ? 4 : 0) |
                      (d.boolForKey("ExportTextIncludeHiddenText") ? 8 : 0) |
                      (type != 1 || d.boolForKey("ExportTextIncludeBranchText") ? 16 : 0);
    // Stored as doubles and truncated to int here.
    request.indentSelection = int(d.doubleForKey("ExportTextIndentSelection"));
    request.indentNoOfSpaces = int(d.doubleForKey("ExportTextIndentNoOfSpaces"));
    request.includeAttachedText = d.boolForKey("ExportTextIncludeBranchNotes");
    request.includeGraphicText = d.boolForKey("ExportTextIncludeAttachedGraphicText");
    std::optional<AttributedString> text;
    // Asks the host when there is one, and the static mapOutlineText otherwise.
    text = m_host ? m_host->outlineText(map, request) : TWExportHost::mapOutlineText(map, request);
    // Cleared again before restoring, so the selection afterwards is exactly the saved one,
    // whatever the outline left selected.
    map.removeAllSelectedGraphics();
    for (qsizetype i = 0; i < selection.size(); ++i)
        map.insertObjectInSelectedGraphicsAtIndex(selection[i], int(i));
    return text;
}
