/*
 * Reads vCard text: it unfolds continuation lines, takes each property's name (dropping parameters
 * and any group prefix before a dot) and value, and gathers the properties of the cards between
 * BEGIN:VCARD and END:VCARD. cards() collects identity, names, kind and members of every complete
 * card, while emailAddresses() reads only the first complete card's EMAIL lines with the rank
 * their parameters give. primaryEmailAddress() and its file variant pick the best ranked of those,
 * and each entry point rejects data above its size limit before parsing.
 */
#include "platform/VCardReader.h"

#include "platform/RegularFile.h"

#include <QFile>

namespace {

// Continuation lines (starting with a space or a tab) join the line before.
QList<QByteArray> unfoldedLines(const QByteArray &data)
{
    QList<QByteArray> lines;
    // A continuation with nothing before it stays a line of its own; its one leading space or tab
    // is dropped only when it joins a previous line.
    for (QByteArray line : data.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if ((line.startsWith(' ') || line.startsWith('\t')) && !lines.isEmpty())
            lines.last().append(line.mid(1));
        else
            lines.append(line);
    }
    return lines;
}

QString unescapedValue(const QByteArray &raw)
{
    const QString value = QString::fromUtf8(raw);
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash takes the next character literally, except that n or N gives a newline; a
        // lone backslash at the end is kept as it is.
        if (c == u'\\' && i + 1 < value.size()) {
            const QChar next = value.at(++i);
            text.append(next == u'n' || next == u'N' ? QChar(u'\n') : next);
        } else {
            text.append(c);
        }
    }
    // Trimmed, so a value of only spaces becomes empty, which callers treat as absent.
    return text.trimmed();
}

// The rank a parameter list gives: PREF, TYPE=pref (alone or in a list) or
// PREF=n of vCard 4.
int preferenceOf(const QList<QByteArray> &parameters)
{
    // 101 means no preference, ranking below every PREF=1..100; lower ranks are preferred. For
    // "TYPE=work,pref" the rank is 1, for "PREF=3" it is 3, and "PREF=0" is ignored and leaves
    // 101.
    int rank = 101;
    for (const QByteArray &parameter : parameters) {
        const qsizetype equals = parameter.indexOf('=');
        const QByteArray name =
            (equals < 0 ? parameter : parameter.left(equals)).trimmed().toUpper();
        const QByteArray value = equals < 0 ? QByteArray() : parameter.mid(equals + 1).trimmed();
        if (equals < 0 && name == "PREF") {
            rank = std::min(rank, 1);
        } else if (name == "TYPE") {
            for (QByteArray type : value.split(',')) {
                type = type.trimmed();
                if (type.startsWith('"') && type.endsWith('"') && type.size() >= 2)
                    type = type.mid(1, type.size() - 2);
                if (type.toUpper() == "PREF")
                    rank = std::min(rank, 1);
            }
        } else if (name == "PREF") {
            bool ok = false;
            const int n = value.toInt(&ok);
            if (ok && n >= 1 && n <= 100)
                rank = std::min(rank, n);
        }
    }
    return rank;
}

QString withoutUuidPrefix(const QString &value)
{
    static const QString prefix = QStringLiteral("urn:uuid:");
    return value.startsWith(prefix, Qt::CaseInsensitive) ? value.mid(prefix.size()) : value;
}

// The components of a structured value (N), split at the semicolons that no
// backslash escapes.
QList<QByteArray> components(const QByteArray &raw)
{
    // Always at least one component, even for an empty value. An escaped pair is copied with its
    // backslash so that unescapedValue() decodes it later: "Doe\;Jr;John" gives "Doe\;Jr" and
    // "John".
    QList<QByteArray> parts{QByteArray()};
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        if (c == '\\' && i + 1 < raw.size()) {
            parts.last().append(c).append(raw.at(++i));
        } else if (c == ';') {
            parts.append(QByteArray());
        } else {
            parts.last().append(c);
        }
    }
    return parts;
}

std::optional<QString> nameComponent(const QList<QByteArray> &parts, qsizetype index)
{
    if (index >= parts.size())
        return std::nullopt;
    const QString value = unescapedValue(parts.at(index));
    // A missing or blank component gives no name, rather than an empty one.
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<QList<VCardReader::Card>> VCardReader::cards(const QByteArray &data)
{
    if (data.size() > MaximumDataSize)
        return std::nullopt;
    QList<Card> found;
    std::optional<Card> card;
    for (const QByteArray &line : unfoldedLines(data)) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        QByteArray name = line.left(colon).split(';').first().trimmed().toUpper();
        if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
            name = name.mid(dot + 1);
        const QByteArray value = line.mid(colon + 1);
        // A BEGIN inside an unfinished card starts over and discards what was read of it.
        if (name == "BEGIN" && value.trimmed().toUpper() == "VCARD") {
            card = Card();
        } else if (!card) {
            continue;
        } else if (name == "END" && value.trimmed().toUpper() == "VCARD") {
            found.append(*card);
            card.reset();
        } else if (name == "UID") {
            // When a property repeats, the later line overwrites the earlier one; MEMBER lines
            // accumulate instead.
            card->uid = withoutUuidPrefix(unescapedValue(value));
        } else if (name == "N") {
            const QList<QByteArray> parts = components(value);
            card->lastName = nameComponent(parts, 0);
            card->firstName = nameComponent(parts, 1);
        } else if (name == "FN") {
            card->formattedName = unescapedValue(value);
        } else if (name == "KIND" || name == "X-ADDRESSBOOKSERVER-KIND") {
            card->group = value.trimmed().toLower() == "group";
        } else if (name == "MEMBER" || name == "X-ADDRESSBOOKSERVER-MEMBER") {
            const QString member = withoutUuidPrefix(unescapedValue(value));
            if (!member.isEmpty())
                card->members.append(member);
        }
    }
    // A card still open when the data ends is dropped, and data with no complete card gives
    // nullopt rather than an empty list.
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

std::optional<QList<VCardReader::EmailAddress>> VCardReader::emailAddresses(const QByteArray &data)
{
    if (data.size() > MaximumCardSize)
        return std::nullopt;
    bool inCard = false;
    QList<EmailAddress> addresses;
    for (const QByteArray &line : unfoldedLines(data)) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        QList<QByteArray> parameters = line.left(colon).split(';');
        // Everything after the name, before the colon, is the parameter list that preferenceOf()
        // ranks.
        QByteArray name = parameters.takeFirst().trimmed().toUpper();
        // A group prefix ("item1.EMAIL") names no other property.
        if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
            name = name.mid(dot + 1);
        const QByteArray value = line.mid(colon + 1);
        if (name == "BEGIN" && value.trimmed().toUpper() == "VCARD") {
            inCard = true;
            // Each BEGIN discards addresses gathered so far, so only the card whose END comes
            // first is answered.
            addresses.clear();
        } else if (name == "END" && value.trimmed().toUpper() == "VCARD" && inCard) {
            // Returns at the first END, so later cards in the data are never read.
            return addresses;
        } else if (inCard && name == "EMAIL") {
            QString address = unescapedValue(value);
            if (address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
                address = address.mid(7);
            if (!address.isEmpty())
                addresses.append({address, preferenceOf(parameters)});
        }
    }
    // A card that never ends is not a card.
    return std::nullopt;
}

std::optional<QString> VCardReader::primaryEmailAddress(const QByteArray &data)
{
    const std::optional<QList<EmailAddress>> addresses = emailAddresses(data);
    if (!addresses || addresses->isEmpty())
        return std::nullopt;
    // Strict less-than keeps the earliest of equally ranked addresses. With a (no rank), b
    // (PREF=2) and c (TYPE=pref), c wins with rank 1.
    const EmailAddress *best = &addresses->first();
    for (const EmailAddress &address : *addresses)
        if (address.preference < best->preference)
            best = &address;
    return best->address;
}

std::optional<QString> VCardReader::primaryEmailAddressOfFile(const QString &path)
{
    QFile file;
    if (!RegularFile::open(file, path) || file.size() > MaximumCardSize)
        return std::nullopt;
    // Reads one byte past the limit, so a file that grew after the size check comes out too large
    // and is rejected by emailAddresses().
    return primaryEmailAddress(file.read(MaximumCardSize + 1));
}
