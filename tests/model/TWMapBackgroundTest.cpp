/*
 * Tests a map's background picture: setting one stores its bytes under a path chosen by the
 * picture's kind, together with its size and the scale lock turned on; undoing a replacement
 * restores every earlier property; the split width, height and offset setters act on whole numbers
 * and keep proportions while locked; and the lock falls back to independent sides when there is no
 * picture size. The fixture decodes a PDF and a PNG from test data, and State gathers every
 * background property into one value compared with a defaulted ==.
 */
#include "../support/ImageTestData.h"
#include "BranchTestSupport.h"
#include "PictureTestData.h"
#include "support/Image.h"

#include <QRegularExpression>
#include <cmath>

using namespace BranchTest;

namespace {

class TWMapBackgroundTest : public BranchFixture
{
protected:
    // Copies the decoded image into a shared_ptr, so tests can compare the map's picture by
    // pointer.
    static std::shared_ptr<Image> picture(const QByteArray &data)
    {
        return std::make_shared<Image>(*Image::initWithData(data));
    }
    // 200.5 x 100 points.
    std::shared_ptr<Image> pdf = picture(ImageTestData::pdf());
    // 3 x 2 points.
    std::shared_ptr<Image> png = picture(ImageTestData::encoded("png"));

    struct State
    {
        std::optional<QString> filename;
        std::optional<QByteArray> data;
        Size size;
        Point offset;
        float opacity;
        bool locked;
        friend bool operator==(const State &, const State &) = default;
    };
    State state() const
    {
        return {map->backgroundImageFilename(), map->backgroundImageData(),
                map->backgroundImageSize(),     map->backgroundImageOffset(),
                map->backgroundImageOpacity(),  map->backgroundImageScaleLocked()};
    }
};

TEST_F(TWMapBackgroundTest, PicturesAreStoredByKindWithTheirSizeAndTheLockOn)
{
    struct Case
    {
        const char *what;
        std::shared_ptr<Image> image;
        float opacityBefore, opacityAfter;
        const char *extension;
        QByteArray data;
        Size size;
    };
    const QByteArray photoBytes =
        PictureTestData::largeJPEG(QSize(1200, 800), qRgb(200, 40, 40), qRgb(40, 40, 200));
    const std::shared_ptr<Image> photo = picture(photoBytes);
    // Traced: a PDF raises opacity 0 to 1; the PNG keeps 0.4 and its own bytes; the JPEG photo
    // keeps its stored bytes and its 1200 x 800 size.
    const Case cases[] = {
        {"PDF, opacity 0 becomes 1", pdf, 0.0f, 1.0f, "pdf", ImageTestData::pdf(), {200.5f, 100}},
        {"bitmap as its own bytes, opacity kept",
         png,
         0.4f,
         0.4f,
         "png",
         ImageTestData::encoded("png"),
         {3, 2}},
        // Never a TIFF of the decoded photo, made while the window waits.
        {"a background photo's stored bytes", photo, 1.0f, 1.0f, "jpeg", photoBytes, {1200, 800}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts unlocked, so the check below shows that the setter turns the lock on.
        map->setBackgroundImageOpacity(c.opacityBefore);
        map->setBackgroundImageScaleLocked(false);
        settle();
        map->setBackgroundImage(c.image);
        undo->closeEventGroup();
        EXPECT_EQ(undo->undoActionName(), "Change background image");
        // Expected paths look like Images/DocumentBackground<digits>/ExtractedImage.<extension>.
        const QString path = map->backgroundImageFilename().value_or(QString());
        EXPECT_TRUE(
            QRegularExpression(
                QString("^Images/DocumentBackground\\d+/ExtractedImage\\.%1$").arg(c.extension))
                .match(path)
                .hasMatch())
            << path.toStdString();
        EXPECT_EQ(map->backgroundImageData(), c.data);
        EXPECT_EQ(map->backgroundImage(), c.image);
        EXPECT_EQ(map->backgroundImageSize(), c.size);
        EXPECT_EQ(map->backgroundImageOpacity(), c.opacityAfter);
        EXPECT_TRUE(map->backgroundImageScaleLocked());

        // The same picture again is no step.
        const int steps = undo->undoStepCount();
        map->setBackgroundImage(c.image);
        undo->closeEventGroup();
        EXPECT_EQ(undo->undoStepCount(), steps);
    }
    // A null picture clears both the stored path and the bytes.
    map->setBackgroundImage(nullptr);
    EXPECT_EQ(map->backgroundImageFilename(), std::nullopt);
    EXPECT_EQ(map->backgroundImageData(), std::nullopt);
}

TEST_F(TWMapBackgroundTest, UndoingAReplacementRestoresTheWholePreviousPicture)
{
    map->setBackgroundImage(png);
    map->setBackgroundImageWidth(30); // locked: 30 x 20
    map->setBackgroundImageOffset(Point(5, 7));
    map->setBackgroundImageOpacity(0.3f);
    // Unlocking before the snapshot makes undo restore the lock state as well.
    map->setBackgroundImageScaleLocked(false);
    settle();
    const State before = state();

    map->setBackgroundImage(pdf);
    undo->closeEventGroup();
    const State after = state();
    EXPECT_NE(after, before);

    undo->undo();
    EXPECT_EQ(state(), before);
    EXPECT_EQ(map->backgroundImage(), png);
    undo->redo();
    EXPECT_EQ(state(), after);
}

TEST_F(TWMapBackgroundTest, SplitKeysTakeWholeNumbersAndTheLockKeepsProportions)
{
    map->setBackgroundImage(pdf); // 200.5 x 100, locked
    // The height follows the unrounded width: 120.2 / 200.5 * 100, about 59.95.
    map->setBackgroundImageWidth(120.2f);
    const Size locked = map->backgroundImageSize();
    EXPECT_FLOAT_EQ(locked.height, 120.2f / 200.5f * 100);
    map->setBackgroundImageWidth(120.7f); // same whole number: nothing
    EXPECT_EQ(map->backgroundImageSize(), locked);
    map->setBackgroundImageWidth(121.0f);
    EXPECT_EQ(map->backgroundImageSize(), Size(121.0f, 121.0f / 200.5f * 100));
    // Height 50 gives width 50 / 100 * 200.5 = 100.25.
    map->setBackgroundImageHeight(50);
    EXPECT_EQ(map->backgroundImageSize(), Size(50 / 100.0f * 200.5f, 50));

    map->setBackgroundImageScaleLocked(false);
    map->setBackgroundImageHeight(10);
    EXPECT_EQ(map->backgroundImageSize(), Size(50 / 100.0f * 200.5f, 10));
    // Locking again gives the height the picture's proportions.
    map->setBackgroundImageScaleLocked(true);
    // 100.25 / 200.5 * 100 brings the height back to 50.
    EXPECT_FLOAT_EQ(map->backgroundImageHeight(), map->backgroundImageWidth() / 200.5f * 100);

    map->setBackgroundImageOffsetX(10.9f);
    map->setBackgroundImageOffsetY(-3.7f);
    // Both offsets drop their fraction toward zero: 10.9 becomes 10 and -3.7 becomes -3.
    EXPECT_EQ(map->backgroundImageOffset(), Point(10, -3));
}

TEST_F(TWMapBackgroundTest, TheLockWithoutAPictureSizeKeepsTheOtherSide)
{
    auto empty = std::make_shared<Image>(*pdf);
    empty->setSize(Size());
    // Covers both no picture and a picture of zero size; in each, the locked width and height
    // setters change only their own side.
    for (const auto &image : {std::shared_ptr<Image>(), empty}) {
        SCOPED_TRACE(image ? "zero size" : "no picture");
        map->setBackgroundImageFilename(std::nullopt);
        if (image) {
            map->setBackgroundImage(image);
            map->setBackgroundImageSize(Size(40, 30));
        }
        map->setBackgroundImageScaleLocked(false);
        map->setBackgroundImageSize(Size(40, 30));
        map->setBackgroundImageScaleLocked(true);
        map->setBackgroundImageWidth(80);
        map->setBackgroundImageHeight(60);
        EXPECT_EQ(map->backgroundImageSize(), Size(80, 60));
    }
}

} // namespace
