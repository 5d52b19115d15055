#include "platform/UserDefaults.h"

#include "platform/CFormat.h"
#include "platform/RegularFile.h"
#include "platform/VariantTypes.h"
#include "platform/WholeFile.h"

#include <cmath>
#include <limits>
#include <optional>

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace {
UserDefaults *g_override = nullptr;
using VariantTypes::NumberKind;

// Far more than any settings file holds; a larger one is not read, nor written over.
constexpr qint64 MaximumFileSize = 64 * 1024 * 1024;

// What the file at `path` holds, by stored key, read as every file handed
// over is: only a regular file is opened. Empty when there is none, or when
// something else stands in its place (a pipe would hold the program before
// any window, a device would never end): the next write puts a file there.
// nullopt when a file is there but cannot be read (it is then not written
// over either).
std::optional<QVariantMap> readFile(const QString &path)
{
    QString why;
    switch (RegularFile::kindOf(path, &why)) {
    case RegularFile::Kind::Missing:
        return QVariantMap();
    case RegularFile::Kind::Special:
    case RegularFile::Kind::Folder:
        qWarning().noquote() << "UserDefaults: not reading" << path << "because" << why
                             << "- starting from the defaults";
        return QVariantMap();
    case RegularFile::Kind::Regular:
        break;
    }
    QFile file;
    if (!RegularFile::open(file, path, &why)) {
        qWarning().noquote() << "UserDefaults: could not read" << path << "because" << why;
        return std::nullopt;
    }
    const QByteArray bytes = file.read(MaximumFileSize + 1);
    if (bytes.size() > MaximumFileSize || file.error() != QFileDevice::NoError) {
        qWarning().noquote() << "UserDefaults: could not read" << path;
        return std::nullopt;
    }
    // QSettings reads the INI format only from a file it opens by name: a
    // copy of the bytes read, where nothing else can stand in its place.
    QTemporaryFile copy;
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush()) {
        qWarning().noquote() << "UserDefaults: could not read" << path << "-"
                             << copy.errorString();
        return std::nullopt;
    }
    QSettings settings(copy.fileName(), QSettings::IniFormat);
    if (settings.status() == QSettings::AccessError) {
        qWarning().noquote() << "UserDefaults: could not read" << path;
        return std::nullopt;
    }
    QVariantMap values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

qint64 milliseconds(const struct timespec &t)
{
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// QSettings takes a file of the same size and time to the millisecond for
// the one it read before: each version gets a later time than the one it
// replaced.
void stampLaterThan(const QString &path, const struct timespec &before)
{
    struct stat now
    {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &now) != 0 || milliseconds(now.st_mtim) > milliseconds(before))
        return;
    const qint64 later = milliseconds(before) + 1;
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {time_t(later / 1000), long(later % 1000) * 1000000}};
    ::utimensat(AT_FDCWD, name.constData(), times, 0);
}

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// A value as QSettings' reader unescapes it: quoted, with "\" escapes.
// `raw` text (a serialised value) keeps its characters as bytes.
void appendQuoted(const QString &text, bool raw, QByteArray &out)
{
    out += '"';
    bool escapeHexDigit = false; // an escape just ended: a hex digit would join it
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (escapeHexDigit && isHexDigit(c)) {
            out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        escapeHexDigit = false;
        if (c == u'"' || c == u'\\') {
            out += '\\';
            out += char(c);
        } else if (c == u'\n') {
            out += "\\n";
        } else if (c == u'\r') {
            out += "\\r";
        } else if (c == u'\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F || (raw && c > 0x7F)) {
            out += "\\x" + QByteArray::number(c, 16);
            escapeHexDigit = true;
        } else if (raw || c < 0x80) {
            out += char(c);
        } else {
            // A run of other characters at once, so that pairs stay together.
            qsizetype end = i + 1;
            while (end < text.size() && text.at(end).unicode() >= 0x80)
                ++end;
            out += QStringView(text).mid(i, end - i).toUtf8();
            i = end - 1;
        }
    }
    out += '"';
}

// A value as QSettings writes it before escaping; `raw` for serialised bytes.
QString settingsString(const QVariant &value, bool *raw)
{
    *raw = false;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QString: {
        const QString text = value.toString();
        return text.startsWith(u'@') ? u'@' + text : text;
    }
    case QMetaType::QByteArray:
        *raw = true;
        return QStringLiteral("@ByteArray(") + QString::fromLatin1(value.toByteArray()) + u')';
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toString();
    default: {
        QByteArray bytes;
        {
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream.setVersion(QDataStream::Qt_4_0);
            stream << value;
        }
        *raw = true;
        return QStringLiteral("@Variant(") + QString::fromLatin1(bytes) + u')';
    }
    }
}

void appendKey(const QString &key, QByteArray &out)
{
    static const char hex[] = "0123456789ABCDEF";
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        if (c == u'/') {
            out += '\\';
        } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                   (c >= u'0' && c <= u'9') || c == u'_' || c == u'-' || c == u'.') {
            out += char(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += hex[c / 16];
            out += hex[c % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex[(c >> shift) & 0xF];
        }
    }
}

} // namespace

UserDefaults::UserDefaults(const QString &path, QObject *parent)
    : QObject(parent), m_path(path), m_stored(readFile(path).value_or(QVariantMap()))
{}

UserDefaults::~UserDefaults()
{
    synchronize();
}

UserDefaults &UserDefaults::standard()
{
    if (g_override)
        return *g_override;
    // Where QSettings keeps the user's INI file; one made to ask would read it.
    static UserDefaults defaults(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/Thinkweb/Thinkweb.ini"));
    return defaults;
}

QByteArray UserDefaults::iniText(const QVariantMap &values)
{
    if (values.isEmpty())
        return {};
    QByteArray out = "[General]\n";
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        appendKey(it.key(), out);
        out += '=';
        const QVariant &value = it.value();
        // As QSettings does: a list of one is kept whole, not read back as its item.
        const bool list = value.typeId() == QMetaType::QStringList ||
                          (value.typeId() == QMetaType::QVariantList && value.toList().size() != 1);
        bool raw = false;
        if (!list) {
            appendQuoted(settingsString(value, &raw), raw, out);
        } else if (const QVariantList items = value.toList(); items.isEmpty()) {
            out += "@Invalid()";
        } else {
            for (qsizetype i = 0; i < items.size(); ++i) {
                if (i > 0)
                    out += ", ";
                appendQuoted(settingsString(items.at(i), &raw), raw, out);
            }
        }
        out += '\n';
    }
    return out;
}

void UserDefaults::scheduleSync()
{
    m_sync.request(this, [this] { synchronize(); });
}

void UserDefaults::store(const QString &storedKey, const QVariant &value)
{
    if (value.isValid())
        m_stored.insert(storedKey, value);
    else
        m_stored.remove(storedKey);
    m_unwritten.insert(storedKey);
    scheduleSync();
}

UserDefaults::Scope::Scope(UserDefaults *defaults) : m_previous(g_override)
{
    g_override = defaults;
}

UserDefaults::Scope::~Scope()
{
    g_override = m_previous;
}

QString UserDefaults::escapeKey(const QString &key)
{
    // QSettings reads "/" and "\" as group separators; "%" is escaped so the
    // escaping itself round-trips.
    QString out;
    out.reserve(key.size());
    for (QChar c : key) {
        if (c == u'%')
            out += "%25";
        else if (c == u'/')
            out += "%2F";
        else if (c == u'\\')
            out += "%5C";
        else
            out += c;
    }
    return out;
}

QString UserDefaults::unescapeKey(const QString &stored)
{
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (stored[i] == u'%' && i + 2 < stored.size()) {
            const QStringView code = QStringView(stored).mid(i + 1, 2);
            if (code == u"25" || code == u"2F" || code == u"5C") {
                out += code == u"25" ? u'%' : code == u"2F" ? u'/' : u'\\';
                i += 2;
                continue;
            }
        }
        out += stored[i];
    }
    return out;
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        const QVariant before = objectForKey(it.key());
        m_registered.insert(it.key(), it.value());
        if (!hasStoredValue(it.key()) && before != it.value())
            emit changed(it.key());
    }
}

bool UserDefaults::hasStoredValue(const QString &key) const
{
    return !key.isEmpty() && m_stored.contains(escapeKey(key));
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    if (key.isEmpty())
        return {};
    const auto stored = m_stored.constFind(escapeKey(key));
    return stored != m_stored.cend() ? *stored : m_registered.value(key);
}

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    switch (VariantTypes::numberKind(v)) {
    case NumberKind::Integer:
        return v.toString();
    case NumberKind::Real:
        return CFormat::format("%g", v.toDouble());
    default:
        return QString();
    }
}

namespace {

// The INI file gives booleans back as the text "true" or "false".
std::optional<bool> storedBoolean(const QString &text)
{
    const QString s = text.trimmed();
    if (s.compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    if (s.compare(u"false", Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

long long saturatedInteger(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 9.2233720368547758e18)
        return std::numeric_limits<long long>::max();
    if (v <= -9.2233720368547758e18)
        return std::numeric_limits<long long>::min();
    return static_cast<long long>(v);
}

} // namespace

long long UserDefaults::integerForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (VariantTypes::numberKind(v)) {
    case NumberKind::Boolean:
        return v.toBool() ? 1 : 0;
    case NumberKind::Integer:
        return v.toLongLong();
    case NumberKind::Real:
        return saturatedInteger(v.toDouble());
    default:
        break;
    }
    if (v.typeId() == QMetaType::QString) {
        if (const std::optional<bool> b = storedBoolean(v.toString()))
            return *b ? 1 : 0;
        return CFormat::longLongValue(v.toString());
    }
    return 0;
}

double UserDefaults::doubleForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (VariantTypes::numberKind(v)) {
    case NumberKind::Boolean:
        return v.toBool() ? 1 : 0;
    case NumberKind::Integer:
    case NumberKind::Real:
        return v.toDouble();
    default:
        break;
    }
    if (v.typeId() == QMetaType::QString) {
        if (const std::optional<bool> b = storedBoolean(v.toString()))
            return *b ? 1 : 0;
        return CFormat::doubleValue(v.toString());
    }
    return 0;
}

bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (VariantTypes::numberKind(v)) {
    case NumberKind::Boolean:
        return v.toBool();
    case NumberKind::Integer:
    case NumberKind::Real:
        return v.toDouble() != 0;
    default:
        break;
    }
    if (v.typeId() == QMetaType::QString) {
        if (const std::optional<bool> b = storedBoolean(v.toString()))
            return *b;
        // The file gives a stored real back as text; its leading "0." must
        // not read as false.
        bool isNumber = false;
        const double number = QLocale::c().toDouble(v.toString().trimmed(), &isNumber);
        if (isNumber)
            return number != 0;
        return CFormat::boolValue(v.toString());
    }
    return false;
}

void UserDefaults::setObject(const QVariant &value, const QString &key)
{
    if (key.isEmpty()) {
        qWarning("UserDefaults: a value cannot be stored under an empty key");
        return;
    }
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    const QVariant before = objectForKey(key);
    store(escapeKey(key), value);
    if (before != objectForKey(key))
        emit changed(key);
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    if (!hasStoredValue(key))
        return;
    const QVariant before = objectForKey(key);
    store(escapeKey(key), QVariant());
    if (before != objectForKey(key))
        emit changed(key);
}

QStringList UserDefaults::storedKeys() const
{
    QStringList keys;
    for (auto it = m_stored.cbegin(); it != m_stored.cend(); ++it)
        keys << unescapeKey(it.key());
    return keys;
}

bool UserDefaults::synchronize()
{
    // What another program wrote meanwhile stays, under this one's changes.
    std::optional<QVariantMap> merged = readFile(m_path);
    if (!merged)
        return false;
    for (const QString &key : std::as_const(m_unwritten)) {
        const auto value = m_stored.constFind(key);
        if (value != m_stored.cend())
            merged->insert(key, *value);
        else
            merged->remove(key);
    }
    if (!m_unwritten.isEmpty()) {
        struct stat before
        {};
        const bool existed = ::stat(QFile::encodeName(m_path).constData(), &before) == 0;
        if (!existed)
            QDir().mkpath(QFileInfo(m_path).absolutePath());
        // Written through a link to a regular file; whatever else stands at
        // the path (a pipe, a device, a link to one) is replaced by the file.
        const QByteArray text = iniText(*merged);
        WholeFile::Result result = WholeFile::write(m_path, text);
        if (result.error == WholeFile::notOrdinaryFile)
            result = WholeFile::write(m_path, text, WholeFile::Kind::Private);
        if (!result) {
            qWarning().noquote() << "UserDefaults: could not write" << m_path << ":"
                                 << result.systemReason();
            return false;
        }
        if (existed)
            stampLaterThan(m_path, before.st_mtim);
        m_unwritten.clear();
    }
    m_stored = *merged;
    return true;
}
