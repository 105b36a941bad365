/*
 * Exercises the FrontPanel calls against a simulated Opal Kelly module that runs a small test
 * design, with faults injected along the way. A test acts through a library handle and looks at
 * the outcome, or sets up faults, through the module object it shares with the global registry.
 * The working order is to open by serial, configure from a bitstream, write registers, pulse
 * trigger bit 0 to apply them, and read frames from the pipe. Time comes from a manual clock, so a
 * read that waits for frames runs on another thread while the test moves the clock.
 */
#include "devicelib/platform/frontpanel/FrontPanel.h"
#include "devicelib/platform/SmallTestBoard.h"
#include "devicelib/platform/simulated/SimulatedBitstream.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedOpalKellyModule.h"
#include "support/HostileFiles.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

using namespace std::chrono_literals;
using sim::SimulatedBitstream;
using sim::SimulatedDeviceRegistry;
using sim::SimulatedFrameKind;
using sim::SimulatedFrameStream;
using sim::SimulatedOpalKellyModule;
using tavu_test::ParsedFrame;
using tavu_test::parseFrames;
using tavu_test::SmallFrameBytes;
using tavu_test::smallTestBoardModel;
using tavu_test::TempFolder;

namespace {

// The endpoints this design answers at; a read from 0xA1 or a pulse at 0x40 is refused below.
constexpr int Pipe = 0xA0;
constexpr int TriggerIn = 0x53;
// Ten characters, the most that the list call returns of a serial.
const char ModuleSerial[] = "SMALL00001";

// Gives each test one attached module, a bitstream its model accepts, and a handle that is
// constructed but not yet opened.
class FrontPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared first, so that the fixture's module takes list index 0.
        SimulatedDeviceRegistry::global().clear();
        module = std::make_shared<SimulatedOpalKellyModule>(ModuleSerial, smallTestBoardModel());
        ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(module));
        bitstream = folder.file("SmallTestBoard.bit");
        // The design name written into the file matters: a file written for another name loads,
        // but its design does not answer.
        ASSERT_TRUE(SimulatedBitstream::write(bitstream, "SmallTestBoard.bit"));
        handle = okFrontPanel_Construct();
        ASSERT_NE(handle, nullptr);
    }

    void TearDown() override
    {
        // Destroying the handle closes a module that the test left open, so this comes before the
        // registry is emptied.
        okFrontPanel_Destruct(handle);
        SimulatedDeviceRegistry::global().clear();
    }

    // Opens and configures the module; the stream starts now.
    void openConfigured()
    {
        // A failed ASSERT leaves this helper only; the calling test would run on with a module
        // that is not ready.
        ASSERT_EQ(okFrontPanel_OpenBySerial(handle, ModuleSerial), FrontPanelNoError);
        ASSERT_EQ(okFrontPanel_ConfigureFPGA(handle, bitstream.c_str()), FrontPanelNoError);
        ASSERT_EQ(okFrontPanel_IsFrontPanelEnabled(handle), 1);
    }

    // Writes word pairs starting at word 2 * address and applies them.
    void writeAndApply(std::vector<FrontPanelRegisterEntry> entries)
    {
        ASSERT_EQ(okFrontPanel_WriteRegisters(
                      handle, static_cast<uint32_t>(entries.size()), entries.data()),
            FrontPanelNoError);
        // The write alone fills the register image; the pulse on bit 0 makes the image take
        // effect.
        ASSERT_EQ(okFrontPanel_ActivateTriggerIn(handle, TriggerIn, 0), FrontPanelNoError);
    }

    // Starts a pipe read of length bytes on another thread.
    std::future<std::pair<int64_t, std::vector<uint8_t>>> startRead(int64_t length, int block)
    {
        // The async policy forces a thread of its own. A deferred read would start only at get()
        // and block the very thread that has to advance the clock.
        return std::async(std::launch::async, [this, length, block] {
            std::vector<uint8_t> bytes(static_cast<std::size_t>(length));
            const int64_t n
                = okFrontPanel_ReadFromBlockPipeOut(handle, Pipe, block, length, bytes.data());
            // Cuts the buffer to what was read. A status in place of a length, or a zero, gives an
            // empty vector, so a test must check the number before it indexes the bytes.
            bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            return std::make_pair(n, bytes);
        });
    }

    // Reads with the clock driven forward until the read is done.
    std::pair<int64_t, std::vector<uint8_t>> drivenRead(int64_t length, int block)
    {
        std::pair<int64_t, std::vector<uint8_t>> result;
        // The function passed in returns only when the read has ended, so the clock is driven for
        // as long as the read may wait on it.
        clock->runDriven([&] { result = startRead(length, block).get(); });
        return result;
    }

    static bool blockedFor(std::future<std::pair<int64_t, std::vector<uint8_t>>>& f)
    {
        // These 20 ms are real time, not manual clock time: the read gets the chance to finish,
        // and one still pending counts as blocked. The future stays valid for a later get().
        return f.wait_for(20ms) == std::future_status::timeout;
    }

    // Members are destroyed in reverse order, so the clock outlives the folder and the fixture's
    // hold on the module.
    ScopedManualClock clock;
    TempFolder folder{"tavu-fp-"};
    std::string bitstream;
    std::shared_ptr<SimulatedOpalKellyModule> module;
    FrontPanelHandle handle = nullptr;
};

// The buffer is filled with 'x', so the string ends only where the call has put its terminator. A
// capacity of 11 takes ten characters and the zero; a capacity of 6 takes five.
std::string listSerial(FrontPanelHandle h, int index, std::size_t capacity = 11)
{
    std::vector<char> buffer(capacity, 'x');
    okFrontPanel_GetDeviceListSerial(h, index, buffer.data(), capacity);
    return std::string(buffer.data());
}

} // namespace

TEST_F(FrontPanelTest, ListsAttachedModulesBySerial)
{
    auto second = std::make_shared<SimulatedOpalKellyModule>("SMALL00002", smallTestBoardModel());
    auto longName
        = std::make_shared<SimulatedOpalKellyModule>("SMALL0000345", smallTestBoardModel());
    SimulatedDeviceRegistry::global().attach(second);
    SimulatedDeviceRegistry::global().attach(longName);

    EXPECT_EQ(okFrontPanel_GetDeviceCount(handle), 3);
    EXPECT_EQ(listSerial(handle, 0), ModuleSerial);
    EXPECT_EQ(listSerial(handle, 1), "SMALL00002");
    EXPECT_EQ(listSerial(handle, 2), "SMALL00003"); // cut at ten characters
    EXPECT_EQ(listSerial(handle, 0, 6), "SMALL"); // and at the buffer
    char buffer[11] = "garbage";
    // Index 3 is one past the three modules. The refused call still empties the buffer, so old
    // text cannot pass for a serial.
    EXPECT_EQ(okFrontPanel_GetDeviceListSerial(handle, 3, buffer, sizeof(buffer)),
        FrontPanelInvalidArgument);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(okFrontPanel_GetDeviceListSerial(handle, -1, buffer, sizeof(buffer)),
        FrontPanelInvalidArgument);
    EXPECT_EQ(okFrontPanel_GetDeviceCount(nullptr), 0);

    // An unplugged module leaves the list; one that stopped answering stays.
    second->loseModule(FrontPanelDeviceGone);
    longName->loseModule(FrontPanelCommunicationFailed);
    EXPECT_EQ(okFrontPanel_GetDeviceCount(handle), 2);
    // Indexes follow the current list: with SMALL00002 gone, the twelve-character serial moves
    // from index 2 to 1.
    EXPECT_EQ(listSerial(handle, 1), "SMALL00003");
    second->returnModule();
    SimulatedDeviceRegistry::global().detach(ModuleSerial);
    // Still two, but not the same two: SMALL00002 is back in its old place and the fixture's
    // module is gone, which makes SMALL00002 index 0.
    EXPECT_EQ(okFrontPanel_GetDeviceCount(handle), 2);
    EXPECT_EQ(listSerial(handle, 0), "SMALL00002");
}

TEST_F(FrontPanelTest, OpensByExactSerialOneHandleAtATime)
{
    // Nine of the ten characters match an attached serial; a prefix is not enough.
    EXPECT_EQ(okFrontPanel_OpenBySerial(handle, "SMALL0000"), FrontPanelDeviceNotFound);
    EXPECT_EQ(okFrontPanel_OpenBySerial(handle, nullptr), FrontPanelInvalidArgument);
    EXPECT_FALSE(module->isOpen());

    ASSERT_EQ(okFrontPanel_OpenBySerial(handle, ModuleSerial), FrontPanelNoError);
    EXPECT_TRUE(module->isOpen());
    // A second handle is turned away while the first holds the module, and succeeds as soon as the
    // first has closed it.
    FrontPanelHandle other = okFrontPanel_Construct();
    EXPECT_EQ(okFrontPanel_OpenBySerial(other, ModuleSerial), FrontPanelDeviceInUse);
    // Opening again on the same handle closes and reopens.
    EXPECT_EQ(okFrontPanel_OpenBySerial(handle, ModuleSerial), FrontPanelNoError);
    okFrontPanel_Close(handle);
    EXPECT_FALSE(module->isOpen());
    EXPECT_EQ(okFrontPanel_OpenBySerial(other, ModuleSerial), FrontPanelNoError);
    // Destroying a handle closes its module.
    okFrontPanel_Destruct(other);
    EXPECT_FALSE(module->isOpen());

    module->setOpenFails(true);
    EXPECT_EQ(okFrontPanel_OpenBySerial(handle, ModuleSerial), FrontPanelFailed);
    // A failed open leaves the handle without a session, yet the same handle opens normally once
    // the fault is off.
    EXPECT_EQ(okFrontPanel_IsFrontPanelEnabled(handle), 0);
    module->setOpenFails(false);
    EXPECT_EQ(okFrontPanel_OpenBySerial(handle, ModuleSerial), FrontPanelNoError);
}

TEST_F(FrontPanelTest, ConfiguresOnlyFromAReadableBitstreamOfTheModel)
{
    // The file is good, but configuring needs an open module first.
    EXPECT_EQ(okFrontPanel_ConfigureFPGA(handle, bitstream.c_str()), FrontPanelDeviceNotOpen);
    ASSERT_EQ(okFrontPanel_OpenBySerial(handle, ModuleSerial), FrontPanelNoError);
    EXPECT_EQ(okFrontPanel_IsFrontPanelEnabled(handle), 0);

    const std::string garbage = folder.file("garbage.bit");
    std::ofstream(garbage) << "not a bitstream\n";
    const std::string otherDesign = folder.file("Other.bit");
    ASSERT_TRUE(SimulatedBitstream::write(otherDesign, "Other.bit"));
    std::filesystem::create_directory(folder.file("folder.bit"));

    struct Case {
        std::string path;
        int result;
        int enabled;
    };
    // The result and the enabled state are separate, so a caller must check both. The rows share
    // one open module and run in order; the matching bitstream comes last, because a refused file
    // leaves the earlier design loaded and would show it as enabled.
    const Case cases[] = {
        {folder.file("missing.bit"), FrontPanelFileError, 0},
        {folder.file("folder.bit"), FrontPanelFileError, 0},
        {"", FrontPanelFileError, 0},
        {garbage, FrontPanelInvalidBitstream, 0},
        {otherDesign, FrontPanelNoError, 0}, // loads, but the design does not answer
        {bitstream, FrontPanelNoError, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(okFrontPanel_ConfigureFPGA(handle, c.path.c_str()), c.result) << c.path;
        EXPECT_EQ(okFrontPanel_IsFrontPanelEnabled(handle), c.enabled) << c.path;
    }
    EXPECT_EQ(module->loadedDesign(), "SmallTestBoard.bit");

    // Injected faults: a failing configuration, and a design that never
    // reports the library's interface.
    module->setConfigureFails(true);
    EXPECT_EQ(okFrontPanel_ConfigureFPGA(handle, bitstream.c_str()), FrontPanelFailed);
    module->setConfigureFails(false);
    module->setDesignEnabled(false);
    EXPECT_EQ(okFrontPanel_ConfigureFPGA(handle, bitstream.c_str()), FrontPanelNoError);
    EXPECT_EQ(okFrontPanel_IsFrontPanelEnabled(handle), 0);
    const FrontPanelRegisterEntry entry{0, 1};
    // The configuration call reported no error, yet writes are refused as long as the design does
    // not answer.
    EXPECT_EQ(okFrontPanel_WriteRegisters(handle, 1, &entry), FrontPanelNotConfigured);
    module->setDesignEnabled(true);
    // The load itself had gone through, so the design answers without being configured again.
    EXPECT_EQ(okFrontPanel_IsFrontPanelEnabled(handle), 1);
}

// The library reads the bitstream file it is given the way the device
// library reads every firmware file: whatever stands there in place of a
// bitstream is refused at once, unread, and the design loaded before stays.
TEST_F(FrontPanelTest, HostileStandInsForABitstreamAreRefusedQuickly)
{
    openConfigured();
    const std::string path = folder.file("stand-in.bit");
    for (const tavu_test::HostileFile& file : tavu_test::hostileFiles()) {
        SCOPED_TRACE(file.name);
        tavu_test::placeHostileFile(file, path);
        int result = FrontPanelNoError;
        EXPECT_TRUE(tavu_test::readsBounded(
            path, [&] { result = okFrontPanel_ConfigureFPGA(handle, path.c_str()); }));
        EXPECT_EQ(result,
            file.kind == tavu_test::HostileFile::Garbage ? FrontPanelInvalidBitstream
                                                         : FrontPanelFileError);
        EXPECT_EQ(module->loadedDesign(), "SmallTestBoard.bit");
        EXPECT_EQ(okFrontPanel_IsFrontPanelEnabled(handle), 1);
    }
}

TEST_F(FrontPanelTest, RegisterWritesPackTwoWordsPerRegister)
{
    openConfigured();
    // Register 15 is the last one: it covers words 2 * 15 = 30 and 31, the end of the 32-word
    // image.
    const std::vector<FrontPanelRegisterEntry> entries
        = {{2, 0xBBBBAAAA}, {3, 0x00020001}, {15, 0xFFFF0000}};
    ASSERT_EQ(okFrontPanel_WriteRegisters(handle, 3, entries.data()), FrontPanelNoError);
    const std::vector<uint16_t> image = module->registerImage();
    ASSERT_EQ(image.size(), 32u);
    EXPECT_EQ(image[4], 0xAAAA); // register 2: word 4 in the low half
    EXPECT_EQ(image[5], 0xBBBB); // word 5 in the high half
    EXPECT_EQ(image[6], 0x0001);
    EXPECT_EQ(image[7], 0x0002);
    EXPECT_EQ(image[30], 0x0000);
    EXPECT_EQ(image[31], 0xFFFF);
    // The log has one item per call, not per register: three entries in a single write.
    ASSERT_EQ(module->registerWrites().size(), 1u);
    EXPECT_EQ(module->registerWrites()[0].entries.size(), 3u);
    EXPECT_EQ(module->registerWrites()[0].entries[1].address, 3u);
    EXPECT_EQ(module->registerWrites()[0].entries[1].data, 0x00020001u);
    // Written, not yet applied.
    EXPECT_EQ(module->appliedImage()[4], 0);

    // A register beyond the image refuses the whole write.
    const std::vector<FrontPanelRegisterEntry> beyond = {{1, 0x12345678}, {16, 1}};
    EXPECT_EQ(okFrontPanel_WriteRegisters(handle, 2, beyond.data()), FrontPanelInvalidArgument);
    // Word 2 belongs to register 1, which was valid and stood first in the list. It is still 0, so
    // nothing is stored when a later entry is refused.
    EXPECT_EQ(module->registerImage()[2], 0);
    EXPECT_EQ(okFrontPanel_WriteRegisters(handle, 1, nullptr), FrontPanelInvalidArgument);
    // A null list is accepted when the count is 0, and the write then succeeds without doing
    // anything.
    EXPECT_EQ(okFrontPanel_WriteRegisters(handle, 0, nullptr), FrontPanelNoError);

    // Refused writes change nothing until the fault is used up.
    module->failRegisterWrites(2);
    // The fault counts calls: two are refused, and the third stores 0x12345678 as 0x5678 in word 2
    // and 0x1234 in word 3.
    const FrontPanelRegisterEntry one{1, 0x12345678};
    EXPECT_EQ(okFrontPanel_WriteRegisters(handle, 1, &one), FrontPanelTransferFailed);
    EXPECT_EQ(okFrontPanel_WriteRegisters(handle, 1, &one), FrontPanelTransferFailed);
    EXPECT_EQ(module->registerImage()[2], 0);
    EXPECT_EQ(okFrontPanel_WriteRegisters(handle, 1, &one), FrontPanelNoError);
    EXPECT_EQ(module->registerImage()[2], 0x5678);
    EXPECT_EQ(module->registerImage()[3], 0x1234);
}

// Follows a rate change through its two steps: the write leaves the rate at 1 kHz, the pulses on
// bits 1, 3 and 4 do not change it, and the pulse on bit 0 brings 5 kHz.
TEST_F(FrontPanelTest, TriggerPulsesAreRecordedAndBitZeroApplies)
{
    openConfigured();
    EXPECT_DOUBLE_EQ(module->samplingRateHz(), 1000.0);
    // The rate index starts at bit 3 of word 0, so index 2 is written as 16.
    const FrontPanelRegisterEntry rate{0, 2u << 3}; // rate index 2: 5 kHz
    ASSERT_EQ(okFrontPanel_WriteRegisters(handle, 1, &rate), FrontPanelNoError);

    clock->advance(1ms);
    EXPECT_EQ(okFrontPanel_ActivateTriggerIn(handle, TriggerIn, 1), FrontPanelNoError);
    EXPECT_EQ(okFrontPanel_ActivateTriggerIn(handle, TriggerIn, 3), FrontPanelNoError);
    EXPECT_EQ(okFrontPanel_ActivateTriggerIn(handle, TriggerIn, 4), FrontPanelNoError);
    EXPECT_DOUBLE_EQ(module->samplingRateHz(), 1000.0); // only bit 0 applies
    clock->advance(5ms);
    EXPECT_EQ(okFrontPanel_ActivateTriggerIn(handle, TriggerIn, 0), FrontPanelNoError);
    EXPECT_DOUBLE_EQ(module->samplingRateHz(), 5000.0);
    EXPECT_EQ(module->appliedImage(), module->registerImage());

    // Refused pulses are not recorded: the log below holds four, not six.
    EXPECT_EQ(okFrontPanel_ActivateTriggerIn(handle, 0x40, 0), FrontPanelInvalidEndpoint);
    EXPECT_EQ(okFrontPanel_ActivateTriggerIn(handle, TriggerIn, 32), FrontPanelInvalidArgument);

    const auto pulses = module->triggerPulses();
    ASSERT_EQ(pulses.size(), 4u);
    const int bits[] = {1, 3, 4, 0};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(pulses[i].endpoint, TriggerIn);
        EXPECT_EQ(pulses[i].bit, bits[i]);
    }
    // The manual clock starts at zero and opening and configuring take none of its time, so the
    // first pulse carries exactly the 1 ms advanced before it.
    EXPECT_EQ(pulses[0].time, Clock::time_point(1ms));
    EXPECT_EQ(pulses[3].time - pulses[2].time, Clock::duration(5ms));
    module->clearLogs();
    EXPECT_TRUE(module->triggerPulses().empty());
}

TEST_F(FrontPanelTest, PipeReadWaitsForTheFramesOnTheDeviceClock)
{
    openConfigured(); // 1 kHz: one 14-byte frame per millisecond
    auto read = startRead(10 * SmallFrameBytes, SmallFrameBytes);
    // The clock may move only once the reader waits on it. Advanced earlier, the frames could be
    // there before the read begins, and the check that it blocks would prove nothing.
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    clock->advance(9ms);
    // Nine frames are 126 of the 140 bytes. The read does not hand out part of its length early;
    // the tenth millisecond completes it.
    EXPECT_TRUE(blockedFor(read));
    clock->advance(1ms);
    const auto [n, bytes] = read.get();
    ASSERT_EQ(n, static_cast<int64_t>(10 * SmallFrameBytes));

    // Frames follow each other with their sync words; a frame may straddle
    // two reads.
    clock->advance(5ms);
    // Seven bytes are half a frame. The next read of 56 bytes starts in the middle of that frame
    // and so ends in the middle of another.
    auto half = drivenRead(7, 7);
    auto rest = drivenRead(4 * SmallFrameBytes, 2 * SmallFrameBytes);
    ASSERT_EQ(half.first, 7);
    ASSERT_EQ(rest.first, static_cast<int64_t>(4 * SmallFrameBytes));
    std::vector<uint8_t> stream = bytes;
    stream.insert(stream.end(), half.second.begin(), half.second.end());
    stream.insert(stream.end(), rest.second.begin(), rest.second.end());
    // 140 + 7 + 56 = 203 bytes: 14 whole frames of 14 bytes and 7 bytes over.
    ASSERT_EQ(stream.size() % SmallFrameBytes, 7u);
    const std::vector<ParsedFrame> frames = parseFrames(stream);
    ASSERT_EQ(frames.size(), 14u);
    // Sync, type and length take two bytes each and the four payload words eight, which makes the
    // 14 bytes of a frame.
    for (const ParsedFrame& f : frames) {
        EXPECT_EQ(f.sync, 0x5AA5u);
        EXPECT_EQ(f.type, 0u);
        EXPECT_EQ(f.length, 4u);
    }
    EXPECT_EQ(stream[14 * SmallFrameBytes], 0x5A); // the next frame's sync follows at once
    EXPECT_EQ(stream[14 * SmallFrameBytes + 1], 0xA5);
    EXPECT_EQ(module->deliveredBytes(), stream.size());
}

TEST_F(FrontPanelTest, ReadingsFollowTheAppliedSettings)
{
    openConfigured();
    // Rate index 3 (10 kHz), current range 1, holding voltages of -20 mV and
    // +50 mV (codes of 0.125 mV) on channels 0 and 1.
    writeAndApply({{0, 3u << 3}, {5, 1}, {8, (400u << 16) | static_cast<uint16_t>(-160)}});
    // Register 8 above covers words 16 and 17, one per channel: -20 / 0.125 = -160 and 50 / 0.125
    // = 400. The cast to uint16_t keeps the sign bits of -160 out of the upper half, which belongs
    // to channel 1.
    EXPECT_DOUBLE_EQ(module->samplingRateHz(), 10000.0);
    auto read = startRead(100 * SmallFrameBytes, SmallFrameBytes);
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    // 100 frames at 10 kHz take 10 ms, so the read ends here only if the new rate is in force.
    clock->advance(10ms);
    const auto [n, bytes] = read.get();
    ASSERT_EQ(n, static_cast<int64_t>(100 * SmallFrameBytes));
    const std::vector<ParsedFrame> frames = parseFrames(bytes);
    ASSERT_EQ(frames.size(), 100u);
    for (const ParsedFrame& f : frames) {
        // Payload words 0 and 1 are the voltages of the two channels, words 2 and 3 their
        // currents. They are signed values in unsigned words, so the cast brings the sign back.
        // The tolerance of 2 codes is 0.25 mV.
        EXPECT_NEAR(static_cast<int16_t>(f.payload[0]), -160, 2);
        EXPECT_NEAR(static_cast<int16_t>(f.payload[1]), 400, 2);
    }
    // Channel 1 sits 70 mV above channel 0: more outward leak current. With
    // 1.22 pA per code the currents are a few to a few hundred codes.
    double i0 = 0;
    double i1 = 0;
    // Leaves out the first 50 frames, 5 ms at this rate, and sums the other 50, hence the division
    // by 50 below.
    for (std::size_t k = 50; k < 100; ++k) {
        i0 += static_cast<int16_t>(frames[k].payload[2]);
        i1 += static_cast<int16_t>(frames[k].payload[3]);
    }
    EXPECT_LT(i0, i1);
    EXPECT_LT(std::abs(i1 / 50), 1000.0);
}

TEST_F(FrontPanelTest, ReadArgumentsAreChecked)
{
    std::vector<uint8_t> buffer(64);
    // The arguments are good, so what is reported is the state of the handle.
    EXPECT_EQ(okFrontPanel_ReadFromBlockPipeOut(handle, Pipe, 16, 64, buffer.data()),
        FrontPanelDeviceNotOpen);
    openConfigured();
    EXPECT_EQ(okFrontPanel_ReadFromBlockPipeOut(handle, 0xA1, 16, 64, buffer.data()),
        FrontPanelInvalidEndpoint);
    // The length must be a whole number of blocks: 64 is four blocks of 16, and 60 is not a
    // multiple.
    EXPECT_EQ(okFrontPanel_ReadFromBlockPipeOut(handle, Pipe, 16, 60, buffer.data()),
        FrontPanelInvalidArgument);
    EXPECT_EQ(okFrontPanel_ReadFromBlockPipeOut(handle, Pipe, 0, 64, buffer.data()),
        FrontPanelInvalidArgument);
    EXPECT_EQ(okFrontPanel_ReadFromBlockPipeOut(handle, Pipe, 16, 0, buffer.data()),
        FrontPanelInvalidArgument);
    EXPECT_EQ(okFrontPanel_ReadFromBlockPipeOut(handle, Pipe, 16, 64, nullptr),
        FrontPanelInvalidArgument);
    // A null handle counts as a bad argument, not as a module that is not open.
    EXPECT_EQ(okFrontPanel_ReadFromBlockPipeOut(nullptr, Pipe, 16, 64, buffer.data()),
        FrontPanelInvalidArgument);
}

TEST_F(FrontPanelTest, ShortAndFailedReads)
{
    openConfigured();
    // 20 ms at 1 kHz make 20 frames or 280 bytes, so the reads below find their bytes waiting and
    // need no second thread.
    clock->advance(20ms);
    module->shortenReads(1, 20);
    module->failReads(1, FrontPanelTimeout);
    std::vector<uint8_t> a(70);
    std::vector<uint8_t> b(140);
    // The failure comes first although it was set second; the shortening waits for the next read
    // that goes through.
    EXPECT_EQ(okFrontPanel_ReadFromBlockPipeOut(handle, Pipe, 14, 70, a.data()), FrontPanelTimeout);
    EXPECT_EQ(okFrontPanel_ReadFromBlockPipeOut(handle, Pipe, 14, 70, a.data()), 20);
    EXPECT_EQ(okFrontPanel_ReadFromBlockPipeOut(handle, Pipe, 14, 140, b.data()), 140);
    // Nothing is lost between the short read and the next one.
    std::vector<uint8_t> stream(a.begin(), a.begin() + 20);
    stream.insert(stream.end(), b.begin(), b.end());
    // 20 + 140 = 160 bytes hold 11 whole frames and 6 bytes over; the integer division gives the
    // 11.
    EXPECT_EQ(parseFrames(stream).size(), 160u / SmallFrameBytes);

    // A stream that never gets its bytes ends the read at the timeout.
    module->setReadTimeout(50ms);
    writeAndApply({{0, 9u << 3}}); // rate index 9: no such rate
    // Of the 280 bytes made earlier 160 are read, so 120 are left, fewer than the 140 asked for,
    // and the read has to wait. The timeout runs on the manual clock: still pending at 49 ms,
    // ended at 50 ms.
    auto read = startRead(140, 14);
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    clock->advance(49ms);
    EXPECT_TRUE(blockedFor(read));
    clock->advance(1ms);
    EXPECT_EQ(read.get().first, FrontPanelTimeout);
}

TEST_F(FrontPanelTest, CorruptAndDroppedStreamBytes)
{
    openConfigured();
    // Offsets count from the start of the stream: 14 + 1 = 15 is corrupted in place, while the two
    // bytes from 3 * 14 + 2 = 44 vanish and all later ones move up.
    module->corruptStreamBytes(SmallFrameBytes + 1, 1); // low byte of frame 1's sync
    module->dropStreamBytes(3 * SmallFrameBytes + 2, 2); // frame 3's type word
    const auto [n, bytes] = drivenRead(5 * SmallFrameBytes, SmallFrameBytes);
    // The read still delivers all 70 bytes, filling the gap of two from the stream that follows.
    ASSERT_EQ(n, static_cast<int64_t>(5 * SmallFrameBytes));
    EXPECT_EQ(bytes[SmallFrameBytes], 0x5A);
    EXPECT_EQ(bytes[SmallFrameBytes + 1], 0x5A); // 0xA5 inverted
    EXPECT_EQ(bytes[3 * SmallFrameBytes + 2], 0x00); // frame 3's length word moved up
    EXPECT_EQ(bytes[3 * SmallFrameBytes + 3], 0x04);
    EXPECT_EQ(bytes[4 * SmallFrameBytes - 2], 0x5A); // frame 4 starts two bytes early
    EXPECT_EQ(bytes[4 * SmallFrameBytes - 1], 0xA5);
}

TEST_F(FrontPanelTest, ModuleThatStopsAnsweringAndComesBack)
{
    openConfigured();
    // Sets the voltage of channel 0 to 80 codes, or 10 mV, a value that can be recognised once the
    // module is back.
    writeAndApply({{8, 80}});
    auto read = startRead(140, 14);
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    // The clock does not move here, so the loss itself has to wake the waiting read.
    module->loseModule(FrontPanelCommunicationFailed);
    EXPECT_EQ(read.get().first, FrontPanelCommunicationFailed);

    const FrontPanelRegisterEntry entry{1, 1};
    EXPECT_EQ(okFrontPanel_WriteRegisters(handle, 1, &entry), FrontPanelCommunicationFailed);
    EXPECT_EQ(okFrontPanel_GetDeviceCount(handle), 1);
    // Closing and reopening works, but transfers keep failing until it is back.
    okFrontPanel_Close(handle);
    ASSERT_EQ(okFrontPanel_OpenBySerial(handle, ModuleSerial), FrontPanelNoError);
    std::vector<uint8_t> buffer(14);
    EXPECT_EQ(okFrontPanel_ReadFromBlockPipeOut(handle, Pipe, 14, 14, buffer.data()),
        FrontPanelCommunicationFailed);

    clock->advance(1s);
    module->returnModule();
    // The session opened while the module was silent becomes usable by itself, without another
    // open or configuration.
    EXPECT_EQ(okFrontPanel_IsFrontPanelEnabled(handle), 1);
    EXPECT_EQ(module->appliedImage()[16], 80); // design and registers kept
    // The stream restarts from a frame boundary.
    const auto [n, bytes] = drivenRead(28, 14);
    ASSERT_EQ(n, 28);
    const auto frames = parseFrames(bytes);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].sync, 0x5AA5u);
    EXPECT_NEAR(static_cast<int16_t>(frames[0].payload[0]), 80, 2);
}

// Unlike a module that has merely stopped answering, an unplugged one leaves the list and ends the
// session. The handle must be closed and opened again before it works.
TEST_F(FrontPanelTest, UnpluggedModuleAndItsReturn)
{
    openConfigured();
    auto read = startRead(140, 14);
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    module->loseModule(FrontPanelDeviceGone);
    EXPECT_EQ(read.get().first, FrontPanelDeviceGone);
    EXPECT_EQ(okFrontPanel_IsFrontPanelEnabled(handle), 0);
    EXPECT_EQ(okFrontPanel_ActivateTriggerIn(handle, TriggerIn, 0), FrontPanelDeviceGone);
    EXPECT_EQ(okFrontPanel_GetDeviceCount(handle), 0);
    okFrontPanel_Close(handle);
    // The status depends on the handle: with the old session still held, calls report the device
    // gone, while after closing, the open searches the list and does not find it.
    EXPECT_EQ(okFrontPanel_OpenBySerial(handle, ModuleSerial), FrontPanelDeviceNotFound);

    module->returnModule();
    EXPECT_EQ(okFrontPanel_GetDeviceCount(handle), 1);
    ASSERT_EQ(okFrontPanel_OpenBySerial(handle, ModuleSerial), FrontPanelNoError);
    // The design survived the unplugging: it answers and streams without being configured again.
    EXPECT_EQ(okFrontPanel_IsFrontPanelEnabled(handle), 1);
    EXPECT_EQ(drivenRead(14, 14).first, 14);

    // Returning while the old session is still open does not revive it.
    module->loseModule(FrontPanelDeviceGone);
    module->returnModule();
    std::vector<uint8_t> buffer(14);
    EXPECT_EQ(okFrontPanel_ReadFromBlockPipeOut(handle, Pipe, 14, 14, buffer.data()),
        FrontPanelDeviceGone);
    okFrontPanel_Close(handle);
    EXPECT_EQ(okFrontPanel_OpenBySerial(handle, ModuleSerial), FrontPanelNoError);
}

TEST_F(FrontPanelTest, ClosingOrDetachingEndsAWaitingRead)
{
    openConfigured();
    auto read = startRead(140, 14);
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    // Closes the handle from this thread while the reader is still inside a call on it. The clock
    // stands still, so only the close can end the read.
    okFrontPanel_Close(handle);
    EXPECT_EQ(read.get().first, FrontPanelDeviceNotOpen);

    openConfigured();
    // get() has used up the future, so the variable can take a new read.
    read = startRead(140, 14);
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    SimulatedDeviceRegistry::global().detach(ModuleSerial);
    // Detaching reports the device gone, where closing reported it not open, so the status tells a
    // reader what ended its wait.
    EXPECT_EQ(read.get().first, FrontPanelDeviceGone);
    EXPECT_EQ(okFrontPanel_GetDeviceCount(handle), 0);
    // The fixture still holds the module, so detaching did not destroy it and the same object goes
    // back in.
    SimulatedDeviceRegistry::global().attach(module);
    EXPECT_EQ(okFrontPanel_GetDeviceCount(handle), 1);
}

// Closed, the module hands back its FIFO's storage but for the bytes
// waiting, and drops the log of the session; it keeps its design, and opened
// again it streams on from where the last read stopped.
TEST_F(FrontPanelTest, ClosingHandsBackTheFifoAndTheLogAndTheStreamGoesOn)
{
    openConfigured(); // 1 kHz: one 14-byte frame per millisecond
    // Rate index 0 keeps the 1 kHz; the write and its pulse give both logs an entry that closing
    // can then drop.
    writeAndApply({{0, 0}});
    clock->advance(3ms);
    // Takes 19 bytes, one frame and the first 5 bytes of the next. A block size of 1 allows such a
    // length.
    const auto first = drivenRead(SmallFrameBytes + 5, 1);
    ASSERT_EQ(first.first, static_cast<int64_t>(SmallFrameBytes + 5));
    EXPECT_EQ(module->fifoStorageBytes(), SimulatedFrameStream::DefaultFifoBytes);
    EXPECT_FALSE(module->registerWrites().empty());

    okFrontPanel_Close(handle);
    // Three frames make 42 bytes, of which 19 were read; the 23 still waiting are 2 * 14 - 5.
    EXPECT_EQ(module->fifoStorageBytes(), 2 * SmallFrameBytes - 5);
    EXPECT_TRUE(module->registerWrites().empty());
    EXPECT_TRUE(module->triggerPulses().empty());

    ASSERT_EQ(okFrontPanel_OpenBySerial(handle, ModuleSerial), FrontPanelNoError);
    // Two more frames add 28 bytes to the 23 waiting, which are the 51 read next. With the 19 from
    // before closing they make 70 bytes, five whole frames.
    clock->advance(2ms);
    const auto rest = drivenRead(4 * SmallFrameBytes - 5, 1);
    ASSERT_EQ(rest.first, static_cast<int64_t>(4 * SmallFrameBytes - 5));
    std::vector<uint8_t> stream = first.second;
    stream.insert(stream.end(), rest.second.begin(), rest.second.end());
    const std::vector<ParsedFrame> frames = parseFrames(stream);
    ASSERT_EQ(frames.size(), 5u);
    for (const ParsedFrame& f : frames) {
        EXPECT_EQ(f.sync, 0x5AA5u);
        EXPECT_EQ(f.length, 4u);
    }
    // The count runs on across closing and opening, whereas configuring starts it again from zero,
    // as the last check shows.
    EXPECT_EQ(module->deliveredBytes(), 5 * SmallFrameBytes);
    EXPECT_EQ(module->overflowBytes(), 0u);

    // Configured again, the stream starts afresh.
    ASSERT_EQ(okFrontPanel_ConfigureFPGA(handle, bitstream.c_str()), FrontPanelNoError);
    clock->advance(2ms);
    const auto fresh = drivenRead(2 * SmallFrameBytes, SmallFrameBytes);
    ASSERT_EQ(fresh.first, static_cast<int64_t>(2 * SmallFrameBytes));
    EXPECT_EQ(parseFrames(fresh.second).size(), 2u);
    EXPECT_EQ(module->deliveredBytes(), 2 * SmallFrameBytes);
}

TEST_F(FrontPanelTest, InjectedFramesReachTheReader)
{
    openConfigured();
    clock->advance(1ms);
    // One payload word makes this frame 6 + 2 = 8 bytes long. Injected between two steps of 1 ms,
    // it must stand between two ordinary frames.
    module->injectFrame(SimulatedFrameKind::Tail, {7});
    clock->advance(1ms);
    // The length is 28 + 8 = 36 bytes, which is not a multiple of 14, so the block size is 2.
    const auto [n, bytes] = drivenRead(2 * SmallFrameBytes + 8, 2);
    ASSERT_EQ(n, static_cast<int64_t>(2 * SmallFrameBytes + 8));
    const auto frames = parseFrames(bytes);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1].type, 8u);
    EXPECT_EQ(frames[1].payload, std::vector<uint16_t>{7});
}

// Frames made by a thread standing in for the FPGA (the road benchmarks'
// board on a core of its own): a read takes only what produceNow made, waits
// for the rest and wakes once produceNow has made it; the stream is the one
// the board makes inside its reads.
TEST_F(FrontPanelTest, FramesMadeElsewhereReachAReadThroughProduceNowOnly)
{
    openConfigured(); // 1 kHz: one 14-byte frame per millisecond
    module->setProducedElsewhere(true);
    auto first = startRead(10 * SmallFrameBytes, SmallFrameBytes);
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    clock->advance(10ms);
    // When reads make their own frames, these 10 ms would have completed this one.
    EXPECT_TRUE(blockedFor(first)) << "the read made the frames itself";
    module->produceNow();
    const auto [n, bytes] = first.get();
    ASSERT_EQ(n, static_cast<int64_t>(10 * SmallFrameBytes));

    // Half of the next read is there; the rest comes with a later pass.
    clock->advance(5ms);
    module->produceNow();
    auto second = startRead(10 * SmallFrameBytes, SmallFrameBytes);
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    clock->advance(4ms);
    module->produceNow();
    // 5 + 4 = 9 frames are 126 of the 140 bytes, so this pass must leave the read waiting; the
    // next millisecond brings the tenth frame.
    EXPECT_TRUE(blockedFor(second)) << "woken before its bytes were there";
    clock->advance(1ms);
    module->produceNow();
    const auto [m, more] = second.get();
    ASSERT_EQ(m, static_cast<int64_t>(10 * SmallFrameBytes));

    std::vector<uint8_t> stream = bytes;
    stream.insert(stream.end(), more.begin(), more.end());
    const std::vector<ParsedFrame> frames = parseFrames(stream);
    ASSERT_EQ(frames.size(), 20u);
    for (const ParsedFrame& f : frames) {
        EXPECT_EQ(f.sync, 0x5AA5u);
        EXPECT_EQ(f.length, 4u);
    }

    // Back to frames made inside the reads.
    module->setProducedElsewhere(false);
    // The switch takes effect on the open module: the frames of these 2 ms reach the read without
    // a call to produceNow.
    clock->advance(2ms);
    EXPECT_EQ(drivenRead(2 * SmallFrameBytes, SmallFrameBytes).first,
        static_cast<int64_t>(2 * SmallFrameBytes));
}
