/*
 * Keeps two style libraries, graphic and map, each loaded lazily on first access and indexed by
 * identifier. Each library is read from a read-only application folder, then from a user folder
 * that is created on demand. Shipped styles get localized names, are marked not custom, and have
 * their full properties remembered, so setStyles can tell an edited shipped style from an
 * untouched one. Only changed or custom styles are written to the user folder, under UUID-form
 * identifiers that also name the files. Every change posts StylesDidChangeNotification naming the
 * kind. Lookups match styles by properties, using isEqualTo's tolerant comparison.
 */
#include "styles/TWStyleManager.h"

#include "platform/NotificationCenter.h"
#include "platform/TWLocalizedString.h"
#include "platform/Uuid.h"
#include "platform/VariantTypes.h"
#include "support/Color.h"
#include "support/Image.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cmath>

namespace {

// Compared with QFileInfo::suffix, which is the text after the last dot, compared
// case-sensitively.
const QString StyleExtension = QStringLiteral("TWStyle");

// For example, identifier "abc" gives "abc.TWStyle".
QString fileName(const QString &identifier)
{
    return identifier + QLatin1Char('.') + StyleExtension;
}

// The result of mkpath is ignored: the path comes back whether or not the folder could be made.
QString madeFolder(const QString &path)
{
    QDir().mkpath(path);
    return path;
}

// This is the table TWLocalizedString uses for shipped style names. Any type other than MapStyle
// uses the graphic table.
const char *namesTable(int type)
{
    return type == TWStyle::MapStyle ? "MapStyleNames" : "GraphicStyleNames";
}

QString subfolder(int type)
{
    return type == TWStyle::MapStyle ? QStringLiteral("Map") : QStringLiteral("Graphic");
}

// saveStyle and deleteStyle check this because library(), folder() and namesTable() would
// otherwise treat any unknown type as a graphic style.
bool isKnownType(int type)
{
    return type == TWStyle::GraphicStyle || type == TWStyle::MapStyle;
}

// Truncated toward zero, as whole thousandths.
double thousandths(double value)
{
    // For example, 0.1234 and 0.1238 both give 123 and compare equal. 0.0999 gives 99 and 0.1
    // gives 100, so those two differ.
    return std::trunc(value * 1000.0);
}

} // namespace

// An empty folder argument means the default location, which folder() resolves anew on each call.
TWStyleManager::TWStyleManager(const QString &applicationStylesFolder,
                               const QString &userStylesFolder)
    : m_applicationFolder(applicationStylesFolder), m_userFolder(userStylesFolder)
{}

TWStyleManager &TWStyleManager::sharedStyleManager()
{
    // Made on the first call and kept until the program exits.
    static TWStyleManager shared;
    return shared;
}

// --- folders ---

QString TWStyleManager::applicationStylesFolder()
{
    // A Qt resource path, which is read only, so it is never created.
    return QStringLiteral(":/Application Support/Thinkweb/Styles");
}

QString TWStyleManager::applicationGraphicStylesFolder()
{
    return applicationStylesFolder() + QStringLiteral("/Graphic");
}

QString TWStyleManager::applicationMapStylesFolder()
{
    return applicationStylesFolder() + QStringLiteral("/Map");
}

QString TWStyleManager::userStylesFolder()
{
    // Falls back to the temporary folder when the platform reports no writable data location.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    // Each call creates the folder tree if it does not exist yet.
    return madeFolder(base + QStringLiteral("/Thinkweb/Styles"));
}

QString TWStyleManager::userGraphicStylesFolder()
{
    return madeFolder(userStylesFolder() + QStringLiteral("/Graphic"));
}

QString TWStyleManager::userMapStylesFolder()
{
    return madeFolder(userStylesFolder() + QStringLiteral("/Map"));
}

// A user folder is created on every call. The application folder is returned as it is.
QString TWStyleManager::folder(int type, bool user) const
{
    if (user) {
        const QString root = m_userFolder.isEmpty() ? userStylesFolder() : m_userFolder;
        return madeFolder(root + QLatin1Char('/') + subfolder(type));
    }
    const QString root =
        m_applicationFolder.isEmpty() ? applicationStylesFolder() : m_applicationFolder;
    return root + QLatin1Char('/') + subfolder(type);
}

QString TWStyleManager::graphicFolder(bool user) const
{
    return folder(TWStyle::GraphicStyle, user);
}

QString TWStyleManager::mapFolder(bool user) const
{
    return folder(TWStyle::MapStyle, user);
}

// Lists the files, hidden ones included, without recursing, in name order. Files that fail to
// parse are skipped. A folder that does not exist gives an empty list.
TWStyleManager::StyleList TWStyleManager::stylesInFolder(const QString &path)
{
    StyleList styles;
    if (path.isEmpty())
        return styles;
    const QDir dir(path);
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (entry.suffix() != StyleExtension)
            continue;
        if (std::shared_ptr<TWStyle> style = TWStyle::createWithContentsOfFile(entry.filePath()))
            styles.append(style);
    }
    return styles;
}

bool TWStyleManager::isFileIdentifier(const QString &identifier)
{
    // The form is 8-4-4-4-12 hex digits, in any case. Identifiers of any other form are replaced
    // by a new UUID before a style is written, and never name a file to remove.
    static const QRegularExpression form(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return form.match(identifier).hasMatch();
}

// --- the dictionaries ---

TWStyleManager::Library &TWStyleManager::library(int type)
{
    // The first access reads both folders for this type.
    Library &lib = type == TWStyle::MapStyle ? m_map : m_graphic;
    if (!lib.loaded)
        reload(type);
    return lib;
}

void TWStyleManager::reload(int type)
{
    Library &lib = type == TWStyle::MapStyle ? m_map : m_graphic;
    lib.styles.clear();
    lib.shipped.clear();
    lib.loaded = true;
    // Shipped styles go first and user styles second. A user style with a shipped identifier
    // therefore replaces the shipped style in `styles`, while `shipped` still holds the shipped
    // properties for comparison.
    for (const std::shared_ptr<TWStyle> &style : stylesInFolder(folder(type, false))) {
        // A shipped file of the wrong type, or with no identifier, is dropped.
        if (style->type() != type || style->identifier().isEmpty())
            continue;
        style->setName(TWLocalizedString(namesTable(type), style->name()));
        style->setCustom(false);
        lib.styles.insert(style->identifier(), style);
        // This snapshot is what setStyles compares against to decide whether a shipped style was
        // edited.
        lib.shipped.insert(style->identifier(), style->fullProperties());
    }
    for (const std::shared_ptr<TWStyle> &style : stylesInFolder(folder(type, true))) {
        if (style->type() != type)
            continue;
        // Nameless identifiers would all collide under one key.
        if (style->identifier().isEmpty())
            style->setIdentifier(newUUIDString());
        style->setCustom(true);
        lib.styles.insert(style->identifier(), style);
    }
}

const TWStyleManager::StyleDictionary &TWStyleManager::graphicStyles()
{
    return library(TWStyle::GraphicStyle).styles;
}

const TWStyleManager::StyleDictionary &TWStyleManager::mapStyles()
{
    return library(TWStyle::MapStyle).styles;
}

void TWStyleManager::reloadGraphicStyles()
{
    reload(TWStyle::GraphicStyle);
    postChange(TWStyle::GraphicStyle);
}

void TWStyleManager::reloadMapStyles()
{
    reload(TWStyle::MapStyle);
    postChange(TWStyle::MapStyle);
}

void TWStyleManager::postChange(int type)
{
    NotificationCenter::defaultCenter().post(
        StylesDidChangeNotification, this,
        {{KindKey, type == TWStyle::MapStyle ? QStringLiteral("mapStyles")
                                             : QStringLiteral("graphicStyles")}});
}

bool TWStyleManager::setGraphicStyles(const StyleDictionary &styles)
{
    return setStyles(TWStyle::GraphicStyle, styles);
}

bool TWStyleManager::setMapStyles(const StyleDictionary &styles)
{
    return setStyles(TWStyle::MapStyle, styles);
}

// Replaces the whole library with the given styles, keyed by each style's own identifier, which
// may be renewed here. The dictionary's keys are ignored, and null entries are dropped.
bool TWStyleManager::setStyles(int type, const StyleDictionary &styles)
{
    Library &lib = library(type);
    const QString userFolder = folder(type, true);
    bool ok = true;

    StyleDictionary kept;
    for (auto it = styles.cbegin(); it != styles.cend(); ++it) {
        const std::shared_ptr<TWStyle> &style = it.value();
        if (!style)
            continue;
        const auto shipped = lib.shipped.constFind(style->identifier());
        // An untouched shipped style counts as unchanged: it is kept in the library but not
        // written. Custom styles are always rewritten.
        const bool changed =
            style->custom() || shipped == lib.shipped.cend() || *shipped != style->fullProperties();
        if (changed) {
            if (!isFileIdentifier(style->identifier()))
                style->setIdentifier(newUUIDString());
            style->setCustom(true);
            // The write comes before the && so that every changed style is written, even after an
            // earlier failure.
            ok = writeStyle(*style, userFolder) && ok;
        }
        kept.insert(style->identifier(), style);
    }

    // Only the files of styles that left the library go.
    for (auto it = lib.styles.cbegin(); it != lib.styles.cend(); ++it) {
        // Only user files are removed. A shipped style left out of the dictionary leaves the
        // library, but its shipped file stays, so a reload brings it back.
        if (kept.contains(it.key()) || !isFileIdentifier(it.key()))
            continue;
        QFile file(userFolder + QLatin1Char('/') + fileName(it.key()));
        if (file.exists() && !file.remove()) {
            qWarning("Could not remove %s: %s", qPrintable(file.fileName()),
                     qPrintable(file.errorString()));
            ok = false;
        }
    }
    // The library takes the surviving set, and the notification is posted, even when some writes
    // or removals failed.
    lib.styles = kept;
    postChange(type);
    return ok;
}

bool TWStyleManager::writeStyle(const TWStyle &style, const QString &folder) const
{
    const QString path = folder + QLatin1Char('/') + fileName(style.identifier());
    if (!style.writeToFile(path)) {
        qWarning("Could not write the style \"%s\" to %s", qPrintable(style.name()),
                 qPrintable(path));
        return false;
    }
    return true;
}

// Gives the style a UUID identifier if needed, marks it custom, and writes it to the user folder.
// The insert replaces any style with the same identifier.
bool TWStyleManager::saveStyle(const std::shared_ptr<TWStyle> &style)
{
    if (!style)
        return false;
    if (style->name().isEmpty()) {
        qWarning("Cannot save style without a name");
        return false;
    }
    if (!isKnownType(style->type())) {
        qWarning("Style type %i is unknown so it cannot be saved", style->type());
        return false;
    }
    // Loading the library first keeps the insert below from being wiped out by a later lazy load.
    Library &lib = library(style->type());
    if (!isFileIdentifier(style->identifier()))
        style->setIdentifier(newUUIDString());
    style->setCustom(true);
    const bool written = writeStyle(*style, folder(style->type(), true));
    // Kept for the session even when the file failed: the caller reports it.
    lib.styles.insert(style->identifier(), style);
    postChange(style->type());
    return written;
}

bool TWStyleManager::deleteStyle(const std::shared_ptr<TWStyle> &style)
{
    if (!style)
        return false;
    if (!isKnownType(style->type())) {
        qWarning("Style type %i is unknown so it cannot be deleted", style->type());
        return false;
    }
    // The library is loaded before the removal below, for the same reason as in saveStyle.
    Library &lib = library(style->type());
    // A style with no UUID identifier has no user file. The call answers true and leaves the
    // library and the listeners untouched.
    if (!isFileIdentifier(style->identifier()))
        return true;
    QFile file(folder(style->type(), true) + QLatin1Char('/') + fileName(style->identifier()));
    // With no user file, such as for a shipped style, the call answers true and the style stays in
    // the library.
    if (!file.exists())
        return true;
    if (!file.remove()) {
        qWarning("Could not remove %s: %s", qPrintable(file.fileName()),
                 qPrintable(file.errorString()));
        return false;
    }
    // The style leaves the library only once its file is gone.
    lib.styles.remove(style->identifier());
    postChange(style->type());
    return true;
}

// --- lookups ---

std::shared_ptr<TWStyle> TWStyleManager::graphicStyleWithIdentifier(const QString &identifier)
{
    // Gives a null pointer for an unknown identifier.
    return graphicStyles().value(identifier);
}

std::shared_ptr<TWStyle> TWStyleManager::mapStyleWithIdentifier(const QString &identifier)
{
    return mapStyles().value(identifier);
}

std::shared_ptr<TWStyle>
TWStyleManager::graphicStyleWithProperties(const OrderedDictionary &properties)
{
    return graphicStyleWithProperties(properties, graphicStyles().values());
}

std::shared_ptr<TWStyle> TWStyleManager::mapStyleWithProperties(const OrderedDictionary &properties)
{
    return mapStyleWithProperties(properties, mapStyles().values());
}

// A style matches when every key in `properties` equals the style's value, and the style may hold
// extra keys. A key the style lacks compares an invalid QVariant. Empty properties match the first
// style, and the first match in list order wins.
std::shared_ptr<TWStyle>
TWStyleManager::graphicStyleWithProperties(const OrderedDictionary &properties,
                                           const StyleList &styles)
{
    for (const std::shared_ptr<TWStyle> &style : styles) {
        bool matches = true;
        for (const auto &[key, value] : properties) {
            if (!isEqualTo(style->properties().value(key), value)) {
                matches = false;
                break;
            }
        }
        if (matches)
            return style;
    }
    return nullptr;
}

// This is the reverse of the graphic test: every key of the style must be present and equal in
// `properties`, which may hold extra keys. A style with no properties matches anything.
std::shared_ptr<TWStyle> TWStyleManager::mapStyleWithProperties(const OrderedDictionary &properties,
                                                                const StyleList &styles)
{
    for (const std::shared_ptr<TWStyle> &style : styles) {
        bool matches = true;
        for (const auto &[key, value] : style->properties()) {
            if (!properties.contains(key) || !isEqualTo(value, properties.value(key))) {
                matches = false;
                break;
            }
        }
        if (matches)
            return style;
    }
    return nullptr;
}

// The checks run in order: numbers, colours, images, dictionaries, lists, then exact type and
// value.
bool TWStyleManager::isEqualTo(const QVariant &a, const QVariant &b)
{
    using VariantTypes::NumberKind;
    // Any two numbers compare as floats by thousandths, whatever their kinds. For example, int 1
    // and double 1.0004 both give 1000 and are equal.
    if (VariantTypes::numberKind(a) != NumberKind::None &&
        VariantTypes::numberKind(b) != NumberKind::None)
        return thousandths(a.toFloat()) == thousandths(b.toFloat());

    // Both colours are converted to calibrated RGB, so they compare in one colour space, component
    // by component, to the thousandth.
    if (a.canConvert<Color>() && a.metaType() == QMetaType::fromType<Color>() &&
        b.metaType() == QMetaType::fromType<Color>()) {
        const Color x = a.value<Color>().toCalibratedRGB();
        const Color y = b.value<Color>().toCalibratedRGB();
        return thousandths(x.alphaComponent()) == thousandths(y.alphaComponent()) &&
               thousandths(x.redComponent()) == thousandths(y.redComponent()) &&
               thousandths(x.greenComponent()) == thousandths(y.greenComponent()) &&
               thousandths(x.blueComponent()) == thousandths(y.blueComponent());
    }

    if (a.metaType() == QMetaType::fromType<Image>() &&
        b.metaType() == QMetaType::fromType<Image>()) {
        // The same bytes are the same pixels, without decoding either.
        const Image x = a.value<Image>(), y = b.value<Image>();
        // Equal non-empty bytes answer at once. Otherwise, including when both are empty, the
        // decoded images are compared.
        return (!x.data().isEmpty() && x.data() == y.data()) || x.toQImage() == y.toQImage();
    }

    // Dictionaries are equal when they have the same count and equal values key by key,
    // recursively. Key order is ignored.
    const std::optional<OrderedDictionary> da = OrderedDictionary::fromVariant(a);
    const std::optional<OrderedDictionary> db = OrderedDictionary::fromVariant(b);
    if (da && db) {
        if (da->count() != db->count())
            return false;
        for (const auto &[key, value] : *da) {
            if (!db->contains(key) || !isEqualTo(value, db->value(key)))
                return false;
        }
        return true;
    }

    // Lists compare element by element, in order.
    if (a.typeId() == QMetaType::QVariantList && b.typeId() == QMetaType::QVariantList) {
        const QVariantList la = a.toList();
        const QVariantList lb = b.toList();
        if (la.size() != lb.size())
            return false;
        for (qsizetype i = 0; i < la.size(); ++i) {
            if (!isEqualTo(la[i], lb[i]))
                return false;
        }
        return true;
    }
    // QVariant would compare "2" and 2 equal by converting one of them.
    return a.metaType() == b.metaType() && a == b;
}
