#include "BranchTestSupport.h"
#include "model/TWFileIO.h"
#include "model/TWMapsDoc.h"
#include "support/XMLElement.h"
#include "support/XMLStreamWriter.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// The map's text as a save writes it, its identifier (new for every copy)
// left out and graphic numbers (new at every read) by their first appearance.
std::string savedText(TWMap &map)
{
    QByteArray text;
    XMLStreamWriter writer([&text](const char *bytes, qint64 size) {
        text.append(bytes, qsizetype(size));
        return true;
    });
    map.liveXMLElement();
    EXPECT_TRUE(map.writeXML(writer));
    writer.writeEndDocument();
    static const QRegularExpression identifier(QStringLiteral("<identifier>[^<]*</identifier>"));
    static const QRegularExpression number(
        QStringLiteral("<((?:graphic|childGraphic|parentGraphic|connectedGraphic|startGraphic|"
                       "endGraphic)Number)>(-?\\d+)<"));
    QString result = QString::fromUtf8(text).remove(identifier);
    QHash<QString, int> order;
    QString renumbered;
    qsizetype at = 0;
    for (auto it = number.globalMatch(result); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int n = int(order.size());
        renumbered += result.mid(at, m.capturedStart(2) - at) +
                      QString::number(order.contains(m.captured(2))
                                          ? order.value(m.captured(2))
                                          : order.insert(m.captured(2), n).value());
        at = m.capturedEnd(2);
    }
    return (renumbered + result.mid(at)).toStdString();
}

} // namespace

// A duplicate read back from the map's saved text is the duplicate the
// map's element tree gave, setting for setting and graphic for graphic,
// under an identifier of its own, and copying is no step to undo.
TEST(TWMapDuplicateTest, TheCopyIsWhatTheElementCopyWas)
{
    for (const char *name : {"opens-edited.tweb", "link-lines-2000.tweb"}) {
        SCOPED_TRACE(name);
        const std::shared_ptr<TWMapsDoc> document = TWFileIO::readDocumentFromFile(
            QStringLiteral(THINKWEB_TEST_DATA "/opening/") + QString::fromLatin1(name));
        ASSERT_TRUE(document);
        auto undo = std::make_shared<UndoManager>();
        document->setUndoManager(undo);
        ASSERT_GT(document->countOfMaps(), 0);
        for (int i = 0; i < document->countOfMaps(); ++i) {
            TWMap &map = *document->objectInMapsAtIndex(i);
            const std::shared_ptr<TWMap> fromElement = TWMap::createWithXMLElement(
                map.freshXMLElementEmbeddingBinaryData(false), document.get(),
                TWMap::Identifier::MakeNew);
            const std::shared_ptr<TWMap> fromText = map.duplicateInDocument(document.get());
            ASSERT_TRUE(fromElement && fromText);
            EXPECT_EQ(fromText->allBranches().size(), map.allBranches().size());
            EXPECT_EQ(fromText->linkLines().size(), map.linkLines().size());
            EXPECT_EQ(savedText(*fromText), savedText(*fromElement));
            EXPECT_NE(fromText->identifier(), map.identifier());
            EXPECT_NE(fromText->identifier(), fromElement->identifier());
            EXPECT_EQ(fromText->document(), document.get());
        }
        EXPECT_FALSE(undo->canUndo());
    }
}
