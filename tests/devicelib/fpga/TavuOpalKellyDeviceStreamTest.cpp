// The Opal Kelly transport end to end against the simulated module, on the
// manual clock: connecting, streaming and disconnecting the test model, the
// register entries and trigger pulses the board sees, and every fault the
// module can inject with the recovery that follows.

#include "devicelib/fpga/TestOpalKellyBoard.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using sim::SimulatedDeviceRegistry;
using sim::SimulatedFrameKind;
using sim::SimulatedOpalKellyModule;
using tavu_test::OpalKellyFixture;
using tavu_test::Received;
using tavu_test::testOpalKellyBoard;
using tavu_test::TestOpalKellyModel;

constexpr std::size_t FrameBytes = 14;

// The register entries of a whole 32-word image, as the board should get it.
std::vector<std::pair<uint32_t, uint32_t>> packed(
    const std::vector<uint16_t>& image, uint32_t firstWord)
{
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (std::size_t j = 0; j + 1 < image.size(); j += 2) {
        entries.emplace_back(
            (firstWord + j) / 2, (static_cast<uint32_t>(image[j + 1]) << 16) | image[j]);
    }
    return entries;
}

std::vector<std::pair<uint32_t, uint32_t>> entriesOf(
    const SimulatedOpalKellyModule::RegisterWrite& write)
{
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (const FrontPanelRegisterEntry& e : write.entries) {
        entries.emplace_back(e.address, e.data);
    }
    return entries;
}

// Voltage samples of channel c (4 values per sample, voltages first).
std::vector<int16_t> voltages(const Received& r, std::size_t c, std::size_t lastSamples)
{
    std::vector<int16_t> v;
    const std::size_t samples = r.samples.size() / 4;
    for (std::size_t s = samples - std::min(samples, lastSamples); s < samples; ++s) {
        v.push_back(r.samples[4 * s + c]);
    }
    return v;
}

// Whether the newest sample's voltage on channel c is near code.
bool lastVoltageNear(const Received& r, std::size_t c, int code)
{
    return r.samples.size() >= 4 && std::abs(r.samples[r.samples.size() - 4 + c] - code) <= 3;
}

bool allNear(const std::vector<int16_t>& values, int code, int tolerance)
{
    return !values.empty() && std::all_of(values.begin(), values.end(), [&](int16_t x) {
        return std::abs(static_cast<int>(x) - code) <= tolerance;
    });
}

std::size_t countOf(const Received& r, uint16_t type)
{
    return static_cast<std::size_t>(std::count_if(r.others.begin(), r.others.end(),
        [&](const RxOutput_t& o) { return o.msgTypeId == type; }));
}

using TavuOpalKellyStream = OpalKellyFixture;

TEST_F(TavuOpalKellyStream, ConnectStreamAndDisconnect)
{
    const Clock::time_point t0 = clock->now();
    ASSERT_EQ(connect(), Success);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->resetSequenceRuns, 1);
    EXPECT_EQ(device->linkStatus(), Success);

    // The default configuration's whole image, then the reset pulse (two
    // messages), each followed by the bit-0 pulse that applies it.
    // The wait covers the pulses too: the device writes, then pulses in a
    // second call, and a slow device thread may sit between the two.
    ASSERT_TRUE(driveUntil([&] {
        return module->registerWrites().size() >= 3 && module->triggerPulses().size() >= 3;
    }));
    std::vector<SimulatedOpalKellyModule::RegisterWrite> writes = module->registerWrites();
    ASSERT_EQ(writes.size(), 3u);
    std::vector<uint16_t> firstImage(32, 0);
    firstImage[0] = 2 << 3; // 25 kHz
    EXPECT_EQ(entriesOf(writes[0]), packed(firstImage, 0));
    EXPECT_EQ(
        entriesOf(writes[1]), (std::vector<std::pair<uint32_t, uint32_t>>{{0, (2u << 3) | 1u}}));
    EXPECT_EQ(entriesOf(writes[2]), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 2u << 3}}));
    EXPECT_EQ(pulseBits(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(module->registerImage(), device->image());
    EXPECT_EQ(module->appliedImage(), device->image());
    EXPECT_DOUBLE_EQ(module->samplingRateHz(), 25000.0);

    // Reading starts only a second after the threads (which start 110 ms
    // into connect), although messages went out before.
    EXPECT_EQ(module->deliveredBytes(), 0u);
    EXPECT_EQ(device->parsingState(), 1);
    ASSERT_TRUE(driveUntil([&] { return device->parsingState() == 2; }));
    EXPECT_GE(clock->now() - t0, 1110ms);
    EXPECT_LT(writes[0].time - t0, 1s);

    // The stream reaches the consumer; the voltages read the holding
    // voltages written to the board.
    Received r = receive(3000);
    EXPECT_TRUE(r.errors.empty());
    ASSERT_GE(r.samples.size(), 3000u * 4);
    EXPECT_TRUE(allNear(voltages(r, 0, 1000), 0, 3));

    // The board streams from the moment its design is loaded, so the
    // change shows once the backlog before it has been read.
    device->encodeHoldingVoltage(0, 100.0);
    device->encodeHoldingVoltage(1, -50.0);
    device->apply();
    r = receiveUntil([](const Received& got) { return lastVoltageNear(got, 0, 800); });
    EXPECT_TRUE(r.errors.empty());
    ASSERT_TRUE(lastVoltageNear(r, 0, 800));
    r = receive(1000);
    EXPECT_TRUE(allNear(voltages(r, 0, 1000), 800, 3));
    EXPECT_TRUE(allNear(voltages(r, 1, 1000), -400, 3));
    EXPECT_EQ(module->appliedImage(), device->image());

    disconnect();
    EXPECT_FALSE(module->isOpen());
}

// Every call on the module's handle comes from the communication thread:
// disconnecting does not close the module under a pipe read that waits for
// data, it waits for the read, which ends at the library's read time-out,
// and leaves the module open until the device is deleted.
TEST_F(TavuOpalKellyStream, DisconnectWaitsForTheReadInProgressWithoutTouchingTheModule)
{
    connectSettled();
    ASSERT_TRUE(driveUntil([&] { return device->parsingState() == 2; }));
    // A rate index beyond the table stops the stream: the next read waits.
    device->queueWords(0, {0x78, 0}, TxMsgTypeCommand);
    ASSERT_TRUE(driveUntil([&] { return module->samplingRateHz() == 0.0; }));
    driveFor(200ms);

    const Clock::time_point start = clock->now();
    auto done = std::async(std::launch::async, [&] { return device->disconnect(); });
    EXPECT_EQ(done.wait_for(100ms), std::future_status::timeout) << "the read still waits";
    EXPECT_TRUE(module->isOpen());
    clock->runDriven([&] { done.wait(); });
    EXPECT_EQ(done.get(), Success);
    EXPECT_LE(clock->now() - start, SimulatedOpalKellyModule::DefaultReadTimeout);
    EXPECT_EQ(device->parsingState(), 0);
    EXPECT_TRUE(module->isOpen());
    delete device;
    device = nullptr;
    EXPECT_FALSE(module->isOpen()) << "released with the handle";
}

// A message of words 4-9 goes out as three registers, addresses 2-4, each
// with the odd word in the high half; a window that starts on an odd word
// is widened to whole registers.
TEST_F(TavuOpalKellyStream, RegisterPacking)
{
    connectSettled();
    module->clearLogs();

    device->queueWords(4, {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666}, TxMsgTypeCommand);
    ASSERT_TRUE(driveUntil([&] { return module->registerWrites().size() == 1; }));
    EXPECT_EQ(entriesOf(module->registerWrites()[0]),
        (std::vector<std::pair<uint32_t, uint32_t>>{
            {2, 0x22221111u}, {3, 0x44443333u}, {4, 0x66665555u}}));

    device->queueWords(11, {0xABCD, 0x1234}, TxMsgTypeCommand);
    ASSERT_TRUE(driveUntil([&] {
        return module->registerWrites().size() == 2 && module->triggerPulses().size() == 2;
    }));
    EXPECT_EQ(entriesOf(module->registerWrites()[1]),
        (std::vector<std::pair<uint32_t, uint32_t>>{{5, 0xABCD0000u}, {6, 0x00001234u}}));
    EXPECT_EQ(module->registerImage(), device->image());
    EXPECT_EQ(module->appliedImage(), device->image());
}

// The trigger pulses after the register writes of each message type.
TEST_F(TavuOpalKellyStream, TriggerPulsesByMessageType)
{
    connectSettled();

    struct Case {
        int type;
        std::vector<int> bits;
    };
    const std::vector<Case> cases = {
        {TxMsgTypeCommand, {0}},
        {TxMsgTypeProtocol, {0, 1}},
        {TxMsgTypeStateArray, {0, 3}},
        {TxMsgTypeZap, {4}},
        {7, {}},
    };
    uint16_t value = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        module->clearLogs();
        clock->clearSleepLog();
        const std::vector<uint16_t> appliedBefore = module->appliedImage();
        device->queueWords(20, {value, value}, c.type);
        ++value;
        ASSERT_TRUE(driveUntil([&] {
            return module->registerWrites().size() == 1
                && module->triggerPulses().size() == c.bits.size();
        }));
        driveFor(20ms);
        EXPECT_EQ(pulseBits(), c.bits);
        const auto pulses = module->triggerPulses();
        if (c.bits.size() == 2) {
            // 5 ms between the two pulses.
            EXPECT_GE(pulses[1].time - pulses[0].time, 5ms);
            const auto log = clock->sleepLog();
            EXPECT_NE(std::find(log.begin(), log.end(), Clock::duration(5ms)), log.end());
        }
        // Only a bit-0 pulse applies the written words.
        const bool applied = !c.bits.empty() && c.bits[0] == 0;
        EXPECT_EQ(module->appliedImage() == device->image(), applied);
        if (!applied) {
            EXPECT_EQ(module->appliedImage(), appliedBefore);
        }
    }
}

// A protocol message waits 5 ms of the clock between its two pulses. A
// command queued meanwhile from another thread is queued at once, without
// waiting for the pause (the clock stands still here), and goes out after
// the pause: a command never waits for the board's writes.
TEST_F(TavuOpalKellyStream, ACommandIsQueuedWhileAProtocolsTriggerPauseRuns)
{
    connectSettled();
    module->clearLogs();

    device->queueWords(20, {1, 1}, TxMsgTypeProtocol);
    // The first pulse is on the board: the communication thread is in the
    // pause (or about to be), and the clock does not move.
    ASSERT_TRUE(tavu_test::eventually([&] { return module->triggerPulses().size() == 1; }));
    std::atomic<bool> queued{false};
    std::thread command([&] {
        device->queueWords(22, {2, 2}, TxMsgTypeCommand);
        queued = true;
    });
    EXPECT_TRUE(tavu_test::eventually([&] { return queued.load(); }));
    EXPECT_EQ(pulseBits(), (std::vector<int>{0}));

    // With the clock moving, the pause ends and the command follows.
    EXPECT_TRUE(driveUntil([&] { return module->triggerPulses().size() == 3; }));
    command.join();
    EXPECT_EQ(pulseBits(), (std::vector<int>{0, 1, 0}));
    ASSERT_EQ(module->registerWrites().size(), std::size_t(2));
    EXPECT_EQ(entriesOf(module->registerWrites()[1]),
        (std::vector<std::pair<uint32_t, uint32_t>>{{11, 0x00020002u}}));
}

// ---- refused register writes ------------------------------------------------------

TEST_F(TavuOpalKellyStream, RefusedWritesAreRetried)
{
    connectSettled();
    module->clearLogs();

    module->failRegisterWrites(9);
    device->queueWords(20, {0x1234, 0x5678}, TxMsgTypeCommand);
    ASSERT_TRUE(driveUntil([&] { return module->registerWrites().size() == 1; }));
    driveFor(10ms);
    // The tenth try went through; its trigger follows once.
    EXPECT_EQ(pulseBits(), (std::vector<int>{0}));
    EXPECT_EQ(module->appliedImage(), device->image());
    EXPECT_EQ(device->linkStatus(), Success);
}

// A message refused ten times is dropped; from then on the device answers
// that a message failed, until the whole image is on the board again.
TEST_F(TavuOpalKellyStream, DroppedMessageIsReportedUntilTheImageIsWrittenAgain)
{
    connectSettled();
    ASSERT_TRUE(driveUntil([&] { return device->parsingState() == 2; }));
    module->clearLogs();

    module->failRegisterWrites(10);
    device->queueWords(20, {0x1234, 0x5678}, TxMsgTypeCommand);
    ASSERT_TRUE(driveUntil([&] { return device->linkStatus() == ErrorSendMessageFailed; }));
    EXPECT_TRUE(module->registerWrites().empty());
    EXPECT_TRUE(module->triggerPulses().empty());
    EXPECT_NE(module->registerImage(), device->image());

    // Later commands answer it; the stream goes on.
    EXPECT_EQ(device->resetFw(false, true), ErrorSendMessageFailed);
    const Received r = receive(1000);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_GE(r.samples.size(), 1000u * 4);

    // Sending the whole image mends the board.
    device->sendCommands();
    ASSERT_TRUE(driveUntil([&] { return device->linkStatus() == Success; }));
    EXPECT_EQ(module->registerImage(), device->image());
    EXPECT_EQ(module->appliedImage(), device->image());
    EXPECT_EQ(device->resetFw(false, true), Success);
}

// ---- the stream ---------------------------------------------------------------------

// Failed reads pause and reading goes on; the module is not reopened.
TEST_F(TavuOpalKellyStream, FailedReadsPauseAndReadingGoesOn)
{
    connectSettled();
    device->setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataLoss, true);
    ASSERT_TRUE(driveUntil([&] { return device->parsingState() == 2; }));
    Received r = receive(500);
    module->clearLogs();

    module->failReads(3, FrontPanelTimeout);
    // Three failures, each followed by a pause of 100 ms: meanwhile at most
    // the read under way when the faults were set delivers.
    const uint64_t delivered = module->deliveredBytes();
    driveFor(250ms);
    EXPECT_LE(module->deliveredBytes() - delivered,
        static_cast<uint64_t>(TavuOpalKellyDevice::BlockSize));
    ASSERT_TRUE(driveUntil(
        [&] { return module->deliveredBytes() > delivered + TavuOpalKellyDevice::BlockSize; }));

    r = receive(2000);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_GE(r.samples.size(), 2000u * 4);
    EXPECT_TRUE(module->registerWrites().empty());
    EXPECT_EQ(device->linkStatus(), Success);
}

// Short reads leave the write position between blocks; no byte is lost.
TEST_F(TavuOpalKellyStream, ShortReadsLoseNothing)
{
    connectSettled();
    device->setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataLoss, true);
    ASSERT_TRUE(driveUntil([&] { return device->parsingState() == 2; }));
    receive(500);

    module->shortenReads(3, 5001);
    const Received r = receive(20000);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_GE(r.samples.size(), 20000u * 4);
    EXPECT_EQ(countOf(r, MsgTypeIdAcquisitionDataLoss), 0u);
}

// Bytes dropped from or corrupted in the stream: the parser resynchronises
// and reports the loss once.
TEST_F(TavuOpalKellyStream, DamagedStreamIsReportedOnceAndResynchronised)
{
    for (const bool drop : {true, false}) {
        SCOPED_TRACE(drop ? "dropped bytes" : "corrupted bytes");
        if (device != nullptr) {
            disconnect();
        }
        connectSettled();
        device->setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataLoss, true);
        ASSERT_TRUE(driveUntil([&] { return device->parsingState() == 2; }));
        receive(500);

        // Three bytes from the sync word of a data frame some 2000 frames
        // ahead: the frame before it loses its trailing sync word.
        const uint64_t at = module->producedBytes() + 2000 * FrameBytes;
        if (drop) {
            module->dropStreamBytes(at, 3);
        } else {
            module->corruptStreamBytes(at, 3);
        }
        const Received r = receiveUntil(
            [](const Received& got) { return countOf(got, MsgTypeIdAcquisitionDataLoss) > 0; });
        EXPECT_TRUE(r.errors.empty());
        ASSERT_EQ(countOf(r, MsgTypeIdAcquisitionDataLoss), 1u);
        const auto loss = std::find_if(r.others.begin(), r.others.end(),
            [](const RxOutput_t& o) { return o.msgTypeId == MsgTypeIdAcquisitionDataLoss; });
        const std::vector<int16_t>& words
            = r.otherData[static_cast<std::size_t>(loss - r.others.begin())];
        ASSERT_EQ(words.size(), 2u);
        const int32_t lost
            = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(words[1])) << 16)
                | static_cast<uint16_t>(words[0]));
        EXPECT_GT(lost, 0);
        EXPECT_LE(lost, 3 * static_cast<int32_t>(FrameBytes));
        // The stream goes on without another loss.
        const Received after = receive(20000);
        EXPECT_GE(after.samples.size(), 20000u * 4);
        EXPECT_EQ(countOf(after, MsgTypeIdAcquisitionDataLoss), 0u);
    }
}

// Frames of other kinds between the data frames reach the consumer as
// their messages; auxiliary frames only once enabled.
TEST_F(TavuOpalKellyStream, InjectedFramesBecomeMessages)
{
    connectSettled();
    ASSERT_TRUE(driveUntil([&] { return device->parsingState() == 2; }));
    receive(500);

    module->injectFrame(SimulatedFrameKind::Header, {1, 2, 3, 4});
    module->injectFrame(SimulatedFrameKind::Auxiliary, {7});
    module->injectFrame(SimulatedFrameKind::Tail, {9});
    Received r = receiveUntil(
        [](const Received& got) { return countOf(got, MsgTypeIdAcquisitionTail) > 0; });
    ASSERT_EQ(countOf(r, MsgTypeIdAcquisitionHeader), 1u);
    ASSERT_EQ(countOf(r, MsgTypeIdAcquisitionTail), 1u);
    EXPECT_EQ(countOf(r, MsgTypeIdAuxiliary), 0u);
    const RxOutput_t& header = r.others[0];
    EXPECT_EQ(header.msgTypeId, MsgTypeIdAcquisitionHeader);
    EXPECT_EQ(std::vector<uint16_t>(header.headerWords, header.headerWords + 4),
        (std::vector<uint16_t>{1, 2, 3, 4}));
    EXPECT_EQ(r.others.back().headerWords[0], 9u);

    device->setRxMessageTypeEnabled(MsgTypeIdAuxiliary, true);
    module->injectFrame(SimulatedFrameKind::Auxiliary, {7});
    r = receiveUntil([](const Received& got) { return countOf(got, MsgTypeIdAuxiliary) > 0; });
    ASSERT_EQ(countOf(r, MsgTypeIdAuxiliary), 1u);
}

// ---- a lost module ----------------------------------------------------------------------

// A module that stops answering (-1) or is pulled out (-2) during a read is
// closed and reopened; while that fails the device answers that the
// connection failed, and once the module is back it gets its design and the
// whole register image again and the stream goes on.
TEST_F(TavuOpalKellyStream, LostModuleIsReopenedOnceItIsBack)
{
    for (const int code : {FrontPanelDeviceGone, FrontPanelCommunicationFailed}) {
        SCOPED_TRACE(code);
        if (device != nullptr) {
            disconnect();
        }
        connectSettled();
        ASSERT_TRUE(driveUntil([&] { return device->parsingState() == 2; }));
        receive(500);

        const uint64_t configured = module->configurations();
        module->loseModule(code);
        ASSERT_TRUE(
            driveUntil([&] { return device->linkStatus() == ErrorDeviceConnectionFailed; }));
        // Once the queue is drained the consumer learns it too, and commands
        // answer it.
        const Received r = receiveUntil([](const Received& got) { return !got.errors.empty(); });
        ASSERT_FALSE(r.errors.empty());
        EXPECT_EQ(r.errors[0], ErrorDeviceConnectionFailed);
        EXPECT_EQ(device->resetFw(false, true), ErrorDeviceConnectionFailed);
        // Retries keep failing while the module is away. The module is
        // tried again after every failed read, not once only: a module that
        // came back after a single attempt would stay closed, every read
        // answering that it is not open, and the stream would be lost for
        // good without a word.
        driveFor(3s);
        EXPECT_EQ(device->linkStatus(), ErrorDeviceConnectionFailed);

        module->clearLogs();
        module->returnModule();
        ASSERT_TRUE(driveUntil([&] { return device->linkStatus() == Success; }));
        ASSERT_TRUE(driveUntil([&] { return module->appliedImage() == device->image(); }));
        // The module kept its design: the bitstream is not reloaded.
        EXPECT_EQ(module->configurations(), configured);
        // The whole image, words 0 to 31, as one message.
        const auto writes = module->registerWrites();
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(entriesOf(writes[0]), packed(device->image(), 0));
        EXPECT_EQ(module->registerImage(), device->image());

        const Received after = receive(3000);
        EXPECT_TRUE(after.errors.empty());
        EXPECT_GE(after.samples.size(), 3000u * 4);
    }
}

// Whatever the module held when it was lost is gone: once it is back, a
// data-loss report comes before the first frame of the new stream, even
// when the last read ended exactly between two frames, so that the reader
// knows the rows do not follow on.
TEST_F(TavuOpalKellyStream, ALostModuleLeavesADataLossReportBeforeTheNewStream)
{
    connectSettled();
    device->setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataLoss, true);
    ASSERT_TRUE(driveUntil([&] { return device->parsingState() == 2; }));
    receive(500);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        module->loseModule(round % 2 == 0 ? FrontPanelCommunicationFailed : FrontPanelDeviceGone);
        ASSERT_TRUE(
            driveUntil([&] { return device->linkStatus() == ErrorDeviceConnectionFailed; }));
        module->returnModule();
        // Messages are taken while the link comes back, so that the queue
        // never holds the report behind a long run of new frames.
        const Received r = receiveUntil(
            [](const Received& got) { return countOf(got, MsgTypeIdAcquisitionDataLoss) > 0; });
        ASSERT_EQ(countOf(r, MsgTypeIdAcquisitionDataLoss), 1u);
        ASSERT_TRUE(driveUntil([&] { return device->linkStatus() == Success; }));
        const uint64_t overflowBefore = module->overflowBytes();
        const Received after = receive(2000);
        EXPECT_GE(after.samples.size(), 2000u * 4);
        // On a loaded machine the board's buffer may overflow while the rows
        // are taken, and that loss is reported as it should be; otherwise
        // the lost module's report stays the only one.
        if (module->overflowBytes() == overflowBefore) {
            EXPECT_EQ(countOf(after, MsgTypeIdAcquisitionDataLoss), 0u);
        }
    }
}

// A module plugged in again comes without its design and with a clear
// register image: it is configured before the image is resent (reopened
// without its design it would never stream again, and the image would go
// nowhere), and the image carries the commands given while it was away.
TEST_F(TavuOpalKellyStream, ReplacedModuleIsConfiguredBeforeTheImageIsResent)
{
    connectSettled();
    ASSERT_TRUE(driveUntil([&] { return device->parsingState() == 2; }));
    receive(500);

    SimulatedDeviceRegistry::global().detach(BoardSerial);
    ASSERT_TRUE(driveUntil([&] { return device->linkStatus() == ErrorDeviceConnectionFailed; }));
    // A command while the module is away cannot be written.
    device->encodeHoldingVoltage(0, 25.0);
    device->apply();
    driveFor(2s);
    EXPECT_EQ(device->linkStatus(), ErrorDeviceConnectionFailed);

    auto fresh = std::make_shared<SimulatedOpalKellyModule>(BoardSerial, testOpalKellyBoard());
    ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(fresh));
    module = fresh;
    ASSERT_TRUE(driveUntil([&] { return device->linkStatus() == Success; }));
    ASSERT_TRUE(driveUntil([&] { return module->appliedImage() == device->image(); }));
    EXPECT_EQ(module->loadedDesign(), "TestOpalKelly.bit");
    EXPECT_EQ(module->registerImage(), device->image());
    EXPECT_EQ(device->image()[16], 200u);

    Received r = receiveUntil([](const Received& got) { return lastVoltageNear(got, 0, 200); });
    EXPECT_TRUE(r.errors.empty());
    ASSERT_TRUE(lastVoltageNear(r, 0, 200));
    r = receive(1000);
    EXPECT_TRUE(allNear(voltages(r, 0, 1000), 200, 3));
}

} // namespace
