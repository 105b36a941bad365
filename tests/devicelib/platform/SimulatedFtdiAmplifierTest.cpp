// The simulated FTDI amplifier as the driver substitute shows it: the data
// channel's settings, the answers to the host's frames, the paced data
// stream and the faults it injects. Frames are written and read by hand.

#include "devicelib/platform/simulated/SimulatedFtdiAmplifier.h"
#include "devicelib/core/Clock.h"
#include "devicelib/ftdi/wire/TravikFrame.h"
#include "devicelib/ftdi/wire/TravikFrameParser.h"
#include "devicelib/platform/d2xx/D2xx.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedFtdiChip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;
using sim::SimulatedDeviceRegistry;
using sim::SimulatedFtdiAmplifier;
using sim::SimulatedFtdiAmplifierModel;
using sim::SimulatedFtdiChip;
using Bytes = std::vector<uint8_t>;

// A frame the amplifier sent, as the host parsed it.
struct Sent {
    uint16_t code;
    uint16_t msgId;
    std::vector<uint16_t> payload;
};

class SimulatedFtdiAmplifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimulatedDeviceRegistry::global().clear();
        SimulatedFtdiAmplifierModel model;
        model.name = "Small";
        model.channels = 1;
        model.maxHostPayloadWords = 8;
        // Counter, five samples of one channel, count word.
        model.maxDataPayloadWords = 13;
        model.samplingRatesHz = {1000.0, 10000.0};
        model.holdingVoltageRegister = 4;
        amplifier = std::make_shared<SimulatedFtdiAmplifier>(model, 1);
        chip = std::make_shared<SimulatedFtdiChip>("FTSIM001", DeviceIdentity_t{7, 1, 133});
        chip->connectAmplifier(amplifier);
        ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(chip));
        ASSERT_EQ(FT_OpenEx("FTSIM001B", FtOpenBySerialNumber, &handle), FtOk);
    }
    void TearDown() override
    {
        FT_Close(handle);
        SimulatedDeviceRegistry::global().clear();
    }

    void write(const Bytes& bytes)
    {
        uint32_t written = 0;
        ASSERT_EQ(
            FT_Write(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), &written), FtOk);
        ASSERT_EQ(written, bytes.size());
    }
    void write(uint16_t msgId, uint16_t opcode, const std::vector<uint16_t>& payload = {})
    {
        write(TravikFrameBuilder::build(msgId, opcode, payload));
    }

    // Reads everything waiting and parses it; damaged frames are skipped.
    std::vector<Sent> readFrames()
    {
        uint32_t waiting = 0;
        EXPECT_EQ(FT_GetQueueStatus(handle, &waiting), FtOk);
        Bytes bytes(waiting);
        uint32_t got = 0;
        EXPECT_EQ(FT_Read(handle, bytes.data(), waiting, &got), FtOk);
        EXPECT_EQ(got, waiting);
        bytes.resize(1u << 16);
        TravikFrameParser parser(0xFFFF);
        uint32_t readPos = 0;
        uint32_t unparsed = got;
        std::vector<Sent> frames;
        TravikFrameParser::Frame_t f;
        TravikFrameParser::Result_t r;
        while ((r = parser.next(bytes.data(), 0xFFFF, readPos, unparsed, f))
            != TravikFrameParser::NeedMoreBytes) {
            if (r == TravikFrameParser::PayloadCorrupt) {
                continue;
            }
            Sent s{f.opcode, f.msgId, {}};
            for (uint32_t i = 0; i < f.words; ++i) {
                s.payload.push_back(readLittleEndian16(bytes.data(), 0xFFFF, f.payloadPos + 2 * i));
            }
            parser.accept(0xFFFF, readPos, unparsed);
            frames.push_back(s);
        }
        return frames;
    }

    ScopedManualClock clock;
    std::shared_ptr<SimulatedFtdiAmplifier> amplifier;
    std::shared_ptr<SimulatedFtdiChip> chip;
    FtHandle handle = nullptr;
};

std::vector<uint16_t> codes(const std::vector<Sent>& frames)
{
    std::vector<uint16_t> out;
    for (const Sent& s : frames) {
        out.push_back(s.code);
    }
    return out;
}

TEST_F(SimulatedFtdiAmplifierTest, AnswersTheHostsFramesAsTheModelSays)
{
    write(1, 0x0003);
    write(2, 0x0801, {0x1234, 0x5678});
    write(3, 0x0803);
    // The host's own acknowledgement and an opcode without acknowledgement.
    write(4, 0x0001, {9});
    write(5, 0x1806, {1, 2});
    write(6, 0x0802, {4, 1600});

    const std::vector<Sent> frames = readFrames();
    ASSERT_EQ(codes(frames), (std::vector<uint16_t>{0x8001, 0x8001, 0x8803, 0x8001}));
    EXPECT_EQ(frames[0].payload, std::vector<uint16_t>{1});
    EXPECT_EQ(frames[1].payload, std::vector<uint16_t>{2});
    EXPECT_TRUE(frames[2].payload.empty());
    EXPECT_EQ(frames[3].payload, std::vector<uint16_t>{6});
    EXPECT_EQ(amplifier->acksSent(), 3u);

    const std::vector<SimulatedFtdiAmplifier::ReceivedFrame> received = amplifier->receivedFrames();
    ASSERT_EQ(received.size(), 6u);
    EXPECT_EQ(received[4].opcode, 0x1806);
    EXPECT_EQ(received[4].payload, (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(amplifier->switchWords(), (std::vector<uint16_t>{0x1234, 0x5678}));
    EXPECT_EQ(amplifier->registers().at(4), 1600);

    // Its own ping.
    const uint16_t id = amplifier->sendPing();
    const std::vector<Sent> ping = readFrames();
    ASSERT_EQ(codes(ping), std::vector<uint16_t>{0x8003});
    EXPECT_EQ(ping[0].msgId, id);
}

TEST_F(SimulatedFtdiAmplifierTest, ChecksBothCrcsOfTheHostsFrames)
{
    Bytes badPayload = TravikFrameBuilder::build(7, 0x0401, {0});
    badPayload.back() ^= 0x10;
    Bytes badHeader = TravikFrameBuilder::build(8, 0x0401, {0});
    badHeader[8] ^= 0x10;
    // Longer than the model's largest payload: not a frame.
    const Bytes tooLong = TravikFrameBuilder::build(9, 0x0801, std::vector<uint16_t>(9, 0));
    write(badPayload);
    write(badHeader);
    write(tooLong);
    write(10, 0x0003);
    const std::vector<Sent> frames = readFrames();
    ASSERT_EQ(codes(frames), (std::vector<uint16_t>{0x8002, 0x8001}));
    EXPECT_EQ(frames[0].payload, std::vector<uint16_t>{7});
    EXPECT_EQ(frames[1].payload, std::vector<uint16_t>{10});
    EXPECT_EQ(amplifier->corruptFramesReceived(), 1u);
    EXPECT_EQ(amplifier->receivedFrames().size(), 1u);
    EXPECT_EQ(amplifier->samplingRateHz(), 0.0);
}

TEST_F(SimulatedFtdiAmplifierTest, StreamsDataFramesAtTheSelectedRateOnTheClock)
{
    // 100 mV on the only channel (0.0625 mV per code).
    write(1, 0x0802, {4, 1600});
    write(2, 0x0401, {1});
    EXPECT_EQ(readFrames().size(), 2u);
    EXPECT_EQ(amplifier->samplingRateHz(), 10000.0);

    // Five samples at 10 kHz: the first frame is due at 0.5 ms.
    clock->advance(499us);
    EXPECT_TRUE(readFrames().empty());
    clock->advance(1us);
    std::vector<Sent> frames = readFrames();
    ASSERT_EQ(frames.size(), 1u);
    clock->advance(10ms);
    const std::vector<Sent> more = readFrames();
    frames.insert(frames.end(), more.begin(), more.end());
    ASSERT_EQ(frames.size(), 21u);
    for (uint32_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const Sent& f = frames[i];
        ASSERT_EQ(f.code, 0x9402);
        ASSERT_EQ(f.payload.size(), 13u);
        EXPECT_EQ(f.payload[0] | (f.payload[1] << 16), i * 5);
        EXPECT_EQ(f.payload[12], 12);
        for (uint32_t s = 0; s < 5; ++s) {
            EXPECT_NEAR(f.payload[2 + 2 * s], 0x8000 + 1600, 8);
        }
    }
    EXPECT_EQ(amplifier->dataFramesSent(), 21u);

    // An index beyond the rates changes nothing; a purge drops what waits.
    write(3, 0x0401, {2});
    clock->advance(1ms);
    EXPECT_EQ(FT_Purge(handle, FtPurgeRx), FtOk);
    EXPECT_TRUE(readFrames().empty());
    EXPECT_EQ(amplifier->samplingRateHz(), 10000.0);
}

TEST_F(SimulatedFtdiAmplifierTest, RangeBitsAndTheReadoutRegisterChangeTheReadings)
{
    // Voltage code sizes in bits 0-1 of word 1, a current code size in bit
    // 4 of word 0, and a readout in register 9.
    SimulatedFtdiAmplifierModel model;
    model.channels = 1;
    model.maxHostPayloadWords = 8;
    model.maxDataPayloadWords = 13;
    model.samplingRatesHz = {1000.0, 10000.0};
    model.holdingVoltageRegister = 4;
    model.voltageRanges = {{1, 0x0003, 0x0001, 0.125}, {1, 0x0003, 0x0002, 0.25}};
    model.currentRanges = {{0, 0x0010, 0x0010, 10.0}};
    model.readoutOffered = true;
    model.readoutRegister = 9;
    model.membraneReadoutValue = 1;
    amplifier = std::make_shared<SimulatedFtdiAmplifier>(model, 1);
    // An open input: the membrane stays at its resting potential.
    sim::SimulatedCell open;
    open.accessMegaohm = 1e9;
    open.restingMillivolts = -60.0;
    amplifier->setCell(0, open);
    chip->connectAmplifier(amplifier);
    uint16_t id = 1;
    // 100 mV on the channel, streamed at 10 kHz.
    write(id++, 0x0802, {4, 1600});
    write(id++, 0x0401, {1});

    // The mean voltage reading (mV) of the frames of the next millisecond.
    const auto millivolts = [&] {
        readFrames();
        clock->advance(1ms);
        double sum = 0.0;
        int n = 0;
        for (const Sent& f : readFrames()) {
            for (std::size_t k = 2; f.code == 0x9402 && k + 1 < f.payload.size(); k += 2) {
                sum += static_cast<int>(f.payload[k]) - 0x8000;
                ++n;
            }
        }
        EXPECT_GT(n, 0);
        return n > 0 ? sum / n * amplifier->voltageMillivoltsPerCode() : 0.0;
    };

    struct Case {
        const char* name;
        std::vector<uint16_t> words;
        double millivoltsPerCode;
        double picoampsPerCode;
    };
    // clang-format off
    const std::vector<Case> cases{
        {"no option in force keeps the model's sizes", {0x0000, 0x0000}, 0.0625, 1.0},
        {"the first voltage option",                     {0x0000, 0x0001}, 0.125,  1.0},
        {"the second, and the current option",           {0x0010, 0x0002}, 0.25,   10.0},
        {"bits outside the masks do not count",          {0xFFEF, 0xFFF1}, 0.125,  1.0},
        {"words too short for an option",                {0x0010},         0.0625, 10.0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(id++, 0x0801, c.words);
        EXPECT_EQ(amplifier->voltageMillivoltsPerCode(), c.millivoltsPerCode);
        EXPECT_EQ(amplifier->currentPicoampsPerCode(), c.picoampsPerCode);
        // The same voltage in codes of the new size.
        EXPECT_NEAR(millivolts(), 100.0, 1.0);
    }

    // The current-clamp readout shows the membrane, the other the command.
    EXPECT_FALSE(amplifier->membraneReadout());
    write(id++, 0x0802, {9, 1});
    EXPECT_TRUE(amplifier->membraneReadout());
    EXPECT_NEAR(millivolts(), -60.0, 1.0);
    write(id++, 0x0802, {9, 0});
    EXPECT_FALSE(amplifier->membraneReadout());
    EXPECT_NEAR(millivolts(), 100.0, 1.0);
}

// While streaming, the amplifier reports every channel's voltage offset
// once a period; a report the host does not acknowledge goes out again with
// its message id every 200 ms, five times in all, and an acknowledged one
// never again. The membrane readings carry the offset the host adds back.
TEST_F(SimulatedFtdiAmplifierTest, ReportsItsOffsetAndSendsAReportAgainUntilItIsAcknowledged)
{
    SimulatedFtdiAmplifierModel model;
    model.channels = 1;
    model.maxHostPayloadWords = 8;
    model.maxDataPayloadWords = 13;
    model.samplingRatesHz = {1000.0};
    model.offsetZeroCode = 512.0;
    model.offsetMillivoltsPerCode = 0.125;
    model.offsetReportPeriodMs = 2000;
    model.readoutOffered = true;
    model.readoutRegister = 9;
    model.membraneReadoutValue = 1;
    amplifier = std::make_shared<SimulatedFtdiAmplifier>(model, 1);
    sim::SimulatedCell open;
    open.accessMegaohm = 1e9;
    open.restingMillivolts = -60.0;
    open.noisePicoamps = 0.0;
    amplifier->setCell(0, open);
    chip->connectAmplifier(amplifier);
    amplifier->setVoltageOffset(0, 2.5);
    const auto reports = [&] {
        std::vector<Sent> out;
        for (const Sent& f : readFrames()) {
            if (f.code == 0x9801) {
                out.push_back(f);
            }
        }
        return out;
    };
    write(1, 0x0401, {0});
    readFrames();
    clock->advance(1999ms);
    EXPECT_TRUE(reports().empty()) << "not before its period";
    clock->advance(1ms);
    std::vector<Sent> sent = reports();
    ASSERT_EQ(sent.size(), 1u);
    // Channel 0, 512 + 2.5 / 0.125.
    EXPECT_EQ(sent[0].payload, (std::vector<uint16_t>{0, 532}));
    const uint16_t first = sent[0].msgId;

    // Not acknowledged: again every 200 ms with the same id, then given up.
    for (int again = 1; again < 5; ++again) {
        SCOPED_TRACE(again);
        clock->advance(199ms);
        EXPECT_TRUE(reports().empty());
        clock->advance(1ms);
        sent = reports();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].msgId, first);
    }
    clock->advance(200ms);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(amplifier->unacknowledgedReports(), 0u);
    EXPECT_EQ(amplifier->offsetReportsSent(), 5u);

    // The next period's report, acknowledged at once: never sent again.
    clock->advance(1000ms);
    sent = reports();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].msgId, first);
    write(2, 0x0001, {sent[0].msgId});
    EXPECT_EQ(amplifier->unacknowledgedReports(), 0u);
    clock->advance(1999ms);
    EXPECT_TRUE(reports().empty());

    // The membrane readings hold -60 mV less the 2.5 mV offset.
    write(3, 0x0802, {9, 1});
    readFrames();
    clock->advance(10ms);
    double sum = 0.0;
    int n = 0;
    for (const Sent& f : readFrames()) {
        for (std::size_t k = 2; f.code == 0x9402 && k + 1 < f.payload.size(); k += 2) {
            sum += static_cast<int>(f.payload[k]) - 0x8000;
            ++n;
        }
    }
    ASSERT_GT(n, 0);
    EXPECT_NEAR(sum / n * amplifier->voltageMillivoltsPerCode(), -62.5, 0.2);
}

TEST_F(SimulatedFtdiAmplifierTest, InjectsTheFaultsTestsAskFor)
{
    // Late and dropped acknowledgements.
    amplifier->setAckDelay(150ms);
    write(1, 0x0003);
    clock->advance(149ms);
    EXPECT_TRUE(readFrames().empty());
    clock->advance(1ms);
    EXPECT_EQ(codes(readFrames()), std::vector<uint16_t>{0x8001});
    amplifier->setAckDelay(0ms);
    amplifier->dropAcks(1);
    write(2, 0x0003);
    write(3, 0x0003);
    std::vector<Sent> frames = readFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload, std::vector<uint16_t>{3});

    // Damaged CRCs of what it sends: the host finds nothing.
    amplifier->corruptNextFrames(SimulatedFtdiAmplifier::CrcFault::Header, 1);
    amplifier->corruptNextFrames(SimulatedFtdiAmplifier::CrcFault::Payload, 1, 0x8803);
    write(4, 0x0003);
    write(5, 0x0803);
    EXPECT_TRUE(readFrames().empty());

    // Reads of at most a few bytes.
    amplifier->setMaxBytesPerRead(5);
    write(6, 0x0003);
    uint32_t waiting = 0;
    EXPECT_EQ(FT_GetQueueStatus(handle, &waiting), FtOk);
    EXPECT_EQ(waiting, 5u);
    uint8_t buffer[64];
    uint32_t got = 0;
    EXPECT_EQ(FT_Read(handle, buffer, sizeof(buffer), &got), FtOk);
    EXPECT_EQ(got, 5u);
    amplifier->setMaxBytesPerRead(0);
    EXPECT_EQ(FT_Purge(handle, FtPurgeRx), FtOk);

    // Short and failing writes, failing status and read calls.
    const Bytes ping = TravikFrameBuilder::build(7, 0x0003, {});
    amplifier->shortenWrites(1, 4);
    uint32_t written = 0;
    EXPECT_EQ(FT_Write(handle, ping.data(), 12, &written), FtOk);
    EXPECT_EQ(written, 4u);
    // The rest of a short write is dropped with the transmit buffer.
    EXPECT_EQ(FT_Purge(handle, FtPurgeTx), FtOk);
    amplifier->failWrites(1);
    EXPECT_EQ(FT_Write(handle, ping.data(), 12, &written), FtIoError);
    EXPECT_EQ(written, 0u);
    amplifier->failQueueStatus(1);
    EXPECT_EQ(FT_GetQueueStatus(handle, &waiting), FtIoError);
    amplifier->failReads(1);
    EXPECT_EQ(FT_Read(handle, buffer, 1, &got), FtIoError);
    write(ping);
    frames = readFrames();
    ASSERT_EQ(codes(frames), std::vector<uint16_t>{0x8001});
    EXPECT_EQ(frames[0].payload, std::vector<uint16_t>{7});
}

TEST_F(SimulatedFtdiAmplifierTest, TheOtherChannelCarriesNoStream)
{
    EXPECT_EQ(FT_SetLatencyTimer(handle, 2), FtOk);
    EXPECT_EQ(FT_SetUSBParameters(handle, 4096, 4096), FtOk);
    EXPECT_EQ(chip->latencyTimer('B'), 2);
    EXPECT_EQ(chip->inTransferSize('B'), 4096u);
    EXPECT_EQ(FT_SetLatencyTimer(handle, 0), FtInvalidParameter);
    EXPECT_EQ(FT_SetUSBParameters(handle, 4000, 4096), FtInvalidParameter);
    EXPECT_EQ(FT_Purge(handle, 4), FtInvalidParameter);

    FtHandle other = nullptr;
    ASSERT_EQ(FT_OpenEx("FTSIM001A", FtOpenBySerialNumber, &other), FtOk);
    const Bytes ping = TravikFrameBuilder::build(1, 0x0003, {});
    uint32_t written = 0;
    EXPECT_EQ(FT_Write(other, ping.data(), 12, &written), FtOk);
    EXPECT_EQ(written, 12u);
    uint32_t waiting = 1;
    EXPECT_EQ(FT_GetQueueStatus(other, &waiting), FtOk);
    EXPECT_EQ(waiting, 0u);
    EXPECT_TRUE(amplifier->receivedFrames().empty());
    EXPECT_EQ(FT_Close(other), FtOk);

    // Closed or pulled out.
    EXPECT_EQ(FT_GetQueueStatus(other, &waiting), FtInvalidHandle);
    SimulatedDeviceRegistry::global().detach("FTSIM001");
    EXPECT_EQ(FT_GetQueueStatus(handle, &waiting), FtIoError);
    EXPECT_EQ(FT_Write(handle, ping.data(), 12, &written), FtIoError);
}

} // namespace
