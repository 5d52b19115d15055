/*
 * Exports chosen maps as a presentation by driving an office program through TWPowerPointHost, one
 * TWPowerPointOperation at a time. begin asks the user for the maps and the file.
 * exportSelectedMaps walks the chosen rows in ascending order, and exportActiveMap, on the first
 * map, launches the office, then adds a slide holding the map's picture (rendered from PDF by
 * Poppler), then one or more text slides per main branch. Every operation passes through
 * runCommand, which stops quietly once the run is cancelled or the program is ending. The slide
 * counters and text offsets describe the slide being filled, and are reset whenever a slide
 * starts.
 */
#include "exchange/TWPowerPointExporter.h"

#include "exchange/TWExportPanel.h"
#include "graphics/TWTextArea.h"
#include "interface/ProgressPanelController.h"
#include "model/TWAttachedText.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/Alerts.h"
#include "platform/ProgramEnd.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "support/Color.h"
#include "support/Font.h"
#include "support/FontRegistry.h"
#include "support/ParagraphStyle.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <cmath>

#include <poppler/qt6/poppler-qt6.h>

// With QtWarningMsg as the default, only warnings and above show unless the category is enabled
// further.
Q_LOGGING_CATEGORY(lcPowerPoint, "thinkweb.powerpoint", QtWarningMsg)

namespace {

using Op = TWPowerPointOperation;

QString pptString(const char *key)
{
    return TWLocalizedString(StringTable::PowerPoint, QString::fromUtf8(key));
}

QString plainText(const TWMapBranch &branch)
{
    return branch.enclosedTextArea() ? branch.enclosedTextArea()->text().string() : QString();
}

AttributedString branchText(const TWMapBranch &branch)
{
    return branch.enclosedTextArea() ? branch.enclosedTextArea()->text() : AttributedString();
}

// The text of the branch's first attached text; null when it has none.
std::shared_ptr<const AttributedString> firstNote(const TWMapBranch &branch)
{
    const auto &texts = branch.attachedTextArray();
    if (texts.isEmpty() || !texts.first())
        return nullptr;
    return texts.first()->text();
}

// Clamps to 0…1, then scales to 0–255 and rounds: 0.5 gives 128, and -0.2 gives 0.
int component(double value)
{
    return int(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

} // namespace

// m_panelRunner defaults to TWExportPanel::run; begin asks for the file only through it. Pictures
// go to a subfolder of the writable generic data location.
TWPowerPointExporter::TWPowerPointExporter(TWExportController &controller, TWPowerPointHost &host)
    : m_controller(controller), m_host(host), m_panelRunner(&TWExportPanel::run)
{
    m_pictureFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                      QStringLiteral("/Thinkweb");
}

QString TWPowerPointExporter::picturePath() const
{
    // The same file is rewritten for every map's picture.
    return QDir(m_pictureFolder).filePath(QStringLiteral("pptExport.tiff"));
}

ProgressPanelController &TWPowerPointExporter::progress()
{
    // Without an own panel, the shared progress panel is used.
    return m_progress ? *m_progress : ProgressPanelController::sharedProgressPanel();
}

void TWPowerPointExporter::alert(const QString &title, const QString &message)
{
    Alerts::current().runAlertPanel(
        title, message, {TWLocalizedString(StringTable::General, QStringLiteral("OK"))});
}

int TWPowerPointExporter::subBranchesPerPage() const
{
    // Below 1 no slide could ever take a branch.
    return int(std::max<long long>(1, UserDefaults::standard().integerForKey(PerPageKey)));
}

// --- the run ---

void TWPowerPointExporter::begin()
{
    // The rows are refreshed before they are read, so the panel lists the current maps.
    m_controller.refreshMapArrayController();
    const QList<TWExportController::MapRow> rows = m_controller.mapRows();
    if (rows.isEmpty() || !m_panelRunner)
        return;
    TWExportPanelRequest request{pptString("Export to LibreOffice Impress"),
                                 "pptx",
                                 TWExportPanelRequest::Settings::PowerPoint,
                                 {}};
    for (const auto &row : rows)
        request.mapNames << row.name;
    // The file is chosen before anything is sent, and Cancel exports nothing.
    const std::optional<TWExportPanelResult> result = m_panelRunner(request);
    // No result (Cancel), an empty path or no selected rows end the run before the office is
    // started.
    if (!result || result->path.isEmpty() || result->selectedRows.isEmpty())
        return;
    exportSelectedMaps(result->selectedRows, result->path);
}

bool TWPowerPointExporter::exportSelectedMaps(const QList<int> &rows, const QString &path)
{
    const QList<TWExportController::MapRow> mapRows = m_controller.mapRows();
    QList<int> chosen;
    // Rows out of range and repeated rows are dropped; sorting makes the maps come out in row
    // order, whatever order they were picked in.
    for (int row : rows)
        if (row >= 0 && row < mapRows.size() && !chosen.contains(row))
            chosen << row;
    std::sort(chosen.begin(), chosen.end());
    if (chosen.isEmpty())
        return false;

    // The maps' own document: once the panel has closed no window need be
    // active yet.
    TWMapsDoc *document = m_controller.documentForMap(mapRows[chosen.first()].map.get());
    // The map on show is remembered, because displayMap switches maps during the run; it is shown
    // again afterwards.
    const std::shared_ptr<TWMap> shown =
        document ? document->objectInMapsAtIndex(document->currentMapNumber()) : nullptr;
    m_launched = false;
    // Starting the office alone takes seconds: the panel shows from the start,
    // and the user may stop the run between any two operations.
    progress().setCancellable(true);
    // The host calls this while it waits for the office, so the progress panel stays responsive
    // and can be cancelled.
    m_host.setWhileWaiting([this] { return progress().keepResponsive(); });
    progress().runIndeterminate(true, 0);
    progress().setInfoString(pptString("Starting LibreOffice Impress…"));
    bool anyMap = false;
    for (int row : std::as_const(chosen)) {
        const std::shared_ptr<TWMap> &map = mapRows[row].map;
        if (!map)
            continue;
        m_controller.displayMap(map.get());
        // An abandoned map leaves its slides and the run goes on, unless the
        // program itself has gone: no later map could be exported either.
        anyMap |= exportActiveMap(*map);
        // The loop stops after a failed launch (m_launched stays false), after the host dies, or
        // after a cancel.
        if (!m_launched || !m_host.isAlive() || progress().isCancelled())
            break;
    }
    if (shown)
        m_controller.displayMap(shown.get());
    // An ending program counts as a cancel.
    const bool cancelled = progress().isCancelled() || ProgramEnd::isRequested();
    // With no map exported whole (each was told of) the presentation holds
    // nothing the user chose: the file chosen stays as it was.
    if (!m_launched || cancelled || !anyMap) {
        // An ending program leaves no office behind it, nor its files.
        if (ProgramEnd::isRequested())
            m_host.abandon();
        else if (m_launched)
            m_host.quitInBackground();
        // Cleared here so that the next run launches afresh.
        m_launched = false;
        m_host.setWhileWaiting({});
        progress().finish();
        progress().setCancellable(false);
        return false;
    }
    m_host.setWhileWaiting({});
    progress().setCancellable(false);
    progress().runIndeterminate(true, 0);
    progress().setInfoString(pptString("Saving the presentation…"));
    QString error;
    // Reached only when the office is running, nothing was cancelled and at least one map was
    // exported whole.
    const bool saved = m_host.save(path, &error);
    progress().finish();
    // The office ends on its own time: the program is usable at once.
    if (ProgramEnd::isRequested())
        m_host.abandon();
    else
        m_host.quitInBackground();
    m_launched = false;
    if (!saved) {
        qCWarning(lcPowerPoint).noquote() << "Saving the presentation failed:" << error;
        alert(TWLocalizedString(StringTable::DadoZiz, QStringLiteral("Error saving file")),
              TWLocalizedString(StringTable::DadoZiz,
                                QStringLiteral("Thinkweb could not write to the file %@ - please "
                                               "check that you have permission to create files "
                                               "in this directory."))
                      .replace(QStringLiteral("%@"), path) +
                  (error.isEmpty() ? QString() : QStringLiteral("\n\n") + error));
        return false;
    }
    // Always true at this point, since anyMap was checked above.
    return anyMap;
}

bool TWPowerPointExporter::runCommand(const Op &operation)
{
    // A cancelled run stops here, without a word: the user asked for it.
    if (progress().isCancelled() || ProgramEnd::isRequested())
        return false;
    QString error;
    // Returns false, without sending anything, once the run is cancelled. Callers stop at the
    // first false, except the note lambda in addSlideBodyForBranch.
    if (m_host.run(operation, &error))
        return true;
    // Cancelled while the answer was awaited: not a failure to report.
    if (progress().isCancelled() || ProgramEnd::isRequested())
        return false;
    // The failure is logged with the operation's command text, then shown once with the host's
    // error text put in place of %@.
    qCWarning(lcPowerPoint).noquote().nospace()
        << "Script execution failed (" << error << "). Script: " << operation.commandText();
    alert(pptString("Error in PowerPoint export"),
          pptString("Error exporting to LibreOffice Impress. Please make sure LibreOffice Impress "
                    "is installed and available. Error message: %@")
              .replace(QStringLiteral("%@"), error));
    return false;
}

bool TWPowerPointExporter::exportActiveMap(TWMap &map)
{
    // The office is launched for the first map of a run only. m_slideCount restarts at 0, so the
    // first picture slide is slide 1.
    if (!m_launched) {
        QString error;
        if (!m_host.launch(&error)) {
            if (progress().isCancelled() || ProgramEnd::isRequested())
                return false;
            qCWarning(lcPowerPoint).noquote().nospace()
                << "Script execution failed (" << error << "). Script: launch";
            alert(pptString("Unable to start LibreOffice Impress"),
                  pptString("Thinkweb was unable to start LibreOffice Impress - please ensure that "
                            "LibreOffice Impress and its Python bridge are installed.") +
                      (error.isEmpty() ? QString() : QStringLiteral("\n\n") + error));
            // m_launched stays false, so exportSelectedMaps stops its loop after this map.
            return false;
        }
        m_launched = true;
        m_slideCount = 0;
    }
    // Each map follows the slides of the maps before it, so that the maps
    // come out in the order they were chosen.
    const int pictureSlide = m_slideCount + 1;
    m_currentProcessingNode = 1;
    // The progress total is the map's branch count plus one.
    m_totalNumberOfNodes = map.branchCount() + 1;
    progress().runIndeterminate(false, m_totalNumberOfNodes);
    progress().setInfoString(TWLocalizedString(StringTable::DadoZiz, QStringLiteral("Image")));

    if (!runCommand(Op::addTitleSlide(pictureSlide))) {
        baleOut();
        return false;
    }
    // Slide numbers advance only after the office has accepted the slide.
    m_slideCount = pictureSlide;
    m_currentSlideNumber = pictureSlide;
    m_slideTextLength = 0;
    m_slideNotesLength = 0;
    // The map's slide is titled by its central branch, as the text slides
    // are by theirs; by the map's name when the central branch says nothing.
    const std::shared_ptr<TWMapBranch> root = map.root();
    AttributedString mapTitle = root ? branchText(*root) : AttributedString();
    // A central branch text that is empty or all whitespace falls back to the map's name; when
    // that is empty too, no title is set.
    if (mapTitle.string().trimmed().isEmpty())
        mapTitle = AttributedString(map.mapName());
    if ((!mapTitle.isEmpty() && !setSlideTitle(mapTitle)) || !createImageFileForActiveMap(map)) {
        baleOut();
        return false;
    }
    // The picture is centred across the slide and within the picture band. For example, a
    // 600-point picture on a slide 720 points wide starts at 60; integer division drops half
    // points.
    const int w = int(m_imageSize.width), h = int(m_imageSize.height);
    if (!runCommand(Op::addPicture(pictureSlide, picturePath(), (SlideWidth - w) / 2,
                                   PictureTop + (PictureHeight - h) / 2, w, h))) {
        baleOut();
        return false;
    }
    if (root) {
        // The central branch's first note goes into the picture slide's notes.
        if (const auto note = firstNote(*root); note && !appendNote(*note)) {
            baleOut();
            return false;
        }
        const TWMapBranch::BranchList mainBranches = root->children();
        // Each main branch opens a text slide titled with its own text; its descendants fill the
        // body, and addSlideBodyForBranch opens more slides when needed.
        for (const auto &branch : mainBranches) {
            m_nodesWrittenCounter = 0;
            progress().setInfoString(plainText(*branch));
            const AttributedString title = branchText(*branch);
            if (!appendSlide() || !setSlideTitle(title) || !addSlideBodyForBranch(*branch, title)) {
                baleOut();
                return false;
            }
        }
    }
    progress().finish();
    return true;
}

// Only ends the progress display; exportSelectedMaps decides what becomes of the office and of the
// slides made so far.
void TWPowerPointExporter::baleOut()
{
    progress().finish();
}

// --- the picture ---

Size TWPowerPointExporter::pictureSize(Size mapSize, double zoomPercent)
{
    // The zoom percent is clamped to 1…1000. The box is that percentage of the slide width and the
    // picture band height, and the map is scaled to fit it, keeping its shape. Example: at 100%
    // with a 720 × 400 box, a 2000 × 1000 map scales by min(0.36, 0.4) = 0.36 to 720 × 360. A zero
    // or NaN map size returns the box itself.
    const double zoom = std::clamp(zoomPercent, 1.0, 1000.0);
    const double boxWidth = zoom * SlideWidth / 100.0, boxHeight = zoom * PictureHeight / 100.0;
    if (!(mapSize.width > 0) || !(mapSize.height > 0))
        return Size(float(boxWidth), float(boxHeight));
    // The whole map in the box, undistorted.
    const double scale = std::min(boxWidth / mapSize.width, boxHeight / mapSize.height);
    return Size(float(mapSize.width * scale), float(mapSize.height * scale));
}

bool TWPowerPointExporter::createImageFileForActiveMap(TWMap &map)
{
    // mkpath creates any missing parents; the isDir check then confirms the folder really is a
    // directory.
    if (!QDir().mkpath(m_pictureFolder) || !QFileInfo(m_pictureFolder).isDir()) {
        alert(pptString("Error creating directory for PowerPoint export."),
              pptString("Please create a directory called %@ and give yourself permission to "
                        "write to it.")
                  .replace(QStringLiteral("%@"), m_pictureFolder));
        return false;
    }
    const QByteArray pdf = m_controller.pdfDataForMap(map);
    // A stopped PDF request ends the map without an alert.
    if (m_controller.wasStopped())
        return false;
    QImage image;
    // An empty PDF, or one without pages, leaves the image null, so writeData gets no bytes.
    if (!pdf.isEmpty()) {
        std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
        std::unique_ptr<Poppler::Page> page =
            document && document->numPages() > 0 ? document->page(0) : nullptr;
        if (page) {
            const QSizeF pageSize = page->pageSizeF();
            m_imageSize = pictureSize(Size(float(pageSize.width()), float(pageSize.height())),
                                      double(UserDefaults::standard().integerForKey(ZoomKey)));
            // Twice the slide's resolution, so the picture stays sharp on a
            // projector; placed at its size in points.
            const double dpi = 144.0 * m_imageSize.width / pageSize.width();
            document->setRenderHint(Poppler::Document::Antialiasing);
            document->setRenderHint(Poppler::Document::TextAntialiasing);
            image = page->renderToImage(dpi, dpi);
        }
    }
    QByteArray data;
    if (!image.isNull()) {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        // A failed TIFF encoding clears data rather than writing part of it.
        if (!QImageWriter(&buffer, "tiff").write(image))
            data.clear();
    }
    // writeData alerts "Error saving file" with the path when it cannot write.
    return m_controller.writeData(data, picturePath()) && QFileInfo::exists(picturePath());
}

// --- text ---

QList<TWPowerPointExporter::Line> TWPowerPointExporter::splitLines(const QString &text)
{
    // \n, \r, \r\n, U+2028 and U+2029 each end a line; \r\n counts as one break. start is each
    // line's offset in text, so attributes can be cut to match. Example: "a\r\nb\n" gives {0,"a"},
    // {3,"b"}, {5,""}. There is always at least one line, and a closing break adds an empty last
    // one.
    QList<Line> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r' && c != QChar(0x2028) && c != QChar(0x2029))
            continue;
        lines.append({start, text.mid(start, i - start)});
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    lines.append({start, text.mid(start)});
    return lines;
}

bool TWPowerPointExporter::appendSlide()
{
    // The counters reset for the new slide before the command is sent; m_slideCount follows only
    // when the office accepts it.
    ++m_currentSlideNumber;
    m_slideTextLength = 0;
    m_slideNotesLength = 0;
    m_nodesWrittenCounter = 0;
    if (!runCommand(Op::addTextSlide(m_currentSlideNumber)))
        return false;
    m_slideCount = m_currentSlideNumber;
    return true;
}

bool TWPowerPointExporter::setSlideTitle(const AttributedString &title)
{
    // A title is one line: its breaks become spaces, one character each, so
    // the attribute ranges still match.
    QString text = title.string();
    for (QChar &c : text)
        if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029))
            c = u' ';
    if (!runCommand(Op::setText(Op::Target::Title, m_currentSlideNumber, text)))
        return false;
    // Title attributes start at offset 0 and use the text size multiplier, as body text does.
    return applyTextAttributesForString(title, 0, Op::Target::Title, true);
}

bool TWPowerPointExporter::appendNote(const AttributedString &note)
{
    // Notes are inserted line by line with a break between lines; each break counts as one
    // character in m_slideNotesLength. Example: "ab\ncd" on empty notes gets attributes at 0, a
    // break, then attributes at 3, and ends at length 5. Note text keeps its own size.
    const QList<Line> lines = splitLines(note.string());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line &line = lines[i];
        if (!runCommand(Op::insertText(Op::Target::Notes, m_currentSlideNumber, line.text)))
            return false;
        const AttributedString part =
            note.attributedSubstringFromRange({line.start, line.text.size()});
        if (!applyTextAttributesForString(part, m_slideNotesLength, Op::Target::Notes, false))
            return false;
        if (i + 1 < lines.size()) {
            if (!runCommand(Op::insertBreak(Op::Target::Notes, m_currentSlideNumber)))
                return false;
            ++m_slideNotesLength;
        }
        m_slideNotesLength += int(line.text.size());
    }
    return true;
}

bool TWPowerPointExporter::applyTextAttributesForString(const AttributedString &string, int offset,
                                                        Op::Target target, bool multiplyTextSize)
{
    // An empty string sends no operations.
    if (string.isEmpty())
        return true;
    double multiplier =
        multiplyTextSize ? UserDefaults::standard().doubleForKey(MultiplierKey) : 1.0;
    // A setting edited by hand must not make every size 0 or overflow it.
    if (!std::isfinite(multiplier) || multiplier <= 0.0)
        multiplier = 1.0;
    // The multiplier stays within (0, 100]; a value that is not finite, or is 0 or below, becomes
    // 1.
    multiplier = std::min(multiplier, 100.0);
    qCDebug(lcPowerPoint, "Text multiplier: %f", multiplier);
    const FontRegistry &fonts = FontRegistry::shared();
    for (qsizetype run = 0; run < string.runCount(); ++run) {
        const AttributedString::Range range = string.runRange(run);
        const TextAttributes &attributes = string.runAttributes(run);
        // Positions sent to the office are 1-based: a run at location 4 with an offset of 10
        // starts at 15.
        const int start = offset + int(range.location) + 1, length = int(range.length);
        auto characters = [&](Op::Kind kind) {
            return Op::characters(kind, target, m_currentSlideNumber, start, length);
        };
        QList<Op> ops;
        const QVariant fontValue = attributes.value(NSFontAttributeName);
        if (fontValue.canConvert<Font>() && !fontValue.value<Font>().isNull()) {
            const Font font = fontValue.value<Font>();
            Op name = characters(Op::Kind::FontName);
            name.text = font.familyName();
            if (name.text.isEmpty()) // not installed here: its PostScript name's family part
                name.text = font.fontName().section(QLatin1Char('-'), 0, 0);
            Op size = characters(Op::Kind::FontSize);
            // Never below 1 point: 9 points times 0.1 rounds down to 0 and becomes 1.
            size.number = std::max(1, int(font.pointSize() * multiplier));
            FontRegistry::Traits traits = fonts.traits(font.fontName());
            // For a font that is not installed, its name adds traits: "Helvetica-BoldOblique"
            // gives both bold and italic.
            if (!fonts.isInstalled(font.fontName())) {
                // A font missing here still says what it was by its name.
                if (font.fontName().contains(QLatin1String("bold"), Qt::CaseInsensitive))
                    traits |= FontRegistry::BoldTrait;
                if (font.fontName().contains(QLatin1String("italic"), Qt::CaseInsensitive) ||
                    font.fontName().contains(QLatin1String("oblique"), Qt::CaseInsensitive))
                    traits |= FontRegistry::ItalicTrait;
            }
            Op italic = characters(Op::Kind::Italic);
            italic.flag = traits & FontRegistry::ItalicTrait;
            Op bold = characters(Op::Kind::Bold);
            bold.flag = traits & FontRegistry::BoldTrait;
            ops << name << size << italic << bold;
        }
        // Runs without a colour are sent as black; colours not in RGB are converted to device RGB
        // before their components are read.
        Color color = Color::blackColor();
        if (const QVariant v = attributes.value(NSForegroundColorAttributeName);
            v.canConvert<Color>())
            color = v.value<Color>();
        if (!color.isRGB())
            color = color.colorUsingColorSpace(Color::Space::DeviceRGB);
        Op rgb = characters(Op::Kind::Color);
        rgb.red = component(color.redComponent());
        rgb.green = component(color.greenComponent());
        rgb.blue = component(color.blueComponent());
        ops << rgb;
        // A baseline offset is sent only when it is finite and not zero.
        if (const double baseline = attributes.value(NSBaselineOffsetAttributeName).toDouble();
            baseline != 0.0 && std::isfinite(baseline)) {
            Op op = characters(Op::Kind::BaselineOffset);
            op.offset = baseline;
            ops << op;
        }
        if (attributes.value(NSUnderlineStyleAttributeName).toInt() != 0)
            ops << characters(Op::Kind::Underline);
        ParagraphStyle paragraph = ParagraphStyle::defaultParagraphStyle();
        if (const QVariant v = attributes.value(NSParagraphStyleAttributeName);
            v.canConvert<ParagraphStyle>())
            paragraph = v.value<ParagraphStyle>();
        Op alignment = characters(Op::Kind::Alignment);
        // An alignment outside the left-to-justified range is sent as left.
        alignment.alignment = paragraph.alignment >= LeftTextAlignment &&
                                      paragraph.alignment <= JustifiedTextAlignment
                                  ? paragraph.alignment
                                  : LeftTextAlignment;
        ops << alignment;
        // Operations go in the order name, size, italic, bold, colour, baseline, underline,
        // alignment; the first failure stops the rest.
        for (const Op &op : std::as_const(ops))
            if (!runCommand(op))
                return false;
    }
    return true;
}

bool TWPowerPointExporter::addSlideBodyForBranch(TWMapBranch &branch, const AttributedString &title)
{
    TWMapBranch::BranchList list;
    branch.allDescendantsIntoArray(list, true);
    // Notes are a courtesy: a note that fails does not stop the slide.
    auto appendNotes = [this](const TWMapBranch &b) {
        const auto note = firstNote(b);
        if (!note || note->isEmpty())
            return;
        // A note is written as the branch's text, a line break, the note and a blank line; the
        // results are ignored.
        appendNote(branchText(b));
        appendNote(AttributedString(QStringLiteral("\n")));
        appendNote(*note);
        appendNote(AttributedString(QStringLiteral("\n\n")));
    };
    appendNotes(branch);
    const int perPage = subBranchesPerPage();
    const bool includeHidden = UserDefaults::standard().boolForKey(IncludeHiddenKey);
    int paragraphs = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        TWMapBranch &entry = *list[i];
        // With perPage at 3, the fourth written entry opens a new slide that carries the same
        // title. Hidden and skipped entries never advance the counter, because the continue below
        // comes before the increment.
        if (m_nodesWrittenCounter == perPage) {
            if (!appendSlide() || !setSlideTitle(title))
                return false;
            paragraphs = 0;
        }
        if (&entry == &branch || (!includeHidden && entry.hidden()))
            continue;
        progress().setInfoString(plainText(entry));
        appendNotes(entry);
        const AttributedString text = branchText(entry);
        const QList<Line> lines = splitLines(text.string());
        for (qsizetype l = 0; l < lines.size(); ++l) {
            const Line &line = lines[l];
            if (!runCommand(Op::insertText(Op::Target::Body, m_currentSlideNumber, line.text)))
                return false;
            // The indent is set only for an entry's first line, at its 1-based paragraph number,
            // and is its branch level minus one.
            if (l == 0 && !runCommand(Op::setIndentLevel(m_currentSlideNumber, paragraphs + 1,
                                                         entry.getThisBranchLevel() - 1)))
                return false;
            const AttributedString part =
                text.attributedSubstringFromRange({line.start, line.text.size()});
            if (!applyTextAttributesForString(part, m_slideTextLength, Op::Target::Body, true))
                return false;
            if (l + 1 < lines.size()) {
                if (!runCommand(Op::insertBreak(Op::Target::Body, m_currentSlideNumber)))
                    return false;
                // The break counts one character in the text offsets and starts a new paragraph.
                ++m_slideTextLength;
                ++paragraphs;
            }
            m_slideTextLength += int(line.text.size());
        }
        // No break follows the list's last entry or the last entry that fits on the slide, so a
        // slide never ends with an empty paragraph from this step.
        if (i != list.size() - 1 && m_nodesWrittenCounter != perPage - 1) {
            if (!runCommand(Op::insertBreak(Op::Target::Body, m_currentSlideNumber)))
                return false;
            ++m_slideTextLength;
            ++paragraphs;
        }
        ++m_nodesWrittenCounter;
    }
    return true;
}
