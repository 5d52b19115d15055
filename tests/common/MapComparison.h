#pragma once

// Maps compared by what they hold, as a save writes them, without what a view
// or a reading sets afresh; and what the map-undo tests put into a map.

#include "../support/ImageTestData.h"
#include "StreamedMapText.h"
#include "application/TWTemplateSelectorPanelController.h"
#include "model/TWMap.h"
#include "model/TWMapsDoc.h"
#include "support/Image.h"
#include "support/XMLElement.h"

#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace MapComparison {

// A map's element as lines of path and text, without the visible area and
// graphic numbers; the settings directly under the map in name order, as a
// save may order them anew.
inline QByteArray comparable(TWMap &map)
{
    QXmlStreamReader reader(map.freshXMLElementEmbeddingBinaryData(false).xmlString());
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
    return settings.join(QString()).toUtf8();
}

// Each map as it would be saved, in order.
inline QByteArray snapshot(const TWMapsDoc &maps)
{
    QByteArray made;
    for (int i = 0; i < maps.countOfMaps(); ++i)
        made += "map " + QByteArray::number(i) + '\n' + comparable(*maps.objectInMapsAtIndex(i));
    return made;
}

// The maps as a user sees them: as a save writes them, but for what each
// drawing places afresh from the rest (the canvas's extent, which each
// window sets; the bounds of link lines and, unless `connectionsKept`, of
// the lines to a parent, drawn anew from their ends) and the last digits of
// float arithmetic.
inline QByteArray shown(const TWMapsDoc &maps, bool connectionsKept = false)
{
    static const QRegularExpression drawn(
        QStringLiteral("^[^\n]*(>canvasSize>|(connectionGraphic|linkLine)>TWGraphic>bounds>)"
                       "[^\n]*\n"),
        QRegularExpression::MultilineOption);
    static const QRegularExpression drawnButConnections(
        QStringLiteral("^[^\n]*(>canvasSize>|linkLine>TWGraphic>bounds>)[^\n]*\n"),
        QRegularExpression::MultilineOption);
    static const QRegularExpression number(QStringLiteral("(-?\\d+\\.\\d+)"));
    const QString text =
        QString::fromUtf8(snapshot(maps)).remove(connectionsKept ? drawnButConnections : drawn);
    QString made;
    qsizetype at = 0;
    for (auto it = number.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        made += text.mid(at, m.capturedStart() - at) +
                QString::number(qRound(m.captured(1).toDouble() * 10) / 10.0);
        at = m.capturedEnd();
    }
    return (made + text.mid(at)).toUtf8();
}

// The same maps, or where they first part.
inline testing::AssertionResult same(const QByteArray &actual, const QByteArray &expected)
{
    if (actual == expected)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << StreamedMapText::firstDifference(actual, expected);
}

// In the open template chooser: the shipped template of the name, then the
// theme page, then Done (its theme) or No Theme.
inline void pickTemplate(const QString &name, bool withTheme)
{
    auto &chooser = TWTemplateSelectorPanelController::sharedTemplateSelectorPanelController();
    QItemSelectionModel *selection = chooser.templatesSelection();
    const QAbstractItemModel *model = selection->model();
    const QModelIndexList found =
        model->match(model->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
    EXPECT_FALSE(found.isEmpty()) << "no template " << name.toStdString();
    selection->select(found.value(0), QItemSelectionModel::ClearAndSelect);
    chooser.templateNext();
    withTheme ? chooser.done() : chooser.noTheme();
}

// A 96 x 64 picture of one colour, to put into a branch.
inline std::optional<Image> branchPicture()
{
    QImage pixels(96, 64, QImage::Format_ARGB32);
    pixels.fill(QColor(40, 120, 40));
    return Image::initWithData(ImageTestData::encoded("png", pixels));
}

} // namespace MapComparison
