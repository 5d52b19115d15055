/*
 * Tests small custom controls: the shadow position box, the rainbow dial, the return-key matrix,
 * the menu button and the image view. Drags go through sendMouse, whose events carry the held
 * button that QTest's moves leave out, so the controls see real drags. Bindings are observed by
 * passing recording callbacks to bind. The image view runs with RecordingAlerts installed, so open
 * panels answer from a queue of paths and beeps are counted instead of shown.
 */
#include "interface/RainbowSlider.h"
#include "interface/ReturnKeyMatrix.h"
#include "interface/TWImageView.h"
#include "interface/TWMenuButton.h"
#include "interface/TWShadowPositionBox.h"
#include "platform/RecordingAlerts.h"
#include "support/BoundedFile.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Mouse events with explicit buttons: QTest's moves carry none.
void sendMouse(QWidget *widget, QEvent::Type type, QPointF at)
{
    // A release carries no held buttons, while a press or move carries the left button held.
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    // The global position is mapped from the widget's own point, so both positions agree.
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

TEST(TWShadowPositionBox, DragsClampTheMarkerAndWriteThroughBothBindings)
{
    TWShadowPositionBox box;
    box.resize(60, 60);
    // The box starts 10.5 right of and 10.5 below the centre, with y pointing upwards.
    EXPECT_EQ(box.offsetFromCenter(), QPointF(10.5, -10.5));

    QList<QPair<QString, float>> written;
    box.bind("xOffset", [&](const QVariant &v) { written.append({"x", v.toFloat()}); });
    box.bind("yOffset", [&](const QVariant &v) { written.append({"y", v.toFloat()}); });
    QSignalSpy actions(&box, &TWShadowPositionBox::action);

    struct Step
    {
        QEvent::Type type;
        QPointF at;
        QPointF offset; // y upwards
        Qt::Key key = Qt::Key_unknown; // a key typed instead
        Qt::KeyboardModifiers modifiers = {};
    };
    // For example, a move to (45, 50) from the centre (30, 30) gives x = 15 and y = 30 - 50 = -20.
    // Drags past the edge clamp each axis to ±24.5. Arrow keys step by 1, or by 10 with Shift, and
    // Shift-Down from -23.5 is held at -24.5.
    const Step steps[] = {
        {QEvent::MouseButtonPress, {30, 30}, {0, 0}},
        {QEvent::MouseMove, {45, 50}, {15, -20}},
        {QEvent::MouseMove, {100, 30}, {24.5, 0}},
        {QEvent::MouseMove, {-50, -50}, {-24.5, 24.5}},
        {QEvent::MouseMove, {30, 200}, {0, -24.5}},
        {QEvent::KeyPress, {}, {0, -23.5}, Qt::Key_Up},
        {QEvent::KeyPress, {}, {-10, -23.5}, Qt::Key_Left, Qt::ShiftModifier},
        {QEvent::KeyPress, {}, {-10, -24.5}, Qt::Key_Down, Qt::ShiftModifier}, // held inside
    };
    for (const Step &step : steps) {
        written.clear();
        if (step.type == QEvent::KeyPress)
            QTest::keyClick(&box, step.key, step.modifiers);
        else
            sendMouse(&box, step.type, step.at);
        EXPECT_EQ(box.offsetFromCenter(), step.offset) << step.at.x() << "," << step.at.y();
        // Every change writes both bindings, x before y, even when only one axis moved.
        ASSERT_EQ(written.size(), 2);
        EXPECT_EQ(written[0], qMakePair(QString("x"), float(step.offset.x())));
        EXPECT_EQ(written[1], qMakePair(QString("y"), float(step.offset.y())));
    }
    // One action per step: the press, four moves and three keys.
    EXPECT_EQ(actions.count(), 8);

    // The release ends the drag; later moves change nothing.
    sendMouse(&box, QEvent::MouseButtonRelease, {30, 30});
    sendMouse(&box, QEvent::MouseMove, {40, 40});
    EXPECT_EQ(box.offsetFromCenter(), QPointF(-10, -24.5));

    // Values set by key (as bindings set them) are not written back; nil is 0.
    written.clear();
    box.setValueForKey("xOffset", 3.5f);
    box.setNilValueForKey("yOffset");
    EXPECT_EQ(box.offsetFromCenter(), QPointF(3.5, 0));
    box.setValueForKey("xOffset", QVariant());
    EXPECT_EQ(box.xOffset(), 0.0f);
    EXPECT_TRUE(written.isEmpty());
}

TEST(TWShadowPositionBox, ADisabledBoxIgnoresClicksAndHidesItsMarker)
{
    TWShadowPositionBox box;
    box.resize(60, 60);
    const QPoint marker(30 + 10, 30 + 10); // 10.5 right and 10.5 below the centre
    const QImage enabled = box.grab().toImage();
    box.setEnabled(false);
    const QImage disabled = box.grab().toImage();
    EXPECT_NE(enabled.pixel(marker), disabled.pixel(marker));
    // A pixel far from the marker is unchanged, so only the marker is hidden, not the whole box
    // dimmed.
    EXPECT_EQ(enabled.pixel(5, 30), disabled.pixel(5, 30));

    sendMouse(&box, QEvent::MouseButtonPress, {5, 5});
    EXPECT_EQ(box.offsetFromCenter(), QPointF(10.5, -10.5));
}

namespace {

// A point on a circle round the dial's centre, clockwise from twelve o'clock.
QPointF around(double degrees, double radius = 18)
{
    // Screen y grows downwards, hence the minus. For example, 90° gives (40.5, 22.5), three
    // o'clock on a 45 by 45 dial.
    const double a = degrees * M_PI / 180;
    return {22.5 + radius * std::sin(a), 22.5 - radius * std::cos(a)};
}

} // namespace

TEST(RainbowSlider, TurnsByTheSweptAngleAndStaysInRange)
{
    struct Case
    {
        float start;
        std::vector<double> path; // degrees, clockwise
        float expected;
    };
    const float quarter = float(M_PI / 2);
    // The dial adds the angle swept between points and wraps into [0, 2π). 0.2 minus a quarter
    // turn wraps up by 2π, and 6.0 plus 60° passes 2π and wraps down. The last path is 45°, 75°
    // and 105° written modulo 360, so only the sweep counts.
    const Case cases[] = {
        {1.0f, {0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330, 360}, 1.0f},
        {1.0f, {10, 100}, 1.0f + quarter},
        {0.2f, {90, 0}, 0.2f - quarter + RainbowSlider::twoPi},
        {6.0f, {200, 230, 260}, 6.0f + quarter * 2 / 3 - RainbowSlider::twoPi},
        {3.0f, {45, 45 - 360 + 30, 45 - 360 + 60}, 3.0f + quarter * 2 / 3}, // wherever it starts
    };
    for (const Case &c : cases) {
        RainbowSlider dial;
        dial.resize(45, 45);
        dial.setAngle(c.start);
        QList<float> seen;
        QObject::connect(&dial, &RainbowSlider::action,
                         [&](RainbowSlider *sender) { seen.append(sender->angle()); });
        sendMouse(&dial, QEvent::MouseButtonPress, around(c.path.front()));
        // Only the inner points are moves: the first is the press and the last the release.
        for (size_t i = 1; i + 1 < c.path.size(); ++i)
            sendMouse(&dial, QEvent::MouseMove, around(c.path[i]));
        sendMouse(&dial, QEvent::MouseButtonRelease, around(c.path.back()));
        EXPECT_NEAR(dial.angle(), c.expected, 1e-4) << c.start;
        // The test expects one action fewer than the path has points.
        EXPECT_EQ(seen.size(), int(c.path.size()) - 1);
        for (float a : seen) {
            EXPECT_GE(a, 0.0f);
            EXPECT_LT(a, RainbowSlider::twoPi);
        }
    }
}

TEST(RainbowSlider, ADisabledDialIgnoresClicksAndShowsThePlainKnob)
{
    RainbowSlider dial;
    dial.resize(45, 45);
    // At angle 0 the knob sits 14 pixels above the centre.
    const QPoint knob(22, 22 - 14); // angle 0: the knob sits above the centre
    const QImage enabled = dial.grab().toImage();
    dial.setEnabled(false);
    EXPECT_NE(dial.grab().toImage().pixel(knob), enabled.pixel(knob));

    QSignalSpy actions(&dial, &RainbowSlider::action);
    sendMouse(&dial, QEvent::MouseButtonPress, around(0));
    sendMouse(&dial, QEvent::MouseMove, around(90));
    sendMouse(&dial, QEvent::MouseButtonRelease, around(90));
    EXPECT_EQ(dial.angle(), 0.0f);
    EXPECT_EQ(actions.count(), 0);
}

TEST(ReturnKeyMatrix, ReturnClicksTheKeyCellOnly)
{
    struct Case
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int clicks;
    };
    // Return clicks the key cell with or without Shift. Keypad Enter, letters and Space click
    // nothing.
    const Case cases[] = {{Qt::Key_Return, Qt::NoModifier, 1},
                          {Qt::Key_Return, Qt::ShiftModifier, 1},
                          {Qt::Key_Enter, Qt::KeypadModifier, 0},
                          {Qt::Key_A, Qt::NoModifier, 0},
                          {Qt::Key_Space, Qt::NoModifier, 0}};
    for (const Case &c : cases) {
        ReturnKeyMatrix matrix;
        auto *ok = new QPushButton("OK");
        auto *other = new QPushButton("Other");
        matrix.addCell(other, 0, 0);
        matrix.addCell(ok, 0, 1);
        matrix.setKeyCell(ok);
        QSignalSpy okClicks(ok, &QPushButton::clicked);
        QSignalSpy otherClicks(other, &QPushButton::clicked);
        QTest::keyClick(&matrix, c.key, c.modifiers);
        EXPECT_EQ(okClicks.count(), c.clicks) << c.key;
        EXPECT_EQ(otherClicks.count(), 0);
    }
    // With no key cell set, Return must simply do nothing.
    ReturnKeyMatrix empty; // no key cell: nothing to click
    QTest::keyClick(&empty, Qt::Key_Return);
}

TEST(TWMenuButton, PopsUpItsMenuWithEveryItemOff)
{
    TWMenuButton button;
    // With no menu set, a click must do nothing.
    button.click(); // no menu yet
    QMenu menu;
    for (bool on : {true, false, true}) {
        QAction *item = menu.addAction("item");
        item->setCheckable(true);
        item->setChecked(on);
    }
    button.setPopUpMenu(&menu);
    button.click();
    EXPECT_TRUE(menu.isVisible());
    // Popping up unchecks every item, whatever state it had before.
    for (QAction *item : menu.actions())
        EXPECT_FALSE(item->isChecked());
    menu.close();
}

namespace {

struct ImageViewFixture
{
    RecordingAlerts alerts;
    // Members are built in declaration order, so the alerts exist before the scope that takes
    // their address and outlive it.
    Alerts::Scope scope{&alerts};
    QTemporaryDir dir;
    TWImageView view;
    QList<QPair<QString, QVariant>> written;

    ImageViewFixture()
    {
        view.bind("value", [this](const QVariant &v) { written.append({"value", v}); });
        view.bind("data", [this](const QVariant &v) { written.append({"data", v}); });
    }

    // The bytes are written into the temporary directory and the full path is returned. Open and
    // write results are not checked.
    QString file(const QString &name, const QByteArray &bytes)
    {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    }
};

QByteArray pngBytes()
{
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(Qt::red);
    image.setDotsPerMeterX(2835); // 72 dpi: its size in points is its pixel count
    image.setDotsPerMeterY(2835);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TEST(TWImageView, SetReadsAPictureAndWritesItThroughBothBindings)
{
    ImageViewFixture f;
    const QByteArray png = pngBytes();
    f.alerts.queueOpenResponse({f.file("red.png", png)});
    f.view.set();

    ASSERT_EQ(f.alerts.openPanels().size(), 1);
    // One open panel was shown, and its file types include png.
    EXPECT_TRUE(f.alerts.openPanels().first().fileTypes.contains("png"));
    ASSERT_TRUE(f.view.image());
    EXPECT_EQ(f.view.image()->size(), Size(4, 3));
    ASSERT_EQ(f.written.size(), 2);
    EXPECT_EQ(f.written[0].first, "value");
    // The value binding gets an Image holding the original bytes, and the data binding gets the
    // raw bytes themselves.
    EXPECT_EQ(f.written[0].second.value<Image>().data(), png);
    EXPECT_EQ(f.written[1], qMakePair(QString("data"), QVariant(png)));
    EXPECT_EQ(f.alerts.beepCount(), 0);
    EXPECT_EQ(qRed(f.view.grab().toImage().pixel(f.view.rect().center())), 255);
}

TEST(TWImageView, AFileThatIsNoPictureBeepsAndWritesNothingClearEmptiesBoth)
{
    ImageViewFixture f;
    f.alerts.queueOpenResponse({f.file("red.png", pngBytes())});
    f.view.set();
    f.written.clear();

    // A picture by its first bytes, larger than a map takes: never read.
    const QString huge = f.file("huge.png", pngBytes());
    // QFile::resize pads the file to one byte over the media limit, so it starts like a picture
    // but is too large to read.
    ASSERT_TRUE(QFile(huge).resize(BoundedFile::MaximumMediaFileSize + 1));
    for (const QString &path : {f.file("notes.png", "just some text"), f.file("empty.png", ""),
                                f.dir.filePath("missing.png"), huge}) {
        f.alerts.queueOpenResponse({path});
        f.view.set();
    }
    // Text, an empty file, a missing path and the oversized file each beep once, write nothing and
    // keep the earlier picture.
    EXPECT_EQ(f.alerts.beepCount(), 4);
    EXPECT_TRUE(f.written.isEmpty());
    ASSERT_TRUE(f.view.image());
    EXPECT_EQ(f.view.image()->size(), Size(4, 3));

    // With no response queued, the panel counts as cancelled, which is silent.
    f.view.set(); // cancelled: nothing queued
    EXPECT_EQ(f.alerts.beepCount(), 4);
    EXPECT_TRUE(f.written.isEmpty());

    f.view.clear();
    EXPECT_FALSE(f.view.image());
    ASSERT_EQ(f.written.size(), 2);
    // Clear writes an invalid variant to both bindings.
    EXPECT_FALSE(f.written[0].second.isValid());
    EXPECT_FALSE(f.written[1].second.isValid());
}
