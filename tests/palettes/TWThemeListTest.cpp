// The list of themes in the theme sheets: the row picked in the view is the
// theme applied or saved over.
#include "palettes/TWThemePanels.h"
#include "styles/TWTheme.h"
#include "PictureTestData.h"
#include "render/PictureDrawing.h"

#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace {

TEST(ThemeList, TheThemeOfEachRowPickedIsTheSelectedOne)
{
    TWThemeList list;
    TWThemeManager::ThemeList themes;
    for (const char *name : {"First", "Second", "Third"}) {
        auto theme = std::make_shared<TWTheme>();
        theme->name = QString::fromLatin1(name);
        themes << theme;
    }
    list.setThemes(themes);
    ASSERT_EQ(list.model()->rowCount(), 3);
    const struct
    {
        int row;
        int selected; // -1: none
    } cases[] = {{0, 0}, {2, 2}, {1, 1}, {3, -1}, {-1, -1}, {0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        list.selectTheme(c.row);
        EXPECT_EQ(list.selectedTheme(), c.selected < 0 ? nullptr : themes.at(c.selected));
    }
    // Of two rows picked, the upper one.
    list.selectTheme(2);
    list.selectionModel()->select(list.model()->index(0, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(list.selectedTheme(), themes.at(0));
}

// The chooser lists every theme at once, a preview still rendering shown
// when it is ready; opened again, it renders nothing. A busy processor
// delays the previews, never the list.
TEST(ThemeList, PreviewsShowWhenReadyAndRenderOncePerSession)
{
    PictureDrawing::clearCache();
    TWThemeManager::ThemeList themes;
    for (int salt = 0; salt < 3; ++salt) {
        auto theme = std::make_shared<TWTheme>();
        theme->name = QStringLiteral("Slow %1").arg(salt);
        theme->previewPDFData = PictureTestData::nestedFormsPDF(5, 300 + salt);
        themes << theme;
    }
    themes << std::make_shared<TWTheme>(); // no preview at all
    const auto previews = [](const TWThemeList &list) {
        QList<QSize> sizes;
        for (int row = 0; row < list.model()->rowCount(); ++row) {
            const QVariant shown = list.model()->item(row)->data(Qt::DecorationRole);
            sizes << (shown.isValid() ? qvariant_cast<QImage>(shown).size() : QSize(-1, -1));
        }
        return sizes;
    };
    const QList<QSize> ready = {QSize(400, 200), QSize(400, 200), QSize(400, 200), QSize(0, 0)};
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int i = 0; i < 2; ++i)
        busy.emplace_back([&stop] {
            while (!stop)
                std::atomic_signal_fence(std::memory_order_seq_cst);
        });
    const struct
    {
        const char *opening;
        int rendered;       // renders the opening starts
        bool shownAtOnce;   // every preview there when the list is
    } openings[] = {{"first", 3, false}, {"second", 0, true}};
    for (const auto &o : openings) {
        SCOPED_TRACE(o.opening);
        QSignalSpy told(&PictureEvents::shared(), &PictureEvents::picturesReady);
        const int before = PictureDrawing::pageRendersStarted();
        TWThemeList list;
        list.setThemes(themes);
        EXPECT_EQ(PictureDrawing::pageRendersStarted() - before, o.rendered);
        ASSERT_EQ(list.model()->rowCount(), 4);
        EXPECT_EQ(previews(list) == ready, o.shownAtOnce);
        for (int turn = 0; previews(list) != ready && turn < 100; ++turn)
            told.wait(PictureTestData::renderWaitMilliseconds / 100);
        EXPECT_EQ(previews(list), ready);
    }
    stop = true;
    for (std::thread &t : busy)
        t.join();
    PictureDrawing::clearCache();
}

} // namespace
