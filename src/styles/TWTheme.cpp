/*
 * A theme bundles a map style, graphic styles keyed by identifier, an optional default graphic
 * style identifier, per-level dictionaries of style identifiers, and a preview PDF. It converts to
 * and from an XML dictionary. TWThemeManager lazily loads standard themes from a resource folder
 * and custom themes from a writable folder, each keyed by identifier. A custom theme shadows a
 * standard one with the same identifier, both in lookups and in allThemes. Writing a custom theme
 * rereads the whole custom folder, so the dictionary then holds fresh objects rather than the ones
 * passed in.
 */
#include "styles/TWTheme.h"

#include "model/TWMap.h"
#include "platform/Uuid.h"
#include "render/PictureDrawing.h"
#include "styles/TWStyleManager.h"
#include "support/Image.h"

#include <QCollator>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

namespace {

// Written into every dictionary; createWithDictionary does not read it.
const QString ThemeVersion = QStringLiteral("1.0");

QString madeFolder(const QString &path)
{
    QDir().mkpath(path);
    return path;
}

// An invalid or non-style value, such as a missing key, gives a null style.
std::shared_ptr<TWStyle> styleOfValue(const QVariant &value)
{
    return value.canConvert<TWStylePointer>() ? value.value<TWStylePointer>() : nullptr;
}

} // namespace

// Every new theme starts with a fresh UUID, which createWithDictionary keeps unless the file gives
// a valid one.
TWTheme::TWTheme() : name(QStringLiteral("New Theme")), identifier(newUUIDString()) {}

bool TWTheme::isFileIdentifier(const QString &identifier)
{
    // DefaultThemeIdentifier is accepted as well as the UUID form.
    return identifier == DefaultThemeIdentifier || TWStyleManager::isFileIdentifier(identifier);
}

std::shared_ptr<TWTheme> TWTheme::createWithContentsOfFile(const QString &path)
{
    const std::optional<OrderedDictionary> dictionary =
        OrderedDictionary::dictionaryWithContentsOfXMLFile(path);
    if (!dictionary) {
        // A null result makes themesInFolder skip the file.
        qWarning("Theme file %s cannot be read; skipped", qUtf8Printable(path));
        return nullptr;
    }
    return createWithDictionary(*dictionary);
}

std::shared_ptr<TWTheme> TWTheme::createWithDictionary(const OrderedDictionary &dictionary)
{
    auto theme = std::make_shared<TWTheme>();
    // A missing name becomes an empty string, replacing the constructor's "New Theme".
    theme->name = dictionary.value(NameKey).toString();
    // Identifiers name files: anything but the UUID form gets a fresh one.
    const QString id = dictionary.value(IDKey).toString();
    // An empty identifier keeps the constructor's UUID without a warning.
    if (isFileIdentifier(id))
        theme->identifier = id;
    else if (!id.isEmpty())
        qWarning("Theme identifier \"%s\" is no UUID; a new one is used", qUtf8Printable(id));
    theme->mapStyle = styleOfValue(dictionary.value(MapStyleKey));
    // Set only when the key is present, so an absent identifier stays unset, and dictionary()
    // omits it again.
    if (dictionary.contains(DefaultGraphicStyleIDKey))
        theme->defaultGraphicStyleID = dictionary.value(DefaultGraphicStyleIDKey).toString();
    // Entries that do not hold a style are dropped.
    if (const auto styles = OrderedDictionary::fromVariant(dictionary.value(GraphicStylesKey))) {
        for (const auto &[key, value] : *styles) {
            if (std::shared_ptr<TWStyle> style = styleOfValue(value))
                theme->graphicStyles.insert(key, style);
        }
    }
    // A level that is not a dictionary becomes an empty one, so later levels keep their indices.
    for (const QVariant &level : dictionary.value(BranchLevelStyleIDsKey).toList())
        theme->branchLevelStyleIDs.append(
            OrderedDictionary::fromVariant(level).value_or(OrderedDictionary()));
    theme->previewPDFData = dictionary.value(PreviewPDFDataKey).toByteArray();
    return theme;
}

OrderedDictionary TWTheme::dictionary() const
{
    OrderedDictionary d;
    d.setValue(NameKey, name);
    d.setValue(IDKey, identifier);
    d.setValue(VersionKey, ThemeVersion);
    if (mapStyle)
        d.setValue(MapStyleKey, QVariant::fromValue(mapStyle));
    // Written only when set, so an unset identifier stays unset through a round trip.
    if (defaultGraphicStyleID)
        d.setValue(DefaultGraphicStyleIDKey, *defaultGraphicStyleID);
    OrderedDictionary styles;
    for (auto it = graphicStyles.cbegin(); it != graphicStyles.cend(); ++it) {
        // Null styles are left out.
        if (it.value())
            styles.setValue(it.key(), QVariant::fromValue(it.value()));
    }
    d.setValue(GraphicStylesKey, QVariant::fromValue(styles));
    QVariantList levels;
    for (const OrderedDictionary &level : branchLevelStyleIDs)
        levels.append(QVariant::fromValue(level));
    d.setValue(BranchLevelStyleIDsKey, levels);
    // The key is left out when there is no preview.
    if (!previewPDFData.isEmpty())
        d.setValue(PreviewPDFDataKey, previewPDFData);
    return d;
}

bool TWTheme::writeToFile(const QString &path) const
{
    return dictionary().writeToXMLFile(path);
}

QSize TWTheme::previewPixels() const
{
    if (previewPDFData.isEmpty())
        return QSize();
    // The cache is keyed on the storage address and the size. QByteArray shares its data on copy,
    // so an unchanged preview matches the copy kept in m_sizedPreview, and that copy keeps the
    // address valid. New data has new storage and is measured again.
    if (m_sizedPreview.constData() == previewPDFData.constData() &&
        m_sizedPreview.size() == previewPDFData.size())
        return m_previewPixels;
    m_sizedPreview = previewPDFData;
    // Cleared first, so a preview that fails to decode caches an empty size and is not decoded
    // again.
    m_previewPixels = QSize();
    const std::optional<Image> image = Image::initWithData(previewPDFData);
    if (!image || !(image->size().width > 0) || !(image->size().height > 0))
        return m_previewPixels;
    // Large enough for the biggest preview grid, in the page's proportions.
    const QSizeF page = image->size().toQt();
    // For example, a 612×792 page gives a scale of 400/792 ≈ 0.505 and 309×400 pixels.
    const qreal scale = 400.0 / std::max(page.width(), page.height());
    // Each side is at least one pixel, even for a very thin page.
    m_previewPixels = QSize(std::max(1, qRound(page.width() * scale)),
                            std::max(1, qRound(page.height() * scale)));
    return m_previewPixels;
}

QImage TWTheme::previewImage() const
{
    const QSize pixels = previewPixels();
    // An empty pixel size gives a null image.
    return pixels.isEmpty() ? QImage()
                            : PictureDrawing::pageImage(previewPDFData, true, pixels, {}, true);
}

// A missing or unreadable preview answers at once with a null image rather than std::nullopt.
std::optional<QImage> TWTheme::previewImageIfReady() const
{
    const QSize pixels = previewPixels();
    if (pixels.isEmpty())
        return QImage();
    return PictureDrawing::pageIfReady(previewPDFData, true, pixels, true);
}

// Levels past the end reuse the last entry: with 3 entries, level 5 uses entry 2. A negative
// level, an identifier that is not a string, or an unknown identifier gives null.
std::shared_ptr<TWStyle> TWTheme::styleForLevel(int level, const QString &key) const
{
    if (branchLevelStyleIDs.isEmpty() || level < 0)
        return nullptr;
    const OrderedDictionary &entry = level < branchLevelStyleIDs.size()
                                         ? branchLevelStyleIDs[level]
                                         : branchLevelStyleIDs.last();
    const QVariant identifier = entry.value(key);
    if (identifier.typeId() != QMetaType::QString)
        return nullptr;
    return graphicStyles.value(identifier.toString());
}

std::shared_ptr<TWStyle> TWTheme::mainGraphicStyleForBranchLevel(int level, const TWTheme &theme)
{
    return theme.styleForLevel(level, MainGraphicStyleIDKey);
}

std::shared_ptr<TWStyle> TWTheme::attachedGraphicStyleForBranchLevel(int level,
                                                                     const TWTheme &theme)
{
    return theme.styleForLevel(level, AttachedGraphicStyleIDKey);
}

// --- the library ---

TWThemeManager::TWThemeManager(const QString &standardFolder, const QString &customFolder)
    : m_standardFolder(standardFolder), m_customFolder(customFolder)
{}

TWThemeManager::~TWThemeManager() = default;

TWThemeManager &TWThemeManager::sharedThemeManager()
{
    // Never destroyed: its panels must not outlive the application object.
    static TWThemeManager *shared = new TWThemeManager;
    return *shared;
}

QString TWThemeManager::standardThemesFolder()
{
    return QStringLiteral(":/Application Support/Thinkweb/Themes");
}

QString TWThemeManager::customThemesFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return madeFolder(base + QStringLiteral("/Thinkweb/Themes"));
}

QString TWThemeManager::standardFolder() const
{
    return m_standardFolder.isEmpty() ? standardThemesFolder() : m_standardFolder;
}

QString TWThemeManager::customFolder() const
{
    // The custom folder is created on every call.
    return m_customFolder.isEmpty() ? customThemesFolder() : madeFolder(m_customFolder);
}

TWThemeManager::ThemeDictionary TWThemeManager::themesInFolder(const QString &path)
{
    ThemeDictionary themes;
    if (path.isEmpty())
        return themes;
    const QDir dir(path);
    // When two files in one folder share an identifier, the later file in name order wins.
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (entry.suffix() != TWTheme::FileExtension)
            continue;
        if (std::shared_ptr<TWTheme> theme = TWTheme::createWithContentsOfFile(entry.filePath()))
            themes.insert(theme->identifier, theme);
    }
    return themes;
}

void TWThemeManager::reloadStandardThemes()
{
    m_standard = themesInFolder(standardFolder());
    m_standardLoaded = true;
}

void TWThemeManager::reloadCustomThemes()
{
    m_custom = themesInFolder(customFolder());
    m_customLoaded = true;
}

const TWThemeManager::ThemeDictionary &TWThemeManager::standardThemes()
{
    if (!m_standardLoaded)
        reloadStandardThemes();
    return m_standard;
}

const TWThemeManager::ThemeDictionary &TWThemeManager::customThemes()
{
    if (!m_customLoaded)
        reloadCustomThemes();
    return m_custom;
}

TWThemeManager::ThemeDictionary TWThemeManager::allThemes()
{
    // Starts from a copy of the standard themes, so custom themes with the same identifier replace
    // them only in this copy.
    ThemeDictionary all = standardThemes();
    const ThemeDictionary &custom = customThemes();
    for (auto it = custom.cbegin(); it != custom.cend(); ++it)
        all.insert(it.key(), it.value());
    return all;
}

std::shared_ptr<TWTheme> TWThemeManager::defaultTheme()
{
    return themeWithIdentifier(TWTheme::DefaultThemeIdentifier);
}

TWThemeManager::ThemeList TWThemeManager::orderedThemes()
{
    const ThemeDictionary all = allThemes();
    // The default theme goes first. The others are sorted case-insensitively with QCollator, and
    // stable_sort keeps dictionary order among equal names. If a custom theme shadows the default
    // identifier, that custom theme comes first.
    std::shared_ptr<TWTheme> first = all.value(TWTheme::DefaultThemeIdentifier);
    ThemeList others;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        // Pointers are compared, so only that one theme object is left out.
        if (it.value() != first)
            others.append(it.value());
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(others.begin(), others.end(), [&collator](const auto &a, const auto &b) {
        return collator.compare(a->name, b->name) < 0;
    });
    if (first)
        others.prepend(first);
    return others;
}

std::shared_ptr<TWTheme> TWThemeManager::themeWithIdentifier(const QString &identifier)
{
    // Custom themes are checked first, so they shadow standard ones.
    if (customThemes().contains(identifier))
        return m_custom.value(identifier);
    return standardThemes().value(identifier);
}

bool TWThemeManager::writeCustomTheme(TWTheme &theme)
{
    // The theme's identifier may change here, so callers read it only after the call.
    if (!TWTheme::isFileIdentifier(theme.identifier))
        theme.identifier = newUUIDString();
    const QString path = customFolder() + QLatin1Char('/') + theme.identifier + QLatin1Char('.') +
                         TWTheme::FileExtension;
    if (!theme.writeToFile(path)) {
        qWarning("Theme \"%s\" could not be written to %s", qUtf8Printable(theme.name),
                 qUtf8Printable(path));
        return false;
    }
    // Rereading replaces every custom theme object with one read from disk, and drops themes added
    // with addTheme that were never written.
    reloadCustomThemes();
    return true;
}

std::shared_ptr<TWTheme> TWThemeManager::createNewCustomThemeWithName(const QString &name,
                                                                      TWMap &map)
{
    std::shared_ptr<TWTheme> theme = map.newThemeFromCurrentSettings();
    theme->name = name;
    if (!writeCustomTheme(*theme))
        return nullptr;
    // Returns the reread copy, not the object from the map, or null if the file cannot be read
    // back.
    return themeWithIdentifier(theme->identifier);
}

bool TWThemeManager::updateTheme(TWTheme &theme, TWMap &map)
{
    // Name, identifier and default graphic style identifier stay as they were. The other four
    // settings come from the map.
    const std::shared_ptr<TWTheme> fresh = map.newThemeFromCurrentSettings();
    theme.mapStyle = fresh->mapStyle;
    theme.graphicStyles = fresh->graphicStyles;
    theme.branchLevelStyleIDs = fresh->branchLevelStyleIDs;
    theme.previewPDFData = fresh->previewPDFData;
    return writeCustomTheme(theme);
}

void TWThemeManager::addTheme(const std::shared_ptr<TWTheme> &theme)
{
    if (!theme)
        return;
    // Loading the custom themes first keeps a later lazy load from discarding this insert.
    customThemes();
    m_custom.insert(theme->identifier, theme);
}

void TWThemeManager::removeTheme(const QString &identifier)
{
    // Removes the theme from memory only: the files stay, so the next load of either folder brings
    // it back.
    m_custom.remove(identifier);
    m_standard.remove(identifier);
}
