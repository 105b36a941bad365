// The USB data-board transport against the simulated board on the manual
// clock: identification and type look-up, the connection with its FPGA
// load, the outgoing messages as the board reads them, streaming the 10 MHz
// model, the frame format as the parser cuts it, and the failures of the
// link (dropped messages, a lost board, a board that does not answer).

#include "devicelib/fpga/TavuRuxaDevice.h"
#include "devicelib/core/Clock.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/fpga/FrameBytes.h"
#include "devicelib/fpga/models/OpenSabrel.h"
#include "devicelib/platform/UsbBoardHost.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedUsbDataBoard.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using sim::SimulatedDeviceRegistry;
using sim::SimulatedUsbDataBoard;
using tavu_test::makeUsbBoard;
using tavu_test::OpenSabrel;
using Board = SimulatedUsbDataBoard;

// Device threads that wait on the clock while a device streams: the
// communication loop, the parser, the procedure worker and the consumer.
constexpr std::size_t StreamingThreads = 4;

class TavuRuxaDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimulatedDeviceRegistry::global().clear();
        board = makeUsbBoard("SIMUSB_FW11");
        ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(board));
        ASSERT_EQ(MessageDispatcher::allocateRxDataBuffer(data), Success);
    }
    void TearDown() override
    {
        MessageDispatcher::deallocateRxDataBuffer(data);
        SimulatedDeviceRegistry::global().clear();
    }

    ErrorCodes_t connect(OpenSabrel& device)
    {
        ErrorCodes_t result = ErrorUnknown;
        clock->runDriven([&] { result = device.connect("FW"); });
        return result;
    }

    ErrorCodes_t connectDevice(const std::string& serial, MessageDispatcher*& device)
    {
        ErrorCodes_t result = ErrorUnknown;
        clock->runDriven([&] { result = TavuRuxaDevice::connectDevice(serial, device, "FW"); });
        return result;
    }

    // Drains the device's messages while the clock moves whenever every
    // device thread waits, until done() or `limit` of clock time.
    // onMessage sees each message delivered.
    void pumpUntil(MessageDispatcher& device, const std::function<bool()>& done,
        const std::function<void(ErrorCodes_t, const RxOutput_t&)>& onMessage = nullptr,
        Clock::duration limit = 30s)
    {
        const Clock::time_point end = clock->now() + limit;
        clock->runDriven(
            [&] {
                RxOutput_t out;
                while (!done() && clock->now() < end) {
                    const ErrorCodes_t result = device.getNextMessage(out, data);
                    if (onMessage) {
                        onMessage(result, out);
                    }
                }
            },
            StreamingThreads);
        ASSERT_TRUE(done()) << "not reached within the time limit";
    }

    // Until the board has taken every queued message.
    void pumpUntilSent(OpenSabrel& device)
    {
        pumpUntil(device, [&] { return device.queuedMessages() == 0; });
    }

    ScopedManualClock clock;
    std::shared_ptr<Board> board;
    int16_t* data = nullptr;
};

std::vector<uint8_t> requestCodes(const Board& b)
{
    std::vector<uint8_t> codes;
    for (const Board::VendorRequestRecord& r : b.vendorRequests()) {
        codes.push_back(r.request);
    }
    return codes;
}

std::size_t count(const std::vector<Clock::duration>& log, Clock::duration d)
{
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), d));
}

// ---- identification ------------------------------------------------------------------

TEST_F(TavuRuxaDeviceTest, BoardsAreListedAndIdentifiedBySerial)
{
    auto old = makeUsbBoard("SIMUSB_FW08", 8);
    ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(old));

    std::vector<std::string> serials{"stale"};
    EXPECT_EQ(TavuRuxaDevice::detectDevices(serials), Success);
    EXPECT_EQ(serials, (std::vector<std::string>{"SIMUSB_FW11", "SIMUSB_FW08"}));
    EXPECT_EQ(TavuRuxaDevice::isDeviceSerialDetected("SIMUSB_FW08"), Success);
    EXPECT_EQ(TavuRuxaDevice::isDeviceSerialDetected("SIMUSB_FW0"), ErrorDeviceNotFound);

    struct Case {
        std::string serial;
        int32_t version, subversion, fw;
        ErrorCodes_t typeResult;
        DeviceTypes_t type;
        ErrorCodes_t upgradable;
    };
    const Case cases[] = {
        {"SIMUSB_FW11", 11, 1, 11, Success, TypeSabrel_V01, ErrorFwUpToDate},
        {"SIMUSB_FW08", 11, 1, 8, Success, TypeSabrelOldFw, Success},
        {"DEMO_Sabrel", 11, 254, 254, ErrorDeviceTypeNotRecognized, TypeSabrel_V01,
            ErrorDeviceTypeNotRecognized},
        {"NOSUCHBOARD", 255, 255, 0, ErrorDeviceTypeNotRecognized, TypeSabrel_V01,
            ErrorDeviceTypeNotRecognized},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        int32_t v = -1, s = -1, f = -1;
        EXPECT_EQ(TavuRuxaDevice::getDeviceInfo(c.serial, v, s, f), Success);
        EXPECT_EQ(v, c.version);
        EXPECT_EQ(s, c.subversion);
        EXPECT_EQ(f, c.fw);
        DeviceTypes_t type = TypeSabrel_V01;
        EXPECT_EQ(TavuRuxaDevice::getDeviceType(c.serial, type), c.typeResult);
        if (c.typeResult == Success) {
            EXPECT_EQ(type, c.type);
        }
        EXPECT_EQ(TavuRuxaDevice::isDeviceUpgradable(c.serial), c.upgradable);
    }
    // The identity of a board on the list is read from it; the
    // demonstration serial touches no board; nothing stays open.
    board->clearLogs();
    int32_t v = 0, s = 0, f = 0;
    TavuRuxaDevice::getDeviceInfo("DEMO_Sabrel", v, s, f);
    EXPECT_TRUE(board->vendorRequests().empty());
    EXPECT_EQ(board->openHandles(), 0u);
    EXPECT_EQ(old->openHandles(), 0u);

    // A board that does not answer the identity request is not recognised.
    board->injectRequestFault(0xC1, 1, Board::RequestFault::Stall);
    DeviceTypes_t type = TypeSabrel_V01;
    EXPECT_EQ(TavuRuxaDevice::getDeviceType("SIMUSB_FW11", type), ErrorDeviceTypeNotRecognized);

    SimulatedDeviceRegistry::global().clear();
    EXPECT_EQ(TavuRuxaDevice::detectDevices(serials), ErrorNoDeviceFound);
    EXPECT_TRUE(serials.empty());
    EXPECT_EQ(TavuRuxaDevice::isDeviceSerialDetected("SIMUSB_FW11"), ErrorNoDeviceFound);
}

TEST_F(TavuRuxaDeviceTest, FactoryRefusesHeldPointersUnknownTypesAndOldFirmware)
{
    ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(makeUsbBoard("SIMUSB_FW08", 8)));
    OpenSabrel held;
    MessageDispatcher* device = &held;
    EXPECT_EQ(connectDevice("SIMUSB_FW11", device), ErrorDeviceAlreadyConnected);
    EXPECT_EQ(device, &held);

    device = nullptr;
    EXPECT_EQ(connectDevice("SIMUSB_FW08", device), ErrorFwNotCompatible);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(connectDevice("DEMO_Sabrel", device), ErrorDeviceTypeNotRecognized);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(connectDevice("NOSUCHBOARD", device), ErrorDeviceTypeNotRecognized);
    EXPECT_EQ(board->openHandles(), 0u);
}

// ---- connection ------------------------------------------------------------------

TEST_F(TavuRuxaDeviceTest, ConnectLoadsTheFpgaFromFlashThenSendsTheWholeImage)
{
    MessageDispatcher* device = nullptr;
    ASSERT_EQ(connectDevice("SIMUSB_FW11", device), Success);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getDeviceName(), "Sabrel");

    // Identity; configured? No: load, 1000 ms, the status every 100 ms while it loads
    // (1200 ms in all), 1000 ms.
    EXPECT_EQ(requestCodes(*board), (std::vector<uint8_t>{0xC1, 0xB4, 0xBF, 0xB1, 0xB1, 0xB1}));
    const auto sleeps = clock->sleepLog();
    EXPECT_EQ(count(sleeps, 1000ms), 2u);
    EXPECT_EQ(count(sleeps, 100ms), 3u) << "two polls and the default configuration's pause";
    EXPECT_EQ(board->fpgaLoads(), 1u);
    EXPECT_EQ(board->openHandles(), 1u);

    // Every command waited for the FPGA: the first message the board took
    // is the whole image, 130 registers of two words each.
    pumpUntil(*device, [&] { return !board->commandMessages().empty(); });
    const Board::CommandMessage first = board->commandMessages().front();
    EXPECT_EQ(first.type, 0u);
    ASSERT_EQ(first.writes.size(), 130u);
    EXPECT_EQ(first.writes[0].reg, 0u);
    EXPECT_EQ(first.writes[0].value, 2u << 16) << "word 1 = 2 in the high half";
    EXPECT_EQ(first.writes[128].reg, 128u);
    EXPECT_EQ(first.writes[128].value, 1024u) << "VC current gain 1.0 in word 256";
    EXPECT_EQ(first.writes[129].value, 1024u) << "VC voltage gain 1.0 in word 258";

    // Holding voltage: one register (127 = words 254 and 255).
    // Messages the connection queued may still be arriving: look for the
    // first one that touches only the holding voltage's register.
    board->clearLogs();
    EXPECT_EQ(device->setHoldingVoltageTuner({0}, {Measurement_t(100.0, PrefixMilli, "V")}, true),
        Success);
    const auto holdMessage = [&] {
        for (const Board::CommandMessage& m : board->commandMessages()) {
            if (m.writes.size() == 1 && m.writes[0].reg == 127u) {
                return std::optional<Board::CommandMessage>(m);
            }
        }
        return std::optional<Board::CommandMessage>();
    };
    pumpUntil(*device, [&] { return holdMessage().has_value(); });
    ASSERT_TRUE(holdMessage().has_value());
    const Board::CommandMessage hold = *holdMessage();
    ASSERT_EQ(hold.writes.size(), 1u);
    EXPECT_EQ(hold.writes[0].reg, 127u);
    EXPECT_EQ(hold.writes[0].value, 1600u);
    EXPECT_EQ(board->registerImage()[254], 1600);

    // Teardown closes the board and may run twice.
    EXPECT_EQ(device->disconnect(), Success);
    EXPECT_EQ(board->openHandles(), 0u);
    EXPECT_EQ(device->disconnect(), Success);
    delete device;
    EXPECT_EQ(board->openHandles(), 0u);
}

// A board that reports it is ready (the application's simulated boards)
// loads its FPGA at once, and the transport skips the pauses around the
// load and the pause after starting the threads; the same requests go out.
TEST_F(TavuRuxaDeviceTest, ABoardThatReportsReadyConnectsWithoutTheHardwarePauses)
{
    board->setReadyAtOnce(true);
    OpenSabrel device;
    ASSERT_EQ(connect(device), Success);
    EXPECT_EQ(requestCodes(*board), (std::vector<uint8_t>{0xB4, 0xBF, 0xB1}));
    EXPECT_EQ(board->fpgaLoads(), 1u);
    EXPECT_TRUE(board->isFpgaConfigured());
    EXPECT_EQ(count(clock->sleepLog(), 1000ms), 0u);
    EXPECT_EQ(count(clock->sleepLog(), 500ms), 0u);
    EXPECT_EQ(count(clock->sleepLog(), 100ms), 1u) << "the default configuration's pause";
}

TEST_F(TavuRuxaDeviceTest, ConfiguredFpgaSkipsTheLoadAndItsPauses)
{
    ASSERT_TRUE(board->setFpgaConfigured(true));
    OpenSabrel device;
    ASSERT_EQ(connect(device), Success);
    EXPECT_EQ(requestCodes(*board), (std::vector<uint8_t>{0xB4}));
    EXPECT_EQ(count(clock->sleepLog(), 1000ms), 0u);
    EXPECT_EQ(board->fpgaLoads(), 0u);
}

TEST_F(TavuRuxaDeviceTest, ConnectFailuresAnswerTheirCodesAndCloseTheBoard)
{
    struct Case {
        const char* name;
        std::function<void(Board&)> fault;
        ErrorCodes_t expected;
    };
    const Case cases[] = {
        {"the board does not open", [](Board& b) { b.setOpenFails(true); },
            ErrorDeviceConnectionFailed},
        {"no bulk endpoints", [](Board& b) { b.setBulkEndpointsOffered(false); },
            ErrorDeviceConnectionFailed},
        // Whether the FPGA holds a configuration is then not known: taking
        // the silence for "configured" would connect a device whose board
        // may never stream, and report the connection a success.
        {"the FPGA query is not answered",
            [](Board& b) { b.injectRequestFault(0xB4, 1, Board::RequestFault::Stall); },
            ErrorDeviceConnectionFailed},
        {"the load request is refused",
            [](Board& b) { b.injectRequestFault(0xBF, 1, Board::RequestFault::Stall); },
            ErrorFwLoadingFailed},
        {"the load fails", [](Board& b) { b.setFpgaLoadFails(true); }, ErrorFwLoadingFailed},
        // The load status is polled for at most 10 s: polled for as long as
        // it says "loading", the connection would hang for ever.
        {"the load never ends", [](Board& b) { b.setFpgaLoadHangs(true); }, ErrorFwLoadingFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board->clearFaults();
        board->setFpgaConfigured(false);
        c.fault(*board);
        const Clock::time_point start = clock->now();
        {
            OpenSabrel device;
            EXPECT_EQ(connect(device), c.expected);
            EXPECT_EQ(device.disconnect(), Success);
        }
        EXPECT_EQ(board->openHandles(), 0u);
        EXPECT_LT(clock->now() - start, 20s) << "every wait is bounded";
    }
}

// ---- outgoing messages ---------------------------------------------------------------

TEST_F(TavuRuxaDeviceTest, ProtocolMessagesAloneAreFollowedByTheTrigger)
{
    OpenSabrel device;
    ASSERT_EQ(connect(device), Success);
    pumpUntilSent(device);
    board->clearLogs();
    {
        const std::lock_guard<decltype(device.commandMutex)> lock(device.commandMutex);
        device.protocolEncoder.coders().protocolIdCoder->encode(
            7, device.txWords, device.txModifiedStartingWord, device.txModifiedEndingWord);
        device.queueMessage(TxMsgTypeProtocol);
        device.protocolEncoder.coders().protocolIdCoder->encode(
            8, device.txWords, device.txModifiedStartingWord, device.txModifiedEndingWord);
        device.queueMessage(TxMsgTypeCommand);
    }
    pumpUntil(device, [&] { return board->commandMessages().size() >= 3; });
    const std::vector<Board::CommandMessage> messages = board->commandMessages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].type, 0u);
    ASSERT_EQ(messages[0].writes.size(), 1u);
    EXPECT_EQ(messages[0].writes[0].reg, 5u) << "words 10 and 11";
    EXPECT_EQ(messages[0].writes[0].value, 7u);
    EXPECT_EQ(messages[1].type, 1u);
    ASSERT_EQ(messages[1].writes.size(), 1u);
    EXPECT_EQ(messages[1].writes[0].reg, 64u);
    EXPECT_EQ(messages[1].writes[0].value, 1u);
    EXPECT_EQ(messages[1].time - messages[0].time, 5ms);
    EXPECT_EQ(messages[2].type, 0u) << "a command message has no trigger";
    EXPECT_EQ(board->protocolStarts(), 1u);
}

TEST_F(TavuRuxaDeviceTest, MessageDroppedAfterItsAttemptsIsReportedUntilTheImageIsResent)
{
    OpenSabrel device;
    ASSERT_EQ(connect(device), Success);
    pumpUntilSent(device);
    EXPECT_EQ(device.linkStatus(), Success);

    // Nine refusals: the tenth attempt goes through.
    board->refuseBulkOut(9);
    device.setHoldingVoltageTuner({0}, {Measurement_t(50.0, PrefixMilli, "V")}, true);
    pumpUntilSent(device);
    EXPECT_EQ(board->registerImage()[254], 800);
    EXPECT_EQ(device.linkStatus(), Success);

    // Ten: the message is dropped, and the commands after it answer so.
    board->refuseBulkOut(10);
    // The sender may use up every attempt before the call returns, in which
    // case the call already answers the drop.
    const ErrorCodes_t queued
        = device.setHoldingVoltageTuner({0}, {Measurement_t(100.0, PrefixMilli, "V")}, true);
    EXPECT_TRUE(queued == Success || queued == ErrorSendMessageFailed) << queued;
    pumpUntilSent(device);
    EXPECT_EQ(board->registerImage()[254], 800);
    EXPECT_EQ(device.linkStatus(), ErrorSendMessageFailed);
    EXPECT_EQ(device.setHoldingVoltageTuner({0}, {Measurement_t(25.0, PrefixMilli, "V")}, true),
        ErrorSendMessageFailed);
    pumpUntilSent(device);
    EXPECT_EQ(device.linkStatus(), ErrorSendMessageFailed)
        << "a later message does not mend the image";

    // The whole image written again clears it.
    EXPECT_EQ(device.sendCommands(), ErrorSendMessageFailed);
    pumpUntilSent(device);
    EXPECT_EQ(device.linkStatus(), Success);
    EXPECT_EQ(board->registerImage()[254], 400);
}

// ---- streaming ---------------------------------------------------------------------------

TEST_F(TavuRuxaDeviceTest, StreamsTheTenMegahertzModelWithoutLossAcrossTheRingsEnd)
{
    OpenSabrel device;
    ASSERT_EQ(connect(device), Success);
    device.setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataLoss, true);
    // One short transfer puts every later one off the 1 MiB grid, so that
    // transfers run past the end of the 16 MiB ring.
    board->shortenBulkIn(1, 1000);
    ASSERT_EQ(device.setHoldingVoltageTuner({0}, {Measurement_t(100.0, PrefixMilli, "V")}, true),
        Success);
    ASSERT_EQ(device.setSamplingRate(2, true), Success);

    uint64_t values = 0;
    uint64_t losses = 0;
    uint64_t oddMessages = 0;
    std::vector<int16_t> voltages;
    const auto onMessage = [&](ErrorCodes_t result, const RxOutput_t& out) {
        if (result != Success) {
            return;
        }
        if (out.msgTypeId == MsgTypeIdAcquisitionDataLoss) {
            ++losses;
        } else if (out.msgTypeId == MsgTypeIdAcquisitionData) {
            oddMessages += out.dataLen % 2;
            values += out.dataLen;
            for (uint32_t k = 0; k < out.dataLen; k += 2) {
                voltages.push_back(data[k]);
            }
        }
    };
    // Until the board runs at 10 MHz and the data it held from before the
    // holding voltage (its FIFO filled up while the FPGA loaded) have gone
    // through.
    pumpUntil(
        device,
        [&] {
            return board->samplingRateHz() == 10e6 && !voltages.empty() && voltages.back() > 1500;
        },
        onMessage);

    // Then 600 ms of stream: 6 million samples of both channels.
    // (The board's FIFO overflowed while the FPGA loaded: nothing is read
    // before the reset sequence has ended.)
    values = 0;
    voltages.clear();
    const uint64_t overflowBefore = board->overflowBytes();
    const Clock::time_point start = clock->now();
    pumpUntil(
        device, [&] { return clock->now() - start >= 600ms; }, onMessage, 700ms);
    EXPECT_NEAR(static_cast<double>(values) / 2, 6.0e6, 0.6e6);
    EXPECT_EQ(losses, 0u);
    EXPECT_EQ(oddMessages, 0u);
    EXPECT_EQ(board->overflowBytes(), overflowBefore);
    // The voltage channel holds 100 mV (1600 codes of 0.0625 mV) throughout.
    ASSERT_FALSE(voltages.empty());
    const auto extremes = std::minmax_element(voltages.begin(), voltages.end());
    EXPECT_GE(*extremes.first, 1595);
    EXPECT_LE(*extremes.second, 1605);

    EXPECT_EQ(device.disconnect(), Success);
    EXPECT_GT(board->deliveredBytes(), 0x1000000u) << "the stream went past the ring's end";
    EXPECT_EQ(device.rxRawBufferWriteOffset() % 0x100000, 1000u);
}

TEST_F(TavuRuxaDeviceTest, LostBoardIsReportedOnceTheQueueIsEmpty)
{
    OpenSabrel device;
    ASSERT_EQ(connect(device), Success);
    uint64_t values = 0;
    pumpUntil(
        device, [&] { return values > 0; },
        [&](ErrorCodes_t r, const RxOutput_t& out) { values += r == Success ? out.dataLen : 0; });

    board->loseBoard();
    ErrorCodes_t last = Success;
    pumpUntil(
        device, [&] { return last == ErrorDeviceConnectionFailed; },
        [&](ErrorCodes_t r, const RxOutput_t&) { last = r; });
    EXPECT_EQ(device.linkStatus(), ErrorDeviceConnectionFailed);
    EXPECT_EQ(device.sendCommands(), ErrorDeviceConnectionFailed);

    // The gone board's transfers fail at once: the loop tries a read every
    // 10 ms instead of spinning until the disconnection.
    std::atomic<int> reads{0};
    board->setEventHook([&](const Board::Event& e) {
        if (e.kind == Board::Event::Kind::BulkIn) {
            ++reads;
        }
    });
    const Clock::time_point from = clock->now();
    clock->runDriven(
        [&] {
            const auto limit = std::chrono::steady_clock::now() + tavu_test::RealTimeLimit;
            while (clock->now() - from < 1s && std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(1ms);
            }
        },
        StreamingThreads - 1);
    board->setEventHook(nullptr);
    const auto elapsed
        = std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - from).count();
    ASSERT_GE(elapsed, 1000);
    EXPECT_GE(reads.load(), elapsed / 20);
    EXPECT_LE(reads.load(), elapsed / 10 + 2);

    EXPECT_EQ(device.disconnect(), Success);
    EXPECT_EQ(device.disconnect(), Success);
    board->returnBoard();
    EXPECT_EQ(board->openHandles(), 0u);

    // A new connection starts afresh.
    ASSERT_EQ(connect(device), Success);
    EXPECT_EQ(device.linkStatus(), Success);
}

// ---- frame format ---------------------------------------------------------------------------

TEST(TavuRuxaDeviceFramesTest, ParserCutsBlockedDataHeaderAndAuxiliaryFrames)
{
    OpenSabrel device;
    ASSERT_EQ(device.allocateBuffers(), Success);
    device.createChannelData();
    device.setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataLoss, true);
    device.setRxMessageTypeEnabled(MsgTypeIdAuxiliary, true);
    device.beginFrameParsing(4, true);

    std::vector<int16_t> blocked(2048);
    for (int k = 0; k < 1024; ++k) {
        blocked[k] = static_cast<int16_t>(1000 + k); // voltages first
        blocked[1024 + k] = static_cast<int16_t>(-k); // then currents
    }
    const std::vector<int16_t> shortPayload(1024, 0x1111);
    using tavu_test::frameBytes;
    const tavu_test::Bytes stream = tavu_test::concat({
        {0x12, 0x34, 0x56}, // before the first frame: skipped silently
        frameBytes(0, blocked, 4), // data
        frameBytes(2048, {1, 2, 3, 4, 0x0005, 0x0006}, 4), // header
        frameBytes(2054, {7, 8}, 4), // auxiliary
        frameBytes(0, shortPayload, 4), // a data frame too short for its kind
        frameBytes(0, blocked, 4),
        tavu_test::syncBytes(4),
    });
    std::memcpy(device.rxRawBuffer(), stream.data(), stream.size());
    device.countRawBytes(static_cast<uint32_t>(stream.size()));
    device.parseRxRawBufferPass();

    int16_t* data = nullptr;
    ASSERT_EQ(MessageDispatcher::allocateRxDataBuffer(data), Success);
    RxOutput_t out;
    std::vector<uint16_t> types;
    std::vector<std::vector<int16_t>> payloads;
    while (device.getNextMessage(out, data) == Success) {
        types.push_back(out.msgTypeId);
        payloads.emplace_back(data, data + out.dataLen);
        if (out.msgTypeId == MsgTypeIdAcquisitionHeader) {
            EXPECT_EQ(out.headerWords[3], 4);
            EXPECT_EQ(out.value, (6u << 16) + 5u);
        }
    }
    MessageDispatcher::deallocateRxDataBuffer(data);
    device.freeBuffers();

    ASSERT_EQ(types,
        (std::vector<uint16_t>{MsgTypeIdAcquisitionData, MsgTypeIdAcquisitionHeader,
            MsgTypeIdAuxiliary, MsgTypeIdAcquisitionDataLoss, MsgTypeIdAcquisitionData}));
    // Samples come out voltage, current, voltage, current ...
    for (const std::size_t i : {std::size_t{0}, std::size_t{4}}) {
        ASSERT_EQ(payloads[i].size(), 2048u);
        EXPECT_EQ(payloads[i][0], 1000);
        EXPECT_EQ(payloads[i][1], 0);
        EXPECT_EQ(payloads[i][2046], 1000 + 1023);
        EXPECT_EQ(payloads[i][2047], -1023);
    }
    // The short frame is not unpacked: its payload is stepped over byte by
    // byte (2048).
    ASSERT_EQ(payloads[3].size(), 2u);
    EXPECT_EQ(static_cast<uint16_t>(payloads[3][0]) | (static_cast<uint32_t>(payloads[3][1]) << 16),
        2048u);
}

} // namespace
