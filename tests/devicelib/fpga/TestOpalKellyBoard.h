#ifndef TAVU_TESTS_DEVICELIB_FPGA_TESTOPALKELLYBOARD_H
#define TAVU_TESTS_DEVICELIB_FPGA_TESTOPALKELLYBOARD_H

// The simulated board that imitates TestOpalKellyModel, described from the
// model's documentation (TestOpalKellyModel.h) rather than from the class,
// and a fixture that attaches it and connects the model through the Opal
// Kelly factory on the manual clock.

#include "devicelib/ModelCatalogue.h"
#include "devicelib/core/Clock.h"
#include "devicelib/core/DeviceTypes.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/fpga/TestOpalKellyModel.h"
#include "devicelib/platform/simulated/SimulatedBitstream.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedFpgaBoardModel.h"
#include "devicelib/platform/simulated/SimulatedOpalKellyModule.h"
#include "support/Eventually.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tavu_test {

inline sim::SimulatedFpgaBoardModel testOpalKellyBoard()
{
    using sim::SimulatedFrameKind;
    sim::SimulatedFpgaBoardModel m;
    m.name = "TestOpalKelly";
    m.bitstreamFileName = "TestOpalKelly.bit";
    m.voltageChannels = 2;
    m.currentChannels = 2;
    m.syncWord = 0x5AA5;
    m.syncBytes = 2;
    m.samplesPerFrame = 1;
    m.kind(SimulatedFrameKind::Data) = {0, 4};
    m.kind(SimulatedFrameKind::Header) = {4, 4};
    m.kind(SimulatedFrameKind::Tail) = {8, 1};
    m.kind(SimulatedFrameKind::Auxiliary) = {9, 1};
    m.registerWords = 32;
    m.samplingRateField = {0, 3, 4};
    m.samplingRatesHz = {1250.0, 5000.0, 25000.0, 100000.0};
    m.holdingVoltages.firstWord = 16;
    m.holdingVoltages.wordStep = 1;
    m.holdingVoltages.signedCode = true;
    m.holdingVoltages.millivoltsPerCode = 0.125;
    m.voltageReadoutMillivoltsPerCode = 0.125;
    return m;
}

// Runs work on a thread of its own and moves the clock to the next deadline
// whenever at least quorum threads wait on it and their number has held
// still for a moment. Once raiseQuorum() holds, the quorum becomes
// raisedQuorum: with the device threads and the worker in it, time moves
// only while every one of them waits, so a board never runs ahead of the
// reading however slowly the threads run.
inline void driveClock(ManualClock& clock, const std::function<void()>& work, std::size_t quorum,
    const std::function<bool()>& raiseQuorum, std::size_t raisedQuorum)
{
    clock.runDriven(work, [&] {
        if (raiseQuorum && raiseQuorum()) {
            quorum = raisedQuorum;
        }
        return quorum;
    });
}

// Moves the clock whenever quorum threads wait on it, until condition holds
// (at most RealTimeLimit of real time); answers whether it did.
inline bool driveClockUntil(
    ManualClock& clock, std::size_t quorum, const std::function<bool()>& condition)
{
    bool met = false;
    clock.runDriven(
        [&] {
            const auto deadline = std::chrono::steady_clock::now() + tavu_test::RealTimeLimit;
            while (!(met = condition()) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        },
        quorum);
    return met;
}

// What getNextMessage delivered.
struct Received {
    std::vector<int16_t> samples; // data messages, 4 values per sample
    std::vector<RxOutput_t> others;
    std::vector<std::vector<int16_t>> otherData;
    std::vector<ErrorCodes_t> errors; // results other than Success and no data
};

class OpalKellyFixture : public ::testing::Test {
protected:
    static constexpr const char* BoardSerial = "OKTEST0001";
    // The catalogue type the test serial stands for; the factory builds the
    // test model for it while the fixture runs.
    static constexpr DeviceTypes_t BoardType = TypeTestBoardZq3ab;

    void SetUp() override
    {
        sim::SimulatedDeviceRegistry::global().clear();
        module = std::make_shared<sim::SimulatedOpalKellyModule>(BoardSerial, testOpalKellyBoard());
        ASSERT_TRUE(sim::SimulatedDeviceRegistry::global().attach(module));
        ASSERT_TRUE(registerBoardSerial(BoardSerial, BoardType));
        ModelCatalogue::setModelCreator(BoardType, &TestOpalKellyModel::create);
        ASSERT_TRUE(
            sim::SimulatedBitstream::write(fw.file("TestOpalKelly.bit"), "TestOpalKelly.bit"));
        ASSERT_EQ(MessageDispatcher::allocateRxDataBuffer(data), Success);
    }

    void TearDown() override
    {
        if (device != nullptr) {
            disconnect();
        }
        MessageDispatcher::deallocateRxDataBuffer(data);
        ModelCatalogue::setModelCreator(BoardType, nullptr);
        unregisterBoardSerial(BoardSerial);
        sim::SimulatedDeviceRegistry::global().clear();
    }

    // Device threads that wait on the clock whenever they have nothing to
    // do: the communication loop, the parser and the procedure worker.
    static constexpr std::size_t DeviceThreads = 3;

    // driveClock with the device threads and the worker as the raised
    // quorum (a connect waits alone until it has started the threads).
    void drive(const std::function<void()>& work, std::size_t quorum,
        const std::function<bool()>& raiseQuorum = nullptr)
    {
        driveClock(clock.clock(), work, quorum, raiseQuorum, DeviceThreads + 1);
    }

    // Connects through the factory with the firmware folder, driving the
    // clock through the waits of the connect sequence.
    ErrorCodes_t connect(const std::string& fwPath)
    {
        ErrorCodes_t result = ErrorUnknown;
        const int starts = TestOpalKellyModel::threadStarts;
        drive([&] { result = TavuOpalKellyDevice::connectDevice(BoardSerial, dispatcher, fwPath); },
            1, [&] { return TestOpalKellyModel::threadStarts != starts; });
        device = dynamic_cast<TestOpalKellyModel*>(dispatcher);
        return result;
    }
    ErrorCodes_t connect() { return connect(fw.path()); }

    // Connects and waits until the messages of the connect sequence (the
    // whole image, the reset pulse) are on the board.
    void connectSettled()
    {
        ASSERT_EQ(connect(), Success);
        ASSERT_TRUE(driveUntil([&] { return module->registerWrites().size() >= 3; }));
    }

    void disconnect()
    {
        clock->runDriven([&] { EXPECT_EQ(device->disconnect(), Success); });
        delete device;
        device = nullptr;
        dispatcher = nullptr;
    }

    // Drives the clock until condition holds (at most RealTimeLimit of real time).
    bool driveUntil(const std::function<bool()>& condition)
    {
        return driveClockUntil(clock.clock(), DeviceThreads, condition);
    }

    // Drives the clock for d of device time.
    void driveFor(Clock::duration d)
    {
        const Clock::time_point end = clock->now() + d;
        driveUntil([&] { return clock->now() >= end; });
    }

    // Takes messages until `samples` data samples arrived, stop(r) holds,
    // or RealTimeLimit of real time passed.
    Received receive(
        std::size_t samples, const std::function<bool(const Received&)>& stop = nullptr)
    {
        Received r;
        drive(
            [&] {
                const auto deadline = std::chrono::steady_clock::now() + tavu_test::RealTimeLimit;
                while (r.samples.size() < samples * 4 && !(stop && stop(r))
                    && std::chrono::steady_clock::now() < deadline) {
                    RxOutput_t out;
                    const ErrorCodes_t result = device->getNextMessage(out, data);
                    if (result == ErrorNoDataAvailable) {
                        continue;
                    }
                    if (result != Success) {
                        r.errors.push_back(result);
                        continue;
                    }
                    if (out.msgTypeId == MsgTypeIdAcquisitionData) {
                        r.samples.insert(r.samples.end(), data, data + out.dataLen);
                    } else {
                        r.others.push_back(out);
                        r.otherData.emplace_back(data, data + out.dataLen);
                    }
                }
            },
            DeviceThreads + 1);
        return r;
    }

    // Takes messages until stop(r) holds (at most RealTimeLimit of real time).
    Received receiveUntil(const std::function<bool(const Received&)>& stop)
    {
        return receive(std::numeric_limits<std::size_t>::max() / 8, stop);
    }

    // The pulses the board saw, as bit numbers.
    std::vector<int> pulseBits() const
    {
        std::vector<int> bits;
        for (const auto& p : module->triggerPulses()) {
            bits.push_back(p.bit);
        }
        return bits;
    }

    ScopedManualClock clock;
    TempFolder fw;
    std::shared_ptr<sim::SimulatedOpalKellyModule> module;
    MessageDispatcher* dispatcher = nullptr;
    TestOpalKellyModel* device = nullptr;
    int16_t* data = nullptr;
};

} // namespace tavu_test

#endif
