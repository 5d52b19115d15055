// Links to map documents, followed from their badges in the window: the
// document opens, or comes forward when it is open, with the branch the
// link names selected.

#include "AcceptanceSupport.h"

#include "mapdrawing/TWBranchIndicators.h"
#include "model/TWHyperlink.h"

#include <QFile>

namespace {

const TWMapBranch *named(const TWMapBranch &branch, const QString &title)
{
    const TWTextArea *text = branch.enclosedTextArea().get();
    if (text && text->text().string() == title)
        return &branch;
    for (const auto &child : branch.children())
        if (const TWMapBranch *found = named(*child, title))
            return found;
    return nullptr;
}

// The title of the one selected branch of the document's current map, or "-".
QString selectedTitle(TWDocument *document)
{
    const TWMap *map = document && document->mapsDocument()
                           ? document->mapsDocument()->currentMap().get()
                           : nullptr;
    if (!map || map->countOfSelectedGraphics() != 1)
        return QStringLiteral("-");
    const TWMapBranch *branch = map->selectedGraphics().first()->branch();
    const TWTextArea *text = branch ? branch->enclosedTextArea().get() : nullptr;
    return text ? text->text().string() : QStringLiteral("-");
}

} // namespace

class LinksRoad : public AcceptanceTest
{
protected:
    // "target.tweb": the central branch with "alpha" and "beta", and
    // "gamma" under "beta"; saved and closed.
    QString saveTarget()
    {
        TWDocument *target = newDocument();
        EXPECT_TRUE(target);
        if (!target)
            return {};
        TWMap *map = currentMap(target);
        grow(target, *map->root(), {"alpha", "beta"});
        grow(target, *named(*map->root(), "beta"), {"gamma"});
        const QString path = dir.filePath(QStringLiteral("target.tweb"));
        alerts.queueSaveResponse(path);
        EXPECT_TRUE(choose(target, {"File", "Save As..."}));
        EXPECT_TRUE(choose(target, {"File", "Close"}));
        return path;
    }
    // Clicks the badge of the branch's first link.
    void followBadge(TWDocument *document, const TWMapBranch &branch)
    {
        namespace BI = TWBranchIndicators;
        const Rect badge = BI::clearOfHandles(branch, BI::boundsOfHyperlinkAtIndex(branch, 0));
        ASSERT_FALSE(badge.isEmpty()) << "the link's badge is not shown";
        click(document, windowPoint(document, Point(badge.midX(), badge.midY())));
        settle();
    }
    // The window system has made the document's window active (a late
    // activation of the window before would take the program's choice back),
    // and the program takes it as the one worked in.
    bool workedIn(TWDocument *document)
    {
        return QTest::qWaitForWindowActive(document->mainWindow()) &&
               app->currentlyActiveDocument() == document;
    }
    void front(TWDocument *document)
    {
        document->orderFront();
        EXPECT_TRUE(workedIn(document));
        settle();
    }
    TWDocument *documentWithFile(const QString &path) const
    {
        for (Document *open : documentController->documents())
            if (open->fileName() == path)
                return static_cast<TWDocument *>(open);
        return nullptr;
    }
};

// A document with a link of each kind to a saved document: the file, while
// it is closed and while it is open behind, and its address, loaded into a
// new untitled document once the user agrees.
TEST_P(LinksRoad, LinksToMapDocumentsOpenThemAndSelectTheBranchTheyName)
{
    const QString targetPath = saveTarget();
    ASSERT_FALSE(targetPath.isEmpty());
    ASSERT_FALSE(documentWithFile(targetPath));

    TWDocument *source = newDocument();
    ASSERT_TRUE(source);
    TWMap *map = currentMap(source);
    grow(source, *map->root(), {"to the file", "to the address", "to a damaged file"});
    const auto addLink = [&](const char *title, int kind, const QString &address,
                             const char *branch) {
        auto *owner = const_cast<TWMapBranch *>(named(*map->root(), title));
        owner->publicInsertHyperlink(std::make_shared<TWHyperlink>(kind, address, branch,
                                                                   std::nullopt, std::nullopt),
                                     0);
        return owner;
    };
    const TWMapBranch *toFile = addLink("to the file", TWHyperlink::ThinkwebFile, targetPath,
                                        "gamma");
    const TWMapBranch *toAddress =
        addLink("to the address", TWHyperlink::ThinkwebURL,
                QUrl::fromLocalFile(targetPath).toString(), "beta");
    const QString brokenPath = dir.filePath(QStringLiteral("broken.tweb"));
    {
        QFile broken(brokenPath);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly) && broken.write("not a map") > 0);
    }
    const TWMapBranch *toBroken =
        addLink("to a damaged file", TWHyperlink::ThinkwebFile, brokenPath, "beta");
    // Clear of the selection's handles.
    map->removeAllSelectedGraphics();
    wait(100);
    grab(source, "source");

    // Closed: the file opens in front with "gamma" selected.
    alerts.clear();
    followBadge(source, *toFile);
    EXPECT_EQ(alerts.alerts().size(), 0)
        << alerts.alerts().value(0).title.toStdString() << " "
        << alerts.alerts().value(0).message.toStdString();
    TWDocument *target = documentWithFile(targetPath);
    ASSERT_TRUE(target) << "the linked document did not open";
    EXPECT_TRUE(workedIn(target));
    EXPECT_EQ(selectedTitle(target), "gamma");
    EXPECT_TRUE(target->mainWindow()->isVisible());
    grab(target, "opened");

    // Open behind the source: it comes forward, and is not opened twice.
    currentMap(target)->removeAllSelectedGraphics();
    front(source);
    const qsizetype open = documentController->documents().size();
    followBadge(source, *toFile);
    EXPECT_EQ(alerts.alerts().size(), 0);
    EXPECT_EQ(documentController->documents().size(), open);
    EXPECT_TRUE(workedIn(target));
    EXPECT_EQ(selectedTitle(target), "gamma");
    grab(target, "brought-forward");

    // At an address: asked first, then an untitled document holds its maps.
    front(source);
    alerts.queueAlertResponse(1);
    followBadge(source, *toAddress);
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts().first().title, "Load this local file?");
    ASSERT_EQ(documentController->documents().size(), open + 1);
    auto *loaded = static_cast<TWDocument *>(documentController->documents().last());
    EXPECT_EQ(loaded->fileName(), "");
    ASSERT_TRUE(currentMap(loaded));
    EXPECT_EQ(childLabels(*currentMap(loaded)->root()), QStringList({"alpha", "beta"}));
    EXPECT_EQ(selectedTitle(loaded), "beta");
    grab(loaded, "loaded");

    // A file that cannot be opened: one alert, naming it and why.
    front(source);
    alerts.clear();
    followBadge(source, *toBroken);
    ASSERT_EQ(alerts.alerts().size(), 1) << alerts.alerts().value(1).title.toStdString();
    EXPECT_TRUE(alerts.alerts().first().title.contains("broken.tweb"))
        << alerts.alerts().first().title.toStdString();
    EXPECT_FALSE(alerts.alerts().first().message.isEmpty());
    EXPECT_EQ(documentController->documents().size(), open + 1);
    EXPECT_TRUE(desktopUrls.isEmpty());
}

ACCEPTANCE_EDITIONS(LinksRoad);
