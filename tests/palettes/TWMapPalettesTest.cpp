// The map palettes act on every map picked in the document's tabs: their
// check boxes show a mixed state where the picked maps differ, and their
// buttons change each picked map.
#include "BranchTestSupport.h"

#include "palettes/TWPaletteGroup.h"
#include "palettes/TWPaletteHost.h"
#include "palettes/TWPaletteMapping.h"
#include "platform/RecordingAlerts.h"
#include "support/BoundedFile.h"
#include "support/Image.h"

#include <QCheckBox>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The document window as the palettes see it, with the maps a test picks.
class PickedMapsHost : public QObject, public TWPaletteHost
{
public:
    // Stores the fixture's document pointer. The base fixture is destroyed after this member, so
    // the pointer outlives the host.
    explicit PickedMapsHost(TWMapsDoc *document) : m_document(document) {}

    QObject *hostObject() override { return this; }
    TWMapsDoc *mapsDocument() const override { return m_document; }
    UndoManager *undoManager() const override { return m_document->undoManager(); }
    TWGraphicBindingController *graphicBindingController() const override { return nullptr; }
    TWGraphicView *graphicView() const override { return nullptr; }
    QList<std::shared_ptr<TWMap>> selectedMaps() const override { return m_picked; }
    // Selection changes are signalled by objectNameChanged. pick() renames the host on every call,
    // and that signal calls the receiver's slot.
    QMetaObject::Connection connectSelectedMapsChanged(QObject *receiver,
                                                       std::function<void()> slot) override
    {
        return connect(this, &QObject::objectNameChanged, receiver, std::move(slot));
    }
    void scaleToFitMapOnSinglePage() override {}
    void orderFrontFontPanel() override {}

    void pick(const QList<std::shared_ptr<TWMap>> &maps)
    {
        m_picked = maps;
        // The counter gives a new name on every pick ("picked 1", "picked 2", ...). Qt emits
        // objectNameChanged only when the name differs, so a fixed name would announce only the
        // first pick.
        setObjectName(QStringLiteral("picked %1").arg(++m_picks));
    }

private:
    TWMapsDoc *m_document;
    QList<std::shared_ptr<TWMap>> m_picked;
    int m_picks = 0;
};

class MapPalettes : public BranchTest::BranchFixture
{
protected:
    // alerts is declared before alertsScope, which takes its address, and document comes from the
    // base fixture. The second map is added and both maps are picked before the palettes are
    // attached, so they start with two picked maps.
    MapPalettes() : alertsScope(&alerts), host(document.get())
    {
        other = TWMap::create(document.get());
        document->addMap(other, false);
        host.pick({map, other});
        palettes.setDocument(&host);
    }
    // Runs in the destructor body, while host, document and maps all still exist.
    ~MapPalettes() override { palettes.setDocument(nullptr); }

    // The maps picked anew, as when the tabs picked change.
    void repick(const QList<std::shared_ptr<TWMap>> &maps)
    {
        // Passing through an empty pick lets the palettes see a change even when maps is the same
        // list as before.
        host.pick({});
        host.pick(maps);
        settle();
    }
    // The palette's check boxes, top to bottom.
    QList<QCheckBox *> boxesOf(const QString &palette) const
    {
        // An ID missing from the dictionary, or one with no view, gives an empty list. The
        // caller's size assertion then reports it.
        QWidget *view = palettes.paletteDictionary().value(palette).palette;
        return view ? view->findChildren<QCheckBox *>() : QList<QCheckBox *>();
    }

    RecordingAlerts alerts;
    Alerts::Scope alertsScope;
    std::shared_ptr<TWMap> other;
    PickedMapsHost host;
    // Declared after host, so it is built after the host and destroyed before it.
    TWMapPalettes palettes;
};

TEST_F(MapPalettes, EveryCheckBoxShowsPickedMapsThatDifferAsMixed)
{
    struct Case
    {
        // Each row names its box by palette ID and index, and reaches the setting through
        // member-function pointers to the map's getter and setter.
        const QString &palette;
        int row;
        bool (TWMap::*get)() const;
        void (TWMap::*set)(bool);
    };
    const Case cases[] = {
        {TWPaletteIDs::MapViewOptions, 0, &TWMap::showAttachedGraphics,
         &TWMap::setShowAttachedGraphics},
        {TWPaletteIDs::MapViewOptions, 1, &TWMap::showBoundaries, &TWMap::setShowBoundaries},
        {TWPaletteIDs::MapViewOptions, 2, &TWMap::showCollapseSign, &TWMap::setShowCollapseSign},
        {TWPaletteIDs::MapViewOptions, 3, &TWMap::showLinkLines, &TWMap::setShowLinkLines},
        {TWPaletteIDs::MapOutlineNumbering, 0, &TWMap::showOutlineNumbers,
         &TWMap::setShowOutlineNumbers},
        {TWPaletteIDs::MapTasks, 0, &TWMap::showCheckboxes, &TWMap::setShowCheckboxes},
        {TWPaletteIDs::MapTasks, 1, &TWMap::showPercentComplete, &TWMap::setShowPercentComplete},
        {TWPaletteIDs::MapTasks, 2, &TWMap::showPriorities, &TWMap::setShowPriorities},
    };
    for (const Case &c : cases) {
        const QList<QCheckBox *> boxes = boxesOf(c.palette);
        // Checks the index before at(), so a palette with fewer boxes fails here, with the palette
        // named, instead of reading past the list.
        ASSERT_GT(boxes.size(), c.row) << c.palette.toStdString();
        QCheckBox *box = boxes.at(c.row);
        SCOPED_TRACE(box->text().toStdString());
        // Both orders are tried, so the mixed state must come from the maps differing and not from
        // which map is first.
        for (const bool first : {true, false}) {
            (map.get()->*c.set)(first);
            (other.get()->*c.set)(!first);
            // The settings were changed on the maps directly, so the maps are picked again for the
            // palettes to read them.
            repick({map, other});
            EXPECT_EQ(box->checkState(), Qt::PartiallyChecked) << first;
        }
        // Alike, the box shows their setting; a click sets both, and undoing
        // it shows them as they were.
        (map.get()->*c.set)(true);
        (other.get()->*c.set)(true);
        repick({map, other});
        EXPECT_EQ(box->checkState(), Qt::Checked);
        // The click lands 4 points in from the left at half the box's height. From Checked it must
        // go to Unchecked, not to mixed.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        settle();
        EXPECT_FALSE((map.get()->*c.get)());
        EXPECT_FALSE((other.get()->*c.get)());
        EXPECT_EQ(box->checkState(), Qt::Unchecked);
        // A single undo restores both maps, so the click was one undoable change across the whole
        // pick.
        undo->undo();
        settle();
        EXPECT_TRUE((map.get()->*c.get)());
        EXPECT_TRUE((other.get()->*c.get)());
        EXPECT_EQ(box->checkState(), Qt::Checked);
        // One map picked: its own setting, never mixed.
        (map.get()->*c.set)(false);
        // Only map is picked, and it is false while other is still true. The box shows Unchecked.
        repick({map});
        EXPECT_EQ(box->checkState(), Qt::Unchecked);
    }
}

TEST_F(MapPalettes, TheBackgroundButtonsChangeEveryPickedMap)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath(QStringLiteral("sky.png"));
    QImage sky(40, 30, QImage::Format_RGB32);
    sky.fill(Qt::blue);
    ASSERT_TRUE(sky.save(picture));
    // A .png name over plain text: the name alone does not make it a picture.
    const QString notAPicture = dir.filePath(QStringLiteral("notes.png"));
    {
        QFile file(notAPicture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    // A picture by its first bytes, larger than a map takes: never read.
    const QString hugePicture = dir.filePath(QStringLiteral("huge.png"));
    // A copy of the good picture grown one byte past BoundedFile::MaximumMediaFileSize. Its first
    // bytes still read as a PNG, but its size is over the limit.
    ASSERT_TRUE(QFile::copy(picture, hugePicture));
    ASSERT_TRUE(QFile(hugePicture).resize(BoundedFile::MaximumMediaFileSize + 1));
    // In the document but never picked, so its entry stays false in every case.
    auto third = TWMap::create(document.get());
    document->addMap(third, false);
    const auto pictures = [&] {
        return std::vector<bool>{bool(map->backgroundImage()), bool(other->backgroundImage()),
                                 bool(third->backgroundImage())};
    };
    // The cases run in order on the same maps, so the expected lists and alert counts carry over.
    // The two failed loads take the count to 1 and then 2, while clearing and the panel choice add
    // none.
    const struct
    {
        const char *what;
        std::function<void()> act;
        std::vector<bool> expected;
        int alerts;
    } cases[] = {
        {"set",
         [&] { EXPECT_TRUE(palettes.setBackgroundImageFromFile(picture)); },
         {true, true, false},
         0},
        {"an unreadable file keeps the pictures",
         [&] { EXPECT_FALSE(palettes.setBackgroundImageFromFile(notAPicture)); },
         {true, true, false},
         1},
        {"a picture too large keeps the pictures",
         [&] { EXPECT_FALSE(palettes.setBackgroundImageFromFile(hugePicture)); },
         {true, true, false},
         2},
        {"cleared", [&] { palettes.clearBackgroundImage(); }, {false, false, false}, 2},
        {"chosen in the panel",
         [&] {
             // Queues the open panel's answer, so setBackgroundImage() with no argument takes
             // picture from the panel.
             alerts.queueOpenResponse({picture});
             palettes.setBackgroundImage();
         },
         {true, true, false},
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        EXPECT_EQ(pictures(), c.expected);
        EXPECT_EQ(alerts.alerts().size(), c.alerts);
    }
    // The picture chosen, on both.
    ASSERT_TRUE(map->backgroundImage());
    ASSERT_TRUE(other->backgroundImage());
    // Both maps end with the panel's picture, non-empty and the same size on each.
    EXPECT_GT(map->backgroundImage()->size().width, 0);
    EXPECT_EQ(other->backgroundImage()->size(), map->backgroundImage()->size());
}

} // namespace
