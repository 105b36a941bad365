/*
 * Checks the channel mapping that DeviceFacade reads from YAML files, the channel and board lists
 * it derives from it, and the device texts and channel flags it passes on. Each fixture test has
 * its own fake device and temporary folder, and builds a facade on a pointer to that device. A
 * mapping travels as text into a file, through loadChannelMapping, and back out through the
 * getters. Where a load must fail after a good one, the test keeps a copy of the mapping in force
 * and compares it afterwards, because a refusal may change nothing.
 */
#include "pipeline/DeviceFacade.h"

#include "devicelib/core/ChannelModel.h"
#include "pipeline/FakeDevice.h"
#include "support/DecimalCommaLocale.h"
#include "support/HostileDocuments.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using tavu_test::FakeDevice;

namespace {

// Eight current channels on two boards of four.
class DeviceFacadeTest : public ::testing::Test {
protected:
    // The arguments are the voltage channels, the current channels and the boards. Google Test
    // builds a new fixture for each test, so flags set on the device in one test do not reach the
    // next. As a member it outlives the facades the tests create as locals, which hold a pointer
    // to it.
    FakeDevice device{8, 8, 2};

    // Returns the full path, ready for the facade. Writing under a name already used replaces the
    // old contents.
    std::string writeFile(const std::string& name, const std::string& text)
    {
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        // The stream has no name, so it is destroyed at the end of this statement. That flushes
        // and closes the file before the path is handed out; a named stream could still hold text
        // in its buffer at that point.
        std::ofstream(path) << text;
        return path;
    }

    // A valid mapping of all eight channels; hidden lists the hidden ones.
    static std::string mappingText(std::vector<int> hidden = {}, int entries = 8)
    {
        // Passing fewer or more than eight entries gives a text whose entries are each well formed
        // but whose count does not fit the device.
        std::string text;
        for (int i = 0; i < entries; ++i) {
            const bool visible = std::find(hidden.begin(), hidden.end(), i) == hidden.end();
            // With 1 in the hidden list, the second entry has index 1, name ch1, x 1, y 1.5 and
            // visible false. The ch prefix tells a loaded name from a default one, which is a bare
            // number.
            text += "- index: " + std::to_string(i) + "\n  name: ch" + std::to_string(i)
                + "\n  x: " + std::to_string(i)
                + "\n  y: 1.5\n  visible: " + (visible ? "true" : "false") + "\n";
        }
        return text;
    }

    // Deletes the folder and the files in it when the fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(DeviceFacadeTest, DefaultMappingNamesEveryChannelFromOneAndShowsAll)
{
    // An empty path means that no mapping file is given.
    DeviceFacade facade(&device, "");
    const std::vector<YAML::ChannelMapping> mapping = facade.getChannelMapping();
    ASSERT_EQ(mapping.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(mapping[i].index, i);
        // Indexes count from 0 but default names from 1, so channel 0 is called "1" and channel 7
        // "8".
        EXPECT_EQ(mapping[i].name, std::to_string(i + 1));
        EXPECT_EQ(mapping[i].x, 0.0);
        EXPECT_EQ(mapping[i].y, 0.0);
        EXPECT_TRUE(mapping[i].visible);
    }
    EXPECT_EQ(facade.getVoltageChannelsNum(), 8);
    EXPECT_EQ(facade.getCurrentChannelsNum(), 8);
    EXPECT_EQ(facade.getBoardsNum(), 2);
    EXPECT_EQ(facade.getVisibleBoardsIndexes(), (std::set<int>{0, 1}));
}

TEST_F(DeviceFacadeTest, MappingFileGivenAtConstructionIsLoadedAndAMissingOneGivesTheDefault)
{
    DeviceFacade fromFile(&device, writeFile("map.yaml", mappingText()));
    // Channel 3 tells which mapping is in force: "ch3" comes from the file, "4" is the default.
    EXPECT_EQ(fromFile.getChannelsNames()[3], "ch3");

    DeviceFacade missing(&device, dir.filePath("absent.yaml").toStdString());
    EXPECT_EQ(missing.getChannelsNames()[3], "4");

    // A file that is refused leaves the default mapping, never an empty one.
    DeviceFacade refused(&device, writeFile("short.yaml", mappingText({}, 3)));
    // Three entries for eight channels are refused, so the count of eight can only come from the
    // default mapping.
    EXPECT_EQ(refused.getChannelMapping().size(), 8u);
}

TEST_F(DeviceFacadeTest, HiddenChannelsDropOutOfTheVisibleListsAndEmptyBoardsOutOfTheBoards)
{
    DeviceFacade facade(&device, "");
    // Hides channel 1 of board 0 and all four channels of board 1, so 0, 2 and 3 stay visible.
    ASSERT_TRUE(facade.loadChannelMapping(writeFile("map.yaml", mappingText({1, 4, 5, 6, 7}))));
    EXPECT_EQ(facade.getVisibleChannelsIndexes(), (std::vector<int>{0, 2, 3}));
    // The result keeps the order of the request: 3 comes before 0. The hidden 1 is dropped, and so
    // are 99 and -1, which are no channels of this device.
    EXPECT_EQ(facade.filterVisibleChannels({3, 1, 0, 99, -1}), (std::vector<int>{3, 0}));
    EXPECT_EQ(facade.getVisibleChannelsOfBoard(0), (std::vector<int>{0, 2, 3}));
    EXPECT_TRUE(facade.getVisibleChannelsOfBoard(1).empty());
    // Board 5 does not exist on a device of two boards, and the answer is an empty list, not an
    // error.
    EXPECT_TRUE(facade.getVisibleChannelsOfBoard(5).empty());
    // Row 1 is channel 1 of board 0 and channel 5 of board 1: both hidden.
    EXPECT_TRUE(facade.getVisibleChannelsOfRow(1).empty());
    // Row 2 holds channel 2 of board 0 and channel 6 of board 1; only the first is visible.
    EXPECT_EQ(facade.getVisibleChannelsOfRow(2), (std::vector<int>{2}));
    facade.getBoardsNum();
    EXPECT_EQ(facade.getVisibleBoardsIndexes(), (std::set<int>{0}));
}

TEST_F(DeviceFacadeTest, EntriesAreReadKeyByKey)
{
    DeviceFacade facade(&device, "");
    // Keys in any order; x and y each from their own key; an empty name
    // reads as "null", empty coordinates as 0.
    std::string text = "- {visible: true, y: 7.0, x: 2.5, name: first, index: 0}\n"
                       "- {index: 1, name: , x: , y: ~, visible: false}\n";
    // Six more entries bring the file to the eight the device needs. They also cover an exponent,
    // a negative whole number, a quoted digit as name and "yes" as a boolean.
    for (int i = 2; i < 8; ++i) {
        text += "- {index: " + std::to_string(i) + ", name: \"" + std::to_string(i)
            + "\", x: 1e3, y: -4, visible: yes}\n";
    }
    ASSERT_TRUE(facade.loadChannelMapping(writeFile("map.yaml", text)));
    const std::vector<YAML::ChannelMapping> mapping = facade.getChannelMapping();
    EXPECT_EQ(mapping[0].name, "first");
    EXPECT_EQ(mapping[0].x, 2.5);
    EXPECT_EQ(mapping[0].y, 7.0);
    EXPECT_EQ(mapping[1].name, "null");
    EXPECT_EQ(mapping[1].x, 0.0);
    EXPECT_EQ(mapping[1].y, 0.0);
    EXPECT_FALSE(mapping[1].visible);
    EXPECT_EQ(mapping[2].x, 1000.0);
    EXPECT_EQ(mapping[2].y, -4.0);
}

TEST_F(DeviceFacadeTest, NumbersReadTheSameUnderADecimalCommaLocale)
{
    tavu_test::DecimalCommaLocale locale;
    if (!locale.available()) {
        GTEST_SKIP() << "no decimal-comma locale on this machine";
    }
    DeviceFacade facade(&device, "");
    std::string text = mappingText();
    // The six characters replaced are those of the first match, the y of channel 0. A conversion
    // that followed the locale would stop at the point and give 2. The value 2.25 is exact in
    // binary, so it can be compared for equality.
    text.replace(text.find("y: 1.5"), 6, "y: 2.25");
    ASSERT_TRUE(facade.loadChannelMapping(writeFile("map.yaml", text)));
    EXPECT_EQ(facade.getChannelMapping()[0].y, 2.25);
}

// One case of the table below: what becomes the test's name, text is the file's contents, and
// reasonPart is a piece the error message must contain.
struct RefusedFile {
    const char* what;
    std::string text;
    const char* reasonPart;
};

class RefusedMappingFile : public DeviceFacadeTest,
                           public ::testing::WithParamInterface<RefusedFile> { };

TEST_P(RefusedMappingFile, IsRefusedWithAReasonAndTheMappingStays)
{
    DeviceFacade facade(&device, "");
    // The mapping in force differs from the default in its names and in the hidden channel 2. A
    // refusal that fell back to the default would therefore show up as well as one that took over
    // part of the bad file.
    ASSERT_TRUE(facade.loadChannelMapping(writeFile("good.yaml", mappingText({2}))));
    const std::vector<YAML::ChannelMapping> before = facade.getChannelMapping();

    std::string error;
    EXPECT_FALSE(facade.loadChannelMapping(writeFile("bad.yaml", GetParam().text), &error));
    EXPECT_NE(error.find(GetParam().reasonPart), std::string::npos) << error;

    const std::vector<YAML::ChannelMapping> after = facade.getChannelMapping();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].name, before[i].name);
        EXPECT_EQ(after[i].visible, before[i].visible);
    }
}

// Puts the item after seven valid entries, with indexes 0 to 6. One item makes the eight the
// device has, so the count is right and the item itself is the only ground for refusal.
std::string withItem(const std::string& item)
{
    std::string text;
    for (int i = 0; i < 7; ++i) {
        text += "- {index: " + std::to_string(i) + ", name: a, x: 0, y: 0, visible: true}\n";
    }
    return text + item;
}

// The "missing key" entry has colour in place of visible, so it still has five keys and gets past
// the check of their number. Index 3 in the eighth entry is a real channel but in the wrong place:
// entries must stand in index order, so 7 is expected there. The "more entries" case adds two
// items to the seven, hence 9.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedMappingFile,
    ::testing::Values(RefusedFile{"sixth key",
                          withItem("- {index: 7, name: a, x: 0, y: 0, visible: true, z: 1}\n"),
                          "exactly the keys"},
        RefusedFile{"missing key", withItem("- {index: 7, name: a, x: 0, y: 0, colour: red}\n"),
            "no \"visible\" key"},
        RefusedFile{"index not integer",
            withItem("- {index: 7.5, name: a, x: 0, y: 0, visible: true}\n"),
            "\"index\" is not an integer"},
        RefusedFile{"x not a number",
            withItem("- {index: 7, name: a, x: left, y: 0, visible: true}\n"),
            "\"x\" is not a number"},
        RefusedFile{"name a list",
            withItem("- {index: 7, name: [a, b], x: 0, y: 0, visible: true}\n"),
            "\"name\" is not a text"},
        RefusedFile{"visible not boolean",
            withItem("- {index: 7, name: a, x: 0, y: 0, visible: maybe}\n"),
            "\"visible\" is not true or false"},
        RefusedFile{"item not a map", withItem("- 7\n"), "exactly the keys"},
        RefusedFile{"root not a list", "index: 0\nname: a\n", "list of channel entries"},
        RefusedFile{"not yaml", "- {index: 0, name: [unclosed\n", "not valid YAML"},
        RefusedFile{"fewer entries", "- {index: 0, name: a, x: 0, y: 0, visible: true}\n",
            "has 1 entries but the device has 8"},
        RefusedFile{"more entries",
            withItem("- {index: 7, name: a, x: 0, y: 0, visible: true}\n"
                     "- {index: 8, name: a, x: 0, y: 0, visible: true}\n"),
            "has 9 entries"},
        RefusedFile{"index out of range",
            withItem("- {index: 12, name: a, x: 0, y: 0, visible: true}\n"),
            "outside the device's channels"},
        RefusedFile{"negative index",
            withItem("- {index: -1, name: a, x: 0, y: 0, visible: true}\n"),
            "outside the device's channels"},
        RefusedFile{"index out of place",
            withItem("- {index: 3, name: a, x: 0, y: 0, visible: true}\n"), "should be 7"}),
    [](const ::testing::TestParamInfo<RefusedFile>& info) {
        // Google Test accepts only letters, digits and underscores in these names, so "sixth key"
        // becomes sixth_key. They must also differ from each other within the suite.
        std::string name = info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST_F(DeviceFacadeTest, AFileThatCannotBeOpenedIsRefused)
{
    DeviceFacade facade(&device, "");
    std::string error;
    EXPECT_FALSE(facade.loadChannelMapping(dir.filePath("absent.yaml").toStdString(), &error));
    EXPECT_NE(error.find("the file does not exist"), std::string::npos) << error;
    EXPECT_EQ(facade.getChannelMapping().size(), 8u);
}

// Whatever stands in place of a mapping file (a FIFO typed into the file
// dialog, a folder, a device, a file of valid entries far beyond any
// device, hostile documents) is refused at once, with the file's name and
// the reason, and the mapping in force stays.
TEST_F(DeviceFacadeTest, HostileStandInsAreRefusedAtOnceAndTheMappingStays)
{
    DeviceFacade facade(&device, "");
    ASSERT_TRUE(facade.loadChannelMapping(writeFile("good.yaml", mappingText({2}))));
    const std::vector<YAML::ChannelMapping> before = facade.getChannelMapping();
    const QByteArray entry = "- {index: 0, name: a, x: 0, y: 0, visible: true}\n";
    for (const tavu_test::HostileDocument& hostile : tavu_test::hostileDocuments(entry)) {
        const QString file = dir.filePath("standin.yaml");
        ASSERT_TRUE(hostile.make(file)) << hostile.what;
        std::string error;
        // Starts as true so that the check below passes only if the load really returned false.
        bool loaded = true;
        tavu_test::ReadCost cost;
        {
            // The inner block ends the release guard as soon as the load is over. A plain open of
            // a FIFO for reading waits until a writer appears, which is why a loader must not
            // simply open whatever it is given.
            tavu_test::FifoRelease release(file);
            cost = tavu_test::measured(
                [&] { loaded = facade.loadChannelMapping(file.toStdString(), &error); });
        }
        EXPECT_FALSE(loaded) << hostile.what;
        EXPECT_TRUE(cost.withinBounds())
            << hostile.what << ": " << cost.seconds << " s, " << cost.peakGrowthMiB << " MiB";
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix: 0 if the message begins with it, npos otherwise.
        EXPECT_EQ(error.rfind("Channel mapping \"" + file.toStdString() + "\" not loaded: ", 0), 0u)
            << hostile.what << ": " << error;
        // A document without a reason of its own may be refused for any reason.
        if (hostile.reason != nullptr) {
            EXPECT_NE(error.find(hostile.reason), std::string::npos)
                << hostile.what << ": " << error;
        }
        const std::vector<YAML::ChannelMapping> after = facade.getChannelMapping();
        ASSERT_EQ(after.size(), before.size()) << hostile.what;
        for (std::size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].name, before[i].name) << hostile.what;
            EXPECT_EQ(after[i].visible, before[i].visible) << hostile.what;
        }
        // QFile::remove does not delete a folder, so a folder is left to the second call.
        ASSERT_TRUE(QFile::remove(file) || QDir(file).removeRecursively()) << hostile.what;
    }
}

// The size limit leaves ample room for the largest device: 384 channels
// with long names, in block style, with a comment on every entry.
TEST(DeviceFacadeLargestDevice, AMappingOfEveryChannelWithLongNamesLoads)
{
    // 384 channels on 12 boards are 32 per board, the divisor used for the comments in the file:
    // channel 40 is on board 1.
    FakeDevice device(384, 384, 12);
    QTemporaryDir dir;
    std::string text;
    for (int i = 0; i < 384; ++i) {
        text += "# channel " + std::to_string(i) + " of board " + std::to_string(i / 32) + "\n";
        text += "- index: " + std::to_string(i) + "\n  name: \"" + std::string(120, 'n')
            + std::to_string(i) + "\"\n  x: 12345.678\n  y: -9876.5\n  visible: true\n";
    }
    const std::string path = dir.filePath("mapping.yaml").toStdString();
    std::ofstream(path) << text;
    DeviceFacade facade(&device, "");
    std::string error;
    ASSERT_TRUE(facade.loadChannelMapping(path, &error)) << error;
    EXPECT_EQ(facade.getChannelsNames()[383], std::string(120, 'n') + "383");
    // An entry with its comment takes at most 217 bytes, so the text stays below 384 * 217 =
    // 83,328 bytes. The limit must be more than ten times the actual size.
    EXPECT_LT(text.size() * 10, static_cast<std::size_t>(DeviceFacade::MaxMappingFileBytes));
}

// Names are shown as text: bytes that are not UTF-8 are refused, and so is
// a path that is not UTF-8 text (it would read as another name).
TEST_F(DeviceFacadeTest, NamesAndPathsThatAreNotUtf8AreRefusedForThatReason)
{
    DeviceFacade facade(&device, "");
    std::string error;
    // The byte E9 is an accented e in Latin-1, but in UTF-8 it opens a three-byte sequence, which
    // the comma after it breaks. The message counts entries from 1, so index 7 is reported as
    // entry 8.
    EXPECT_FALSE(facade.loadChannelMapping(
        writeFile(
            "latin1.yaml", withItem("- {index: 7, name: caf\xE9, x: 0, y: 0, visible: true}\n")),
        &error));
    EXPECT_NE(error.find("entry 8: \"name\" is not UTF-8 text"), std::string::npos) << error;

    // Empties the text so that the next check cannot match the previous reason.
    error.clear();
    EXPECT_FALSE(
        facade.loadChannelMapping(dir.filePath("map").toStdString() + "\xE9.yaml", &error));
    EXPECT_NE(error.find("the name is not UTF-8 text"), std::string::npos) << error;
    EXPECT_EQ(facade.getChannelsNames()[7], "8");
}

TEST_F(DeviceFacadeTest, DeviceTextsAndChannelLists)
{
    DeviceFacade facade(&device, "");
    EXPECT_EQ(facade.getDeviceId(), "FAKE00001");
    // This device gives no identification data.
    EXPECT_EQ(facade.getDeviceVersionText(),
        "version: 4294967295, subversion: 4294967295, firmware: 4294967295");

    // No modality has been set yet, and the text is empty. The later calls use the same facade and
    // see each change made on the device, so the text is not fixed at construction.
    EXPECT_EQ(facade.getClampingModalityText(), "");
    device.setModality(CurrentClamp);
    EXPECT_EQ(facade.getClampingModalityText(), "Current calmp");
    device.setModality(VoltageClamp);
    EXPECT_EQ(facade.getClampingModalityText(), "Voltage calmp");

    // The pointers lead to the models the facade itself looks at: flags set through them appear in
    // its lists without any further call.
    std::vector<ChannelModel*> channels = facade.getChannels();
    ASSERT_EQ(channels.size(), 8u);
    channels[6]->setInBigPlot(true);
    channels[2]->setInBigPlot(true);
    channels[5]->setCompensatingLiquidJunction(true);
    channels[1]->setRecalibratingOffset(true);
    // Channel 6 was marked before channel 2, yet the list comes in ascending order.
    EXPECT_EQ(facade.getBigPlotChannelsIndexes(), (std::vector<uint16_t>{2, 6}));
    EXPECT_EQ(facade.getLjcOnChannelsIndexes(), (std::vector<uint16_t>{5}));
    EXPECT_EQ(facade.getOffsetRecalibrationOnChannelsIndexes(), (std::vector<uint16_t>{1}));

    // The indexes -3 and 40 are outside the device and are ignored, while the valid ones in the
    // same call still take effect.
    facade.selectChannels({{4, true}, {0, true}, {-3, true}, {40, true}});
    EXPECT_EQ(facade.getSelectedChannelsIndexes(), (std::vector<uint16_t>{0, 4}));
    EXPECT_EQ(facade.selectAllChannels(true), Success);
    // This getter gives one flag per channel, unlike the list of indexes above.
    EXPECT_EQ(facade.getSelectedChannels(), std::vector<bool>(8, true));
}

} // namespace
