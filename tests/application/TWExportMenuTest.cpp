#include "TWMenuTestSupport.h"

#include "support/RichTextFormat.h"

#include <QFile>
#include <QLabel>

// The File menu's Export items reach the export controller, which writes the
// active window's maps.
TEST_F(MenuTest, ExportItemsWorkOnTheActiveWindowsMaps)
{
    TWDocument *first = untitled();
    TWDocument *second = untitled();
    // Its note holds a link, and notes go with the text exports.
    const std::shared_ptr<TWMapBranch> noted =
        addChild(mapOf(second), QStringLiteral("Second's branch"));
    ASSERT_TRUE(noted);
    AttributedString note(QStringLiteral("see the site"));
    const QUrl site(QStringLiteral("https://example.org/plan?a=1&b=2"));
    note.addAttribute(NSLinkAttributeName, site, {8, 4});
    noted->setPrimaryAttachedText(std::make_shared<const AttributedString>(note));
    defaults.setBool(true, QStringLiteral("ExportTextIncludeBranchNotes"));
    show(first);
    show(second);

    QList<TWExportPanelRequest> requests;
    QString chosen;
    exporter->controller().setPanelRunner(
        [&](const TWExportPanelRequest &request) -> std::optional<TWExportPanelResult> {
            requests << request;
            if (chosen.isEmpty())
                return std::nullopt;
            return TWExportPanelResult{chosen, {0}};
        });

    struct Case
    {
        const char *selector;
        const char *extension;
        QByteArray magic;
    };
    const Case cases[] = {
        {"exportPDF:", "pdf", "%PDF"},
        {"exportPNG:", "png", "\x89PNG"},
        {"exportRTF:", "rtf", "{\\rtf"},
        {"exportOPML:", "opml", "<?xml"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selector);
        const QString selector = QString::fromLatin1(c.selector);
        QAction *action = first->menuDispatcher()->actionFor(selector);
        ASSERT_TRUE(action);
        ASSERT_TRUE(menuHolding(first, action));
        EXPECT_EQ(menuHolding(first, action)->title(), QStringLiteral("Export"));

        // No active window: nothing to export, the item is off.
        QApplication::setActiveWindow(nullptr);
        settle();
        EXPECT_FALSE(first->menuDispatcher()->validate(action));

        QApplication::setActiveWindow(second->documentWindow());
        settle();
        EXPECT_TRUE(first->menuDispatcher()->validate(action));
        // A cancelled panel writes nothing.
        chosen.clear();
        requests.clear();
        EXPECT_TRUE(send(first, selector));
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests.first().fileType, QLatin1String(c.extension));

        chosen = dir.filePath(QStringLiteral("out.") + QLatin1String(c.extension));
        EXPECT_TRUE(send(first, selector));
        QFile file(chosen);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        EXPECT_TRUE(written.startsWith(c.magic)) << written.left(16).toStdString();
        // The map written is the active window's, whichever menu bar was used.
        if (c.selector == std::string("exportRTF:") || c.selector == std::string("exportOPML:"))
            EXPECT_TRUE(written.contains("Second")) << written.left(400).toStdString();
        if (c.selector == std::string("exportRTF:")) {
            // The note's link is a link in the file, read back with its address.
            const std::optional<AttributedString> read =
                RichTextFormat::attributedStringFromRTF(written);
            ASSERT_TRUE(read);
            const qsizetype at = read->string().indexOf(QLatin1String("site"));
            ASSERT_GE(at, 0) << read->string().toStdString();
            EXPECT_EQ(read->attribute(NSLinkAttributeName, at), QVariant(site));
            EXPECT_FALSE(read->attribute(NSLinkAttributeName, at - 2).isValid());
        }
    }

    // While an export draws, the window shows a still picture of itself and
    // goes on repainting: a panel closed over it leaves nothing behind.
    QWidget *window = second->mainWindow();
    ASSERT_TRUE(window);
    const QImage before = window->grab().toImage();
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "held twice" : "held");
        exporter->setWindowUpdatesEnabled(*second->mapsDocument(), false);
        EXPECT_TRUE(window->updatesEnabled());
        const QList<QLabel *> stills = window->findChildren<QLabel *>(
            QStringLiteral("ExportStill"), Qt::FindDirectChildrenOnly);
        ASSERT_EQ(stills.size(), 1);
        EXPECT_TRUE(stills.first()->isVisible());
        EXPECT_EQ(stills.first()->geometry(), window->rect());
        EXPECT_EQ(window->grab().toImage(), before) << "what the user saw";
    }
    exporter->setWindowUpdatesEnabled(*second->mapsDocument(), true);
    EXPECT_FALSE(window->findChild<QLabel *>(QStringLiteral("ExportStill")));
}
