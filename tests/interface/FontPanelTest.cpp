/*
 * Tests the shared font and colour panels. The font panel keeps a target callback per window and
 * sends each chosen font to the window it was last brought forward for. convertFont returns the
 * choice made since the current selection was set, or the font it was given if there is none. The
 * colour panel shows opacity and reports every pick, repeats included, to the callback given with
 * its window. TearDown deletes both shared panels after each test, so each test begins with
 * shared() again.
 */
#include "interface/FontPanel.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

class SharedPanelsTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The panels are deleted through the references that shared() returns.
        delete &FontPanel::shared();
        delete &ColorPanel::shared();
    }
    // A target that records the fonts the panel makes of `base`.
    FontPanel::Target recorder(QList<Font> &into, const Font &base = Font())
    {
        // The list is captured by reference, so it must outlive the target; `base` is captured by
        // value and defaults to Font().
        return [&into, base](FontPanel &panel) { into << panel.convertFont(base); };
    }
};

TEST_F(SharedPanelsTest, FontChoicesGoToTheWindowThePanelWasOpenedFor)
{
    FontPanel &panel = FontPanel::shared();
    auto first = std::make_unique<QWidget>();
    auto second = std::make_unique<QWidget>();
    QList<Font> toFirst, toSecond;
    panel.setTarget(first.get(), recorder(toFirst));
    panel.setTarget(second.get(), recorder(toSecond));
    const Font a(QStringLiteral("DejaVuSans"), 11), b(QStringLiteral("DejaVuSerif"), 14);

    struct Step
    {
        QWidget *openFor;
        Font chosen;
        QList<Font> first;
        QList<Font> second;
    };
    // Each row opens the panel for a window (or none) and chooses a font, then both lists are
    // compared whole. The lists build up from row to row: for example, row three adds `a` to the
    // second window.
    const Step steps[] = {
        {first.get(), a, {a}, {}},
        {second.get(), b, {a}, {b}},
        // Opening without a window keeps the last target.
        {nullptr, a, {a}, {b, a}},
        // Nothing chosen: not a font, nothing sent.
        {first.get(), Font(), {a}, {b, a}},
    };
    for (const Step &step : steps) {
        panel.orderFront(step.openFor);
        panel.chooseFont(step.chosen);
        EXPECT_EQ(toFirst, step.first);
        EXPECT_EQ(toSecond, step.second);
    }

    // A window that goes takes its target with it; one set to nothing drops it.
    panel.orderFront(second.get());
    // Destroying the window leaves the panel with no current window, so `b` chosen next reaches no
    // list.
    second.reset();
    EXPECT_EQ(panel.currentWindow(), nullptr);
    panel.chooseFont(b);
    // A null target removes the first window's callback, so `b` chosen for it is dropped and
    // toFirst stays {a}.
    panel.setTarget(first.get(), nullptr);
    panel.orderFront(first.get());
    panel.chooseFont(b);
    EXPECT_EQ(toFirst, QList<Font>{a});
    panel.dialog()->close();
}

TEST_F(SharedPanelsTest, ConvertFontGivesTheChoiceMadeSinceTheSelectionWasShown)
{
    FontPanel &panel = FontPanel::shared();
    const Font own(QStringLiteral("Helvetica"), 12), chosen(QStringLiteral("DejaVuSans-Bold"), 9);
    // Before any choice, convertFont returns the font it was given.
    EXPECT_EQ(panel.convertFont(own), own) << "nothing chosen yet";
    // The second argument marks the selection as multiple, which isMultiple reports next.
    panel.setSelectedFont(own, true);
    EXPECT_EQ(panel.selectedFont(), std::optional<Font>(own));
    EXPECT_TRUE(panel.isMultiple());
    panel.chooseFont(chosen);
    EXPECT_EQ(panel.convertFont(own), chosen);
    panel.setSelectedFont(Font(QStringLiteral("Courier"), 10));
    EXPECT_EQ(panel.convertFont(own), own) << "a new selection forgets the old choice";
    // A default Font as the selection reads back as no selection.
    panel.setSelectedFont(Font());
    EXPECT_EQ(panel.selectedFont(), std::nullopt);

    // The dialog's own change arrives as a font the text system names.
    auto window = std::make_unique<QWidget>();
    QList<Font> received;
    panel.setTarget(window.get(), recorder(received));
    panel.orderFront(window.get());
    // The family is given in Qt's spaced form, and the font received is checked by a name that
    // begins without the space.
    QFont dejaVu(QStringLiteral("DejaVu Sans"));
    dejaVu.setPointSizeF(15);
    panel.dialog()->setCurrentFont(dejaVu);
    // A single change of the dialog font must reach the target exactly once.
    ASSERT_EQ(received.size(), 1);
    EXPECT_DOUBLE_EQ(received.first().pointSize(), 15);
    EXPECT_TRUE(received.first().fontName().startsWith(QStringLiteral("DejaVuSans")))
        << received.first().fontName().toStdString();
    panel.dialog()->close();
}

TEST_F(SharedPanelsTest, ColorPanelShowsOpacityAndSendsToItsWindow)
{
    ColorPanel &panel = ColorPanel::shared();
    auto window = std::make_unique<QWidget>();
    QList<Color> received;
    panel.orderFront(window.get(), [&received](const Color &c) { received << c; });
    QColorDialog *dialog = panel.dialog();
    EXPECT_TRUE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    EXPECT_TRUE(dialog->isVisible());
    // An alpha of 51 out of 255 is 0.2 opacity, which the last report must carry.
    dialog->setCurrentColor(QColor(255, 0, 0, 51));
    // The dialog may report the colour and its opacity one after the other.
    ASSERT_FALSE(received.isEmpty());
    EXPECT_NEAR(received.last().toQColor().alphaF(), 0.2, 0.01);
    EXPECT_EQ(received.last().toQColor().red(), 255);

    // A colour picked that the dialog shows already is chosen again, for the
    // next selection: once per click, as the first click on it was.
    const auto part = [dialog](const char *kind) -> QWidget * {
        for (QWidget *child : dialog->findChildren<QWidget *>())
            if (child->inherits(kind) && child->isVisible())
                return child;
        return nullptr;
    };
    const struct
    {
        const char *name;
        QWidget *part;
        QPoint at;
    } picks[] = {
        {"a basic colour", part("QWellArray"), QPoint(14, 12)},
        {"the hue and saturation field", part("QColorPicker"), QPoint(30, 30)},
        {"the value strip", part("QColorLuminancePicker"), QPoint(5, 40)},
    };
    for (const auto &pick : picks) {
        SCOPED_TRACE(pick.name);
        ASSERT_TRUE(pick.part);
        QTest::mouseClick(pick.part, Qt::LeftButton, {}, pick.at);
        QCoreApplication::processEvents();
        const QColor shown = dialog->currentColor();
        ASSERT_FALSE(received.isEmpty());
        // After the first click, whether or not it changed the colour, the last report must match
        // what the dialog shows.
        EXPECT_EQ(received.last().toQColor().rgba(), shown.rgba());
        const qsizetype before = received.size();
        // A second click on the same spot gives the same colour, yet it must still be reported
        // exactly once more.
        QTest::mouseClick(pick.part, Qt::LeftButton, {}, pick.at);
        QCoreApplication::processEvents();
        ASSERT_EQ(received.size(), before + 1) << "the same colour picked again";
        EXPECT_EQ(received.last().toQColor().rgba(), shown.rgba());
    }
    // A swatch taken again from the keyboard.
    picks[0].part->setFocus();
    const qsizetype before = received.size();
    // Space on the focused swatch counts as picking it again, giving one more report.
    QTest::keyClick(picks[0].part, Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), before + 1);

    const qsizetype count = received.size();
    // Destroying the window means a later chosen colour reaches no callback.
    window.reset();
    panel.chooseColor(Color::whiteColor());
    EXPECT_EQ(received.size(), count) << "nothing goes to a window that is gone";
    dialog->close();
}

} // namespace
