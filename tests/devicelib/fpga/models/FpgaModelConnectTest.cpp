// The acceptance table of the FPGA-board family: every type 0-21 connected
// end to end against the simulated board of its type, on the manual clock.
//
// Types 0-19 ("SIMOK_Tnnn", each board described by the simulation on its
// own): found by the Opal Kelly factory, the model built, its bitstream
// loaded, the default configuration and the model's reset sequence run with
// its waits asserted (Harvel line: boot wait, firmware pulse, 1 s, hardware
// reset held 100 ms; nanopore: the start-up fields first; bilayer and ZQ3c
// board: the timed reset; 10 MHz boards: six steps 100 ms apart), every
// voltage and current channel streamed back, the sampling rate and a range
// changed on the board, and the device disconnected.
//
// Types 20 and 21 on the simulated USB data board: the board of old firmware
// is refused until it is upgraded and then connects as type 21, which
// streams, changes its rate and disconnects.

#include "devicelib/core/Clock.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/fpga/TavuOpalKellyDevice.h"
#include "devicelib/fpga/TavuRuxaDevice.h"
#include "devicelib/fpga/TestOpalKellyBoard.h"
#include "devicelib/platform/UsbBoardHost.h"
#include "devicelib/platform/simulated/SimulatedBitstream.h"
#include "devicelib/platform/simulated/SimulatedDeviceFactory.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedOpalKellyModule.h"
#include "devicelib/platform/simulated/SimulatedUsbDataBoard.h"
#include "support/Eventually.h"
#include "support/TestFolders.h"
#include "support/ThreadChecker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using sim::SimulatedBitstream;
using sim::SimulatedDeviceFactory;
using sim::SimulatedDeviceRegistry;
using sim::SimulatedOpalKellyModule;
using namespace std::chrono_literals;
using Waits = std::vector<Clock::duration>;

// A register write of one entry: its address and the bits under mask.
struct WriteIs {
    uint32_t address;
    uint32_t mask;
    uint32_t value;
};
using Writes = std::vector<WriteIs>;

// The reset pulses of word 0 (register 0, low half): the firmware reset set
// and cleared, the hardware reset set and cleared.
const Writes ResetPulses = {{0, 0x3, 0x2}, {0, 0x3, 0x0}, {0, 0x3, 0x1}, {0, 0x3, 0x0}};

// Words first..last of the applied image all hold value.
struct Block {
    uint16_t first;
    uint16_t last;
    uint16_t value;
    const char* what;
};

struct ConnectCase {
    const char* name;
    DeviceTypes_t type;
    const char* bitstream;
    const char* deviceName;
    uint16_t channels; // voltage channels, as many current ones
    uint16_t imageWords;
    uint16_t registers;
    double rateHz; // the default sampling rate
    // The connect sequence's waits: the default configuration's two, the
    // pause before the reset, then the model's reset sequence.
    Waits waits;
    // Register writes after the whole image, before the reset writes: the
    // word 2 each writes (the nanopore start-up fields).
    std::vector<uint16_t> startupWord2;
    // The writes of the reset sequence.
    Writes resetWrites;
    // The least time from the whole image to the first and to the last
    // reset write.
    Clock::duration firstResetAfter;
    Clock::duration lastResetAfter;
    std::vector<Block> blocks;
    // The first holding-voltage word and the code of -60 mV in it.
    uint16_t holdingWord;
    uint16_t minus60mV;
    // The word whose bit 14 is the protocol reset, released at connection;
    // -1 without one.
    int protocolResetWord;
    // Fewer distinct currents in the best of five rows than this fails: every channel has
    // its own cell, a few codes apart on the coarser ranges.
    std::size_t distinctCurrents;
    // The second sampling rate, as the board runs it.
    double secondRateHz = 0.0;
    // Another range, where the model has more than one to choose, and the
    // field of the applied image that shows it: word, first bit, bits, code.
    std::function<ErrorCodes_t(MessageDispatcher&)> changeRange = nullptr;
    uint16_t rangeWord = 0;
    uint16_t rangeBit = 0;
    uint16_t rangeBits = 0;
    uint16_t rangeCode = 0;
};

void PrintTo(const ConnectCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<ConnectCase> connectCases()
{
    // The Harvel line: the default configuration's two waits, the pause
    // before the reset, the boot wait, 1 s between the firmware pulse and
    // the hardware reset, which is held 100 ms.
    const auto harvel
        = [](const char* name, DeviceTypes_t type, const char* bitstream, const char* deviceName,
              uint16_t channels, uint16_t imageWords, double rateHz, std::chrono::seconds bootWait,
              uint16_t holdingWord, int protocolResetWord) {
              return ConnectCase{name, type, bitstream, deviceName, channels, imageWords,
                  static_cast<uint16_t>(imageWords / 2), rateHz,
                  {10ms, 100ms, 500ms, bootWait, 1s, 100ms}, {}, ResetPulses, bootWait,
                  bootWait + 1100ms, {}, holdingWord, static_cast<uint16_t>(-480),
                  protocolResetWord, static_cast<std::size_t>(channels / 2)};
          };
    // clang-format off
    std::vector<ConnectCase> cases = {
        //     name              type                         bitstream            name              ch   words rate    boot hold reset
        harvel("HarvelV02",      TypeHarvel_prot_v01_fw_v02,  "Harvel_V02.bit",    "Harvel",         384, 4504, 5000.0, 20s, 448, -1),
        harvel("HarvelV03",      TypeHarvel_prot_v04_fw_v03,  "Harvel_V03.bit",    "Harvel",         384, 4888, 5000.0, 21s, 448, -1),
        harvel("HarvelV05",      TypeHarvel_prot_v04_fw_v05,  "Harvel_V05.bit",    "Harvel",         384, 4888, 5000.0, 23s, 448, 4),
        harvel("HarvelV06",      TypeHarvel_prot_v05_fw_v06,  "Harvel_V06.bit",    "Harvel",         384, 4888, 5000.0, 23s, 448, 4),
        harvel("Tormid",         TypeTormid_prot_v04_fw_v03,  "Harvel_V03.1.bit",  "Tormid",         384, 4888, 5000.0, 21s, 448, 4),
        harvel("HarvelV04",      TypeHarvel_prot_v04_fw_v04,  "Harvel_V04.bit",    "Harvel",         384, 4888, 5000.0, 23s, 448, -1),
        harvel("TestBoardZq3ab", TypeTestBoardZq3ab,          "TB_ZQ3ab_V02.bit",  "TestBoardZQ3ab", 8,   360,  6250.0, 2s,  264, 4),
        harvel("TestBoardZq3c",  TypeTestBoardZq3c,           "TB_ZQ3c_V01.bit",   "TestBoardZQ3cd", 8,   370,  5000.0, 2s,  268, 4),
        harvel("TestBoardZq3d",  TypeTestBoardZq3d,           "TB_ZQ3d_V01.bit",   "TestBoardZQ3cd", 8,   370,  5000.0, 2s,  268, 4),
    };
    // clang-format on
    // The ZQ3c patch-clamp board: the timed reset after a 23 s boot wait;
    // every channel's readout-select bit set by the voltage-clamp reader.
    ConnectCase zq3c = harvel("HarvelZq3c", TypeHarvel_ZQ3c_prot_v06_fw_v01, "Harvel_ZQ3c_V01.bit",
        "Harvel", 384, 5272, 5000.0, 23s, 544, -1);
    zq3c.waits = {10ms, 100ms, 500ms, 23s, 1s, 1ms, 10ms};
    zq3c.lastResetAfter = 24001ms;
    zq3c.blocks = {
        {2, 2, 112, "word 2 at its start value"},
        {132, 155, 0xFFFF, "every readout-select bit"},
        {544, 927, 0x0000, "holding voltages 0 mV"},
        {4384, 4479, 0x1111, "bandwidth option 0 on every channel"},
        {4888, 5271, 0x0000, "liquid-junction voltages 0 mV"},
    };
    cases.push_back(zq3c);
    for (ConnectCase& bench : cases) {
        if (bench.type == TypeTestBoardZq3c || bench.type == TypeTestBoardZq3d) {
            bench.blocks = {
                {17, 17, 0x00FF, "every readout-select bit"},
                {268, 275, 0x0000, "holding voltages 0 mV"},
                {350, 351, 0x1111, "bandwidth option 0 on every channel"},
            };
        }
    }
    const std::vector<ConnectCase> others = {
        {"Quarro", TypeQuarro_ZQ1c_prot_v01_fw_v01, "Quarro_ZQ1c_V01.bit", "Quarro", 192, 1660, 830,
            1220.703125, {10ms, 100ms, 500ms, 16s, 1s, 1ms, 10ms}, {}, ResetPulses, 16s, 17001ms,
            {
                {0, 0, 0x0000, "resets released, the first rate"},
                {2, 2, 112, "word 2 at its start value"},
                {10, 11, 0x0000, "ranges and filters 0"},
                {12, 23, 0x0000, "digital offset compensation off"},
                {24, 35, 0xFFFF, "stimuli on"},
                {60, 71, 0x0000, "zap switches off"},
                {508, 891, 0x0000, "holding and liquid-junction voltages 0 mV"},
                {892, 1083, 1024, "stimulus gains 1"},
                {1276, 1467, 1024, "readout gains 1"},
                {1468, 1659, 0x0000, "readout offsets 0"},
            },
            508, static_cast<uint16_t>(-480), -1, 10},
        {"Pellin", TypePellin_V01, "Pellin_V02.bit", "Pellin", 384, 3064, 1532, 6250.0,
            {10ms, 100ms, 500ms, 1s, 21s, 1s, 100ms}, {112 | 0xC, 112 | 0xF}, ResetPulses, 22s,
            23100ms,
            {
                {0, 0, 0x0000, "resets released, 6.25 kHz"},
                {2, 2, 127, "word 2 with both start-up fields set"},
                {10, 10, 0x0001, "the 200 nA range"},
                {11, 11, 0x0001, "the 20 kHz filter"},
                {12, 35, 0x0000, "digital offset compensation off"},
                {36, 83, 0xFFFF, "stimuli and channels on"},
                {328, 711, 0x0000, "holding voltages 0 mV"},
                {712, 735, 0x7C00, "gates 0 mV"},
                {736, 759, 0x8000, "sources 0 mV"},
                {1144, 1527, 1024, "stimulus gains 1"},
                {1912, 2295, 1024, "readout gains 1"},
                {2680, 3063, 0x0000, "liquid-junction voltages 0 mV"},
            },
            328, static_cast<uint16_t>(-60), -1, 10},
        {"Pellin7p5kHz", TypePellin_SR7p5kHz_V01, "Pellin_V02.bit", "Pellin", 384, 3064, 1532,
            7500.0, {10ms, 100ms, 500ms, 1s, 21s, 1s, 100ms}, {112 | 0xC, 112 | 0xF}, ResetPulses,
            22s, 23100ms,
            {
                {0, 0, 0x0000, "resets released, 7.5 kHz"},
                {2, 2, 127, "word 2 with both start-up fields set"},
                {10, 11, 0x0001, "the 200 nA range and the 20 kHz filter"},
                {712, 735, 0x7C00, "gates 0 mV"},
            },
            328, static_cast<uint16_t>(-60), -1, 10},
    };
    cases.insert(cases.end(), others.begin(), others.end());
    // The four-channel 10 MHz boards: no boot wait, their own six reset steps
    // 100 ms apart on words 0 and 1 (register 0): the pre-reset set (with
    // the firmware reset of the start image) and cleared, the firmware reset
    // set and cleared, the post-reset pulse with its enable, the pulse
    // cleared; holding voltages counted down from code 40000.
    const auto korvil
        = [](const char* name, DeviceTypes_t type, const char* bitstream, uint16_t imageWords) {
              return ConnectCase{name, type, bitstream, "Korvil", 4, imageWords,
                  static_cast<uint16_t>(imageWords / 2), 80e6 / 3.0,
                  {10ms, 100ms, 500ms, 100ms, 100ms, 100ms, 100ms, 100ms}, {},
                  {{0, 0x30003, 0x3}, {0, 0x30003, 0x2}, {0, 0x30003, 0x2}, {0, 0x30003, 0x0},
                      {0, 0x30003, 0x30000}, {0, 0x30003, 0x20000}},
                  0ms, 500ms,
                  {
                      {2, 2, 1, "word 2 at its start value"},
                      {13, 13, 0x00FF, "voltage range 0, stimuli on"},
                      {258, 261, 40000, "holding voltages 0 mV"},
                  },
                  258, 40960, -1, 2};
          };
    // clang-format off
    const ConnectCase korvils[] = {
        //     name                 type                                     bitstream                             words
        korvil("Korvil",            TypeKorvil_PCBV01_V03,                   "Korvil_V04.bit",                     440),
        korvil("KorvilV04",         TypeKorvil_PCBV03_V04,                   "Korvil_V07.bit",                     442),
        korvil("KorvilSb",          TypeKorvil_SB_PCBV01_V05,                "Korvil_SB_V01.bit",                  442),
        korvil("KorvilQuad",        TypeKorvil_QuadAnalog_PCBV01_V05,        "Korvil_quad_analog_V08.bit",         442),
        korvil("KorvilQuadDigV01",  TypeKorvil_QuadAnalog_PCBV01_DIGV01_V05, "Korvil_quad_analog_digv01_V08.bit",  442),
    };
    // clang-format on
    cases.insert(cases.end(), std::begin(korvils), std::end(korvils));
    // The dual-channel 10 MHz boards: the same reset; holding voltages
    // counted up from code 40000.
    for (const auto& dunsel : {std::make_pair("Dunsel", TypeDunsel_PCBV01_V02),
             std::make_pair("DunselV2", TypeDunsel_PCBV02_V02)}) {
        ConnectCase c = korvil(dunsel.first, dunsel.second,
            dunsel.second == TypeDunsel_PCBV01_V02 ? "Dunsel_V0_6_pcbV1.bit"
                                                   : "Dunsel_V0_6_pcbV2.bit",
            360);
        c.deviceName = "Dunsel";
        c.channels = 2;
        c.blocks = {
            {2, 2, 1, "word 2 at its start value"},
            {258, 259, 40000, "holding voltages 0 mV"},
            {344, 345, 1024, "current gains 1"},
            {352, 353, 1024, "voltage gains 1"},
        };
        c.minus60mV = 40000 - 960;
        c.distinctCurrents = 1;
        cases.push_back(c);
    }

    // The second rate of each, and the range each changes: the largest
    // current range where there are several (code 3 in word 10 bits 0-3;
    // the nanopore boards go back to their first), the second voltage range
    // of the four-channel 10 MHz boards (code 0 in word 13 bits 4-7); the
    // dual-channel boards have a single range of each.
    const auto currentRange = [](uint16_t index, uint16_t code) {
        return [index, code](ConnectCase& c) {
            c.changeRange
                = [index](MessageDispatcher& d) { return d.setVcCurrentRange(index, true); };
            c.rangeWord = 10;
            c.rangeBit = 0;
            c.rangeBits = 4;
            c.rangeCode = code;
        };
    };
    for (ConnectCase& c : cases) {
        switch (c.type) {
        case TypeQuarro_ZQ1c_prot_v01_fw_v01:
            c.secondRateHz = 4882.8125;
            currentRange(3, 3)(c);
            break;
        case TypePellin_V01:
        case TypePellin_SR7p5kHz_V01:
            c.secondRateHz = 2.0 * c.rateHz;
            currentRange(0, 0)(c);
            break;
        case TypeTormid_prot_v04_fw_v03:
            c.secondRateHz = 10000.0;
            currentRange(2, 3)(c);
            break;
        case TypeTestBoardZq3ab:
            c.secondRateHz = 12500.0;
            currentRange(3, 3)(c);
            break;
        case TypeDunsel_PCBV01_V02:
        case TypeDunsel_PCBV02_V02:
            c.secondRateHz = 40e6 / 3.0;
            break;
        case TypeKorvil_PCBV01_V03:
        case TypeKorvil_PCBV03_V04:
        case TypeKorvil_SB_PCBV01_V05:
        case TypeKorvil_QuadAnalog_PCBV01_V05:
        case TypeKorvil_QuadAnalog_PCBV01_DIGV01_V05:
            c.secondRateHz = 40e6 / 3.0;
            c.changeRange = [](MessageDispatcher& d) { return d.setVcVoltageRange(1, true); };
            c.rangeWord = 13;
            c.rangeBit = 4;
            c.rangeBits = 4;
            c.rangeCode = 0;
            break;
        default: // the Harvel line and the ZQ3c boards
            c.secondRateHz = 10000.0;
            currentRange(3, 3)(c);
            break;
        }
    }
    if (tavu_test::UnderThreadChecker) {
        // Under the thread checker, one model of each family: the models of
        // a family stream, change their rate and disconnect through the
        // same code, and the checker makes each connection several times
        // slower. The Release and ASan+UBSan suites run every model.
        const std::vector<std::string> onePerFamily
            = {"TestBoardZq3ab", "TestBoardZq3c", "Tormid", "Quarro", "Pellin", "Korvil", "Dunsel"};
        cases.erase(std::remove_if(cases.begin(), cases.end(),
                        [&](const ConnectCase& c) {
                            return std::find(onePerFamily.begin(), onePerFamily.end(), c.name)
                                == onePerFamily.end();
                        }),
            cases.end());
        if (cases.size() != onePerFamily.size()) {
            throw std::logic_error("a family's model is missing from the connection table");
        }
    }
    return cases;
}

class FpgaModelConnect : public ::testing::TestWithParam<ConnectCase> {
protected:
    // The communication loop, the parser and the procedure worker.
    static constexpr std::size_t DeviceThreads = 3;

    void SetUp() override
    {
        const ConnectCase& c = GetParam();
        serial = SimulatedDeviceFactory::opalKellySerial(c.type);
        SimulatedDeviceRegistry::global().clear();
        std::string reason;
        module = std::dynamic_pointer_cast<SimulatedOpalKellyModule>(
            SimulatedDeviceFactory::create(serial, &reason));
        ASSERT_NE(module, nullptr) << reason;
        ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(module));
        ASSERT_TRUE(SimulatedBitstream::write(fw.file(c.bitstream), c.bitstream));
        ASSERT_EQ(MessageDispatcher::allocateRxDataBuffer(data), Success);
    }

    void TearDown() override
    {
        if (device != nullptr) {
            clock->runDriven([&] { EXPECT_EQ(device->disconnect(), Success); });
            delete device;
            device = nullptr;
        }
        MessageDispatcher::deallocateRxDataBuffer(data);
        SimulatedDeviceRegistry::global().clear();
    }

    // Connects through the factory; the device threads join the quorum once
    // the connecting thread has started them (before its third sleep).
    ErrorCodes_t connect()
    {
        ErrorCodes_t result = ErrorUnknown;
        MessageDispatcher* dispatcher = nullptr;
        clock->clearSleepLog();
        tavu_test::driveClock(
            clock.clock(),
            [&] { result = TavuOpalKellyDevice::connectDevice(serial, dispatcher, fw.path()); }, 1,
            [&] { return clock->sleepLog().size() >= 3; }, DeviceThreads + 1);
        device = dispatcher;
        return result;
    }

    bool driveUntil(const std::function<bool()>& condition)
    {
        return tavu_test::driveClockUntil(clock.clock(), DeviceThreads, condition);
    }

    // Takes data messages until `samples` rows of rowValues arrived (at most
    // RealTimeLimit of real time); answers the rows and the other message types.
    std::vector<int16_t> receive(
        std::size_t samples, std::size_t rowValues, std::vector<uint16_t>& others)
    {
        std::vector<int16_t> rows;
        clock->runDriven(
            [&] {
                const auto deadline = std::chrono::steady_clock::now() + tavu_test::RealTimeLimit;
                while (rows.size() < samples * rowValues
                    && std::chrono::steady_clock::now() < deadline) {
                    RxOutput_t out;
                    if (device->getNextMessage(out, data) != Success) {
                        continue;
                    }
                    if (out.msgTypeId == MsgTypeIdAcquisitionData) {
                        EXPECT_EQ(out.dataLen % rowValues, 0u);
                        rows.insert(rows.end(), data, data + out.dataLen);
                    } else {
                        others.push_back(static_cast<uint16_t>(out.msgTypeId));
                    }
                }
            },
            DeviceThreads + 1);
        return rows;
    }

    std::string serial;
    ScopedManualClock clock;
    tavu_test::TempFolder fw;
    // No calibration files: the neutral calibration applies.
    tavu_test::ScopedHome home{fw.path()};
    std::shared_ptr<SimulatedOpalKellyModule> module;
    MessageDispatcher* device = nullptr;
    int16_t* data = nullptr;
};

TEST_P(FpgaModelConnect, ConnectsResetsOnTimeAndStreamsEveryChannel)
{
    const ConnectCase& c = GetParam();
    EXPECT_EQ(module->model().voltageChannels, c.channels);
    EXPECT_EQ(module->model().currentChannels, c.channels);

    const Clock::time_point start = clock->now();
    ASSERT_EQ(connect(), Success);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(module->loadedDesign(), c.bitstream);
    EXPECT_EQ(device->getDeviceName(), c.deviceName);
    EXPECT_EQ(clock->sleepLog(), c.waits);
    Clock::duration total(0);
    for (Clock::duration w : c.waits) {
        total += w;
    }
    EXPECT_GE(clock->now() - start, total);

    // What the board saw after the default configuration's whole image:
    // the start-up fields (nanopore), then the firmware reset set and
    // cleared and the hardware reset set and cleared. The device writes the
    // registers and then, in a second call, pulses the trigger that applies
    // them: the wait ends once the last write has been applied as well, so
    // a slow device thread caught between the two calls cannot leave the
    // reset still set in the applied image.
    const std::size_t after = c.startupWord2.size() + c.resetWrites.size();
    std::vector<SimulatedOpalKellyModule::RegisterWrite> writes;
    ASSERT_TRUE(driveUntil([&] {
        writes = module->registerWrites();
        const auto whole = std::find_if(writes.rbegin(), writes.rend(),
            [&](const auto& w) { return w.entries.size() == c.registers; });
        return whole != writes.rend() && static_cast<std::size_t>(whole - writes.rbegin()) >= after
            && module->appliedImage() == module->registerImage();
    }));
    ASSERT_GT(writes.size(), after);
    const std::size_t wholeIdx = writes.size() - after - 1;
    const auto& wholeImage = writes[wholeIdx];
    ASSERT_EQ(wholeImage.entries.size(), c.registers);
    for (std::size_t i = 0; i < c.startupWord2.size(); ++i) {
        const auto& entries = writes[wholeIdx + 1 + i].entries;
        ASSERT_EQ(entries.size(), 1u) << i;
        EXPECT_EQ(entries[0].address, 1u) << "words 2 and 3";
        EXPECT_EQ(entries[0].data & 0xFFFF, c.startupWord2[i]) << i;
    }
    const std::size_t firstReset = wholeIdx + 1 + c.startupWord2.size();
    for (std::size_t i = 0; i < c.resetWrites.size(); ++i) {
        const auto& entries = writes[firstReset + i].entries;
        ASSERT_EQ(entries.size(), 1u) << i;
        EXPECT_EQ(entries[0].address, c.resetWrites[i].address) << i;
        EXPECT_EQ(entries[0].data & c.resetWrites[i].mask, c.resetWrites[i].value) << i;
    }
    EXPECT_GE(writes[firstReset].time - wholeImage.time, c.firstResetAfter);
    EXPECT_GE(writes.back().time - wholeImage.time, c.lastResetAfter);

    // The default configuration as the board applied it.
    const std::vector<uint16_t> image = module->appliedImage();
    ASSERT_EQ(image.size(), c.imageWords);
    for (const Block& b : c.blocks) {
        for (uint16_t w = b.first; w <= b.last; ++w) {
            ASSERT_EQ(image[w], b.value) << b.what << ", word " << w;
        }
    }
    if (c.protocolResetWord >= 0) {
        EXPECT_EQ((image[c.protocolResetWord] >> 14) & 1, 0) << "the protocol runs freely";
    }
    EXPECT_EQ(module->samplingRateHz(), c.rateHz);

    // The stream: rows of every voltage, then every current channel, the
    // voltages at the 0 mV holding within a few codes. The rows of the boot
    // wait are dropped first.
    const std::size_t rowValues = 2u * c.channels;
    ASSERT_EQ(device->purgeData(), Success);
    std::vector<uint16_t> others;
    const std::vector<int16_t> rows = receive(500, rowValues, others);
    ASSERT_GE(rows.size(), 500 * rowValues);
    EXPECT_TRUE(others.empty()) << "the board streams data frames only";
    for (std::size_t s = 0; s < 500; s += 100) {
        for (std::size_t v = 0; v < c.channels; ++v) {
            ASSERT_LE(std::abs(rows[s * rowValues + v]), 16) << "voltage channel " << v;
        }
    }
    // The currents differ from channel to channel: each has its own cell
    // (a few pA, a few codes of the coarser nanopore range). Noise can make
    // two channels meet in one row, so the best of five rows counts.
    std::size_t distinct = 0;
    for (std::size_t s = 0; s < 500; s += 100) {
        const auto first = rows.begin() + static_cast<std::ptrdiff_t>(s * rowValues + c.channels);
        std::vector<int16_t> currents(first, first + c.channels);
        std::sort(currents.begin(), currents.end());
        distinct = std::max(distinct,
            static_cast<std::size_t>(
                std::unique(currents.begin(), currents.end()) - currents.begin()));
    }
    EXPECT_GT(distinct, c.distinctCurrents);

    // A command of the model reaches the board: the last channel's holding
    // voltage.
    const uint16_t last = static_cast<uint16_t>(c.channels - 1);
    ASSERT_EQ(
        device->setHoldingVoltageTuner({last}, {Measurement_t(-60.0, PrefixMilli, "V")}, true),
        Success);
    ASSERT_TRUE(
        driveUntil([&] { return module->appliedImage().at(c.holdingWord + last) == c.minus60mV; }));

    // The second sampling rate and another range reach the board, and every
    // channel goes on streaming.
    ASSERT_EQ(device->setSamplingRate(1, true), Success);
    ASSERT_TRUE(driveUntil([&] { return module->samplingRateHz() == c.secondRateHz; }))
        << module->samplingRateHz();
    if (c.changeRange) {
        ASSERT_EQ(c.changeRange(*device), Success);
        ASSERT_TRUE(driveUntil([&] {
            const std::vector<uint16_t> applied = module->appliedImage();
            return ((applied.at(c.rangeWord) >> c.rangeBit) & ((1u << c.rangeBits) - 1u))
                == c.rangeCode;
        }));
    }
    ASSERT_EQ(device->purgeData(), Success);
    others.clear();
    EXPECT_GE(receive(100, rowValues, others).size(), 100 * rowValues);

    // Disconnecting stops the device and frees the module.
    clock->runDriven([&] { EXPECT_EQ(device->disconnect(), Success); });
    delete device;
    device = nullptr;
    EXPECT_FALSE(module->isOpen());
}

INSTANTIATE_TEST_SUITE_P(EveryType, FpgaModelConnect, ::testing::ValuesIn(connectCases()),
    [](const ::testing::TestParamInfo<ConnectCase>& info) { return std::string(info.param.name); });

// The 10 MHz amplifier on the USB data board: type 21 as it comes, and type
// 20 (firmware 8) refused with 0x3000B until its upgrade makes it type 21.
struct UsbCase {
    const char* name;
    const char* serial;
    uint8_t fw;
};

void PrintTo(const UsbCase& c, std::ostream* os)
{
    *os << c.name;
}

class UsbDataBoardConnect : public ::testing::TestWithParam<UsbCase> {
protected:
    // The communication loop, the parser and the procedure worker.
    static constexpr std::size_t DeviceThreads = 3;

    void SetUp() override
    {
        namespace fs = std::filesystem;
        const fs::path fw = fs::path(folder.path()) / "FW";
        fs::create_directories(fw);
        for (const char* name : {"RUXA-FX3_V04.img", "Sabrel_V11.bin"}) {
            fs::copy_file(tavu_test::firmwareFolder() / name, fw / name);
        }
        SimulatedDeviceRegistry::global().clear();
        board = tavu_test::makeUsbBoard(GetParam().serial, GetParam().fw);
        ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(board));
        ASSERT_EQ(MessageDispatcher::allocateRxDataBuffer(data), Success);
    }

    void TearDown() override
    {
        if (device != nullptr) {
            clock->runDriven([&] { EXPECT_EQ(device->disconnect(), Success); });
            delete device;
            device = nullptr;
        }
        MessageDispatcher::deallocateRxDataBuffer(data);
        SimulatedDeviceRegistry::global().clear();
    }

    ErrorCodes_t connect()
    {
        ErrorCodes_t result = ErrorUnknown;
        clock->runDriven(
            [&] { result = TavuRuxaDevice::connectDevice(GetParam().serial, device, "FW"); });
        return result;
    }

    // Rows of the one voltage and the one current channel, until `rows`
    // arrived (at most RealTimeLimit of real time).
    std::size_t receiveRows(std::size_t rows)
    {
        std::size_t values = 0;
        clock->runDriven(
            [&] {
                const auto deadline = std::chrono::steady_clock::now() + tavu_test::RealTimeLimit;
                while (values < 2 * rows && std::chrono::steady_clock::now() < deadline) {
                    RxOutput_t out;
                    if (device->getNextMessage(out, data) == Success
                        && out.msgTypeId == MsgTypeIdAcquisitionData) {
                        EXPECT_EQ(out.dataLen % 2, 0u);
                        values += out.dataLen;
                    }
                }
            },
            DeviceThreads + 1);
        return values / 2;
    }

    ScopedManualClock clock;
    tavu_test::TempFolder folder;
    tavu_test::ScopedHome home{folder.path()};
    tavu_test::ScopedWorkingFolder inFolder{folder.path()};
    std::shared_ptr<sim::SimulatedUsbDataBoard> board;
    MessageDispatcher* device = nullptr;
    int16_t* data = nullptr;
};

TEST_P(UsbDataBoardConnect, ConnectsAsTheCurrentFirmwareStreamsChangesItsRateAndDisconnects)
{
    const UsbCase& c = GetParam();
    DeviceTypes_t type = TypeSabrel_V01;
    ASSERT_EQ(TavuRuxaDevice::getDeviceType(c.serial, type), Success);
    if (type == TypeSabrelOldFw) {
        EXPECT_EQ(connect(), ErrorFwNotCompatible);
        EXPECT_EQ(device, nullptr);
        ErrorCodes_t upgraded = ErrorUnknown;
        clock->runDriven([&] { upgraded = TavuRuxaDevice::upgradeDevice(c.serial); });
        ASSERT_EQ(upgraded, Success);
        ASSERT_EQ(TavuRuxaDevice::getDeviceType(c.serial, type), Success);
    }
    EXPECT_EQ(type, TypeSabrel_V01);

    ASSERT_EQ(connect(), Success);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getDeviceName(), "Sabrel");
    ASSERT_EQ(device->purgeData(), Success);
    EXPECT_GE(receiveRows(5000), 5000u);

    // The second rate (20 MHz) in word 0 bits 1-4; the stream goes on.
    ASSERT_EQ(device->setSamplingRate(1, true), Success);
    ASSERT_TRUE(tavu_test::driveClockUntil(clock.clock(), DeviceThreads,
        [&] { return ((board->registerImage().at(0) >> 1) & 0xF) == 1; }));
    ASSERT_EQ(device->purgeData(), Success);
    EXPECT_GE(receiveRows(5000), 5000u);

    clock->runDriven([&] { EXPECT_EQ(device->disconnect(), Success); });
    delete device;
    device = nullptr;
    EXPECT_EQ(board->openHandles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(UsbDataBoard, UsbDataBoardConnect,
    ::testing::Values(
        UsbCase{"Sabrel", "SIMUSB_FW11", 11}, UsbCase{"SabrelOldFw", "SIMUSB_FW08", 8}),
    [](const ::testing::TestParamInfo<UsbCase>& info) { return std::string(info.param.name); });

} // namespace
