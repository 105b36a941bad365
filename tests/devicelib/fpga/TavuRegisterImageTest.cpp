// The register image of an FPGA-board device and its changed window, on
// their own.
#include "devicelib/fpga/TavuRegisterImage.h"
#include "devicelib/core/BoolArrayCoder.h"
#include "devicelib/core/DoubleTwosCompCoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An image of ten words, as the model leaves it: the window empty.
struct ImageSetup {
    TavuRegisterImage image;

    ImageSetup()
    {
        image.dataWords() = 10;
        image.words().assign(10, 0);
        image.clearWindow();
    }
};

TEST(TavuRegisterImage, EncodingWidensTheWindowOverTheWordsWritten)
{
    ImageSetup s;
    TavuRegisterImage& image = s.image;
    EXPECT_TRUE(image.windowEmpty());
    EXPECT_EQ(image.startWord(), 10);
    EXPECT_EQ(image.endWord(), 0);

    const BoolArrayCoder bits({6, 4, 3});
    image.encode(&bits, 5u);
    EXPECT_FALSE(image.windowEmpty());
    EXPECT_EQ(image.startWord(), 6);
    EXPECT_EQ(image.endWord(), 7);
    EXPECT_EQ(image.words()[6], 5u << 4);

    const DoubleTwosCompCoder value({2, 0, 16, 1.0, -100.0, 100.0});
    EXPECT_EQ(image.encode(&value, -3.0), -3.0);
    EXPECT_EQ(image.startWord(), 2);
    EXPECT_EQ(image.endWord(), 7);
    EXPECT_EQ(image.words()[2], 0xFFFDu);

    // The words stay, only the window empties.
    image.clearWindow();
    EXPECT_TRUE(image.windowEmpty());
    EXPECT_EQ(image.words()[6], 5u << 4);
    EXPECT_EQ(image.words()[2], 0xFFFDu);
}

TEST(TavuRegisterImage, ChangeAllCoversTheWholeImageAndTheViewIsTheImage)
{
    ImageSetup s;
    TavuRegisterImage& image = s.image;
    image.changeAll();
    EXPECT_EQ(image.startWord(), 0);
    EXPECT_EQ(image.endWord(), 10);

    // What the command parts encode through the view lands in the image.
    const TavuProtocolEncoder::Image_t view = image.image();
    const BoolArrayCoder bits({9, 0, 16});
    image.clearWindow();
    bits.encode(0xBEEF, view.words, view.startWord, view.endWord);
    EXPECT_EQ(image.words()[9], 0xBEEFu);
    EXPECT_EQ(image.startWord(), 9);
    EXPECT_EQ(image.endWord(), 10);
}

} // namespace
