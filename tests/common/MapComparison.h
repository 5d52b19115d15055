#pragma once

// Maps compared by what they hold, as a save writes them, without what a view
// or a reading sets afresh.

#include "model/TWMap.h"
#include "model/TWMapsDoc.h"
#include "support/XMLElement.h"

#include <QStringList>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace MapComparison {

// A map's element as lines of path and text, without the visible area and
// graphic numbers; the settings directly under the map in name order, as a
// save may order them anew.
inline QString comparable(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    QStringList path, settings;
    QString block;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            path << reader.name().toString();
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                block += path.join(u'>') + u'@' + attribute.name().toString() + u'=' +
                         attribute.value().toString() + u'\n';
        } else if (reader.isEndElement()) {
            path.removeLast();
            if (path.size() == 1) {
                settings << block;
                block.clear();
            }
        } else if (reader.isCharacters() && !reader.isWhitespace()) {
            const QString at = path.join(u'>');
            if (!at.contains(QLatin1String("cachedVisibleRect")) &&
                !at.contains(QLatin1String("raphicNumber")))
                block += at + u'=' + reader.text().toString() + u'\n';
        }
    }
    settings.sort();
    return settings.join(QString());
}

inline QString comparable(TWMap &map)
{
    return comparable(map.freshXMLElementEmbeddingBinaryData(false).xmlString());
}

// Each map as it would be saved, in order.
inline QStringList snapshot(const TWMapsDoc &maps)
{
    QStringList made;
    for (int i = 0; i < maps.countOfMaps(); ++i)
        made << comparable(*maps.objectInMapsAtIndex(i));
    return made;
}

// The same maps, or where the first difference is.
inline testing::AssertionResult sameMaps(const QStringList &actual, const QStringList &expected)
{
    if (actual.size() != expected.size())
        return testing::AssertionFailure()
               << actual.size() << " maps where " << expected.size() << " were expected";
    for (int m = 0; m < actual.size(); ++m) {
        const QStringList a = actual.at(m).split(u'\n'), e = expected.at(m).split(u'\n');
        for (int i = 0; i < std::max(a.size(), e.size()); ++i)
            if (a.value(i) != e.value(i))
                return testing::AssertionFailure()
                       << "map " << m << ": " << a.value(i).toStdString() << " where "
                       << e.value(i).toStdString() << " was expected";
    }
    return testing::AssertionSuccess();
}

} // namespace MapComparison
