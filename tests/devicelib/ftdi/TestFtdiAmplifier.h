#ifndef TAVU_TESTS_DEVICELIB_FTDI_TESTFTDIAMPLIFIER_H
#define TAVU_TESTS_DEVICELIB_FTDI_TESTFTDIAMPLIFIER_H

// The simulated amplifier that imitates the test model of TestFtdiModel.h,
// written from the model's description there, and a fixture that attaches
// it behind a simulated chip and brings the model's link up on the manual
// clock.

#include "devicelib/core/Clock.h"
#include "devicelib/ftdi/TestFtdiModel.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedFtdiAmplifier.h"
#include "devicelib/platform/simulated/SimulatedFtdiChip.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

namespace tavu_test {

inline sim::SimulatedFtdiAmplifierModel testFtdiAmplifier()
{
    sim::SimulatedFtdiAmplifierModel m;
    m.name = "TestFtdi";
    m.dataChannel = 'B';
    m.channels = 2;
    m.maxHostPayloadWords = 26;
    m.maxDataPayloadWords = 122;
    m.samplingRatesHz = {1250.0, 5000.0, 20000.0};
    m.registerStride = 8;
    m.holdingVoltageRegister = 2;
    m.holdingMillivoltsPerCode = 1.0;
    m.currentOffsetRegister = 6;
    m.currentOffsetPicoampsPerCode = 2000.0 / 32767.0;
    m.voltageMillivoltsPerCode = 0.0625;
    m.currentPicoampsPerCode = 1.0;
    m.protocolMillivoltsPerCode = 1.0;
    m.protocolMillisecondsPerCode = 0.1;
    m.protocolHertzPerCode = 0.1;
    m.protocolSineOffered = true;
    // Offsets are reported only when a test asks for them.
    m.offsetZeroCode = 512.0;
    m.offsetMillivoltsPerCode = 0.09765625;
    m.offsetReportPeriodMs = 0;
    return m;
}

class FtdiLinkFixture : public ::testing::Test {
protected:
    static constexpr const char* Serial = "FTTEST01";

    void SetUp() override
    {
        sim::SimulatedDeviceRegistry::global().clear();
        chip = std::make_shared<sim::SimulatedFtdiChip>(Serial, DeviceIdentity_t{7, 1, 133});
        amplifier = std::make_shared<sim::SimulatedFtdiAmplifier>(testFtdiAmplifier(), 7);
        chip->connectAmplifier(amplifier);
        ASSERT_TRUE(sim::SimulatedDeviceRegistry::global().attach(chip));
        device = std::make_unique<TestFtdiModel>(Serial);
    }

    void TearDown() override
    {
        if (device) {
            clock->runDriven([&] { device->disconnect(); });
            device.reset();
        }
        sim::SimulatedDeviceRegistry::global().clear();
    }

    // Threads that wait on the clock whenever they have nothing to do: the
    // transmit loop, the receive loop while it runs and the procedure worker
    // until a stop is requested.
    std::size_t idleDeviceThreads() const
    {
        return 1 + (device->receiveLoopState() == 2 ? 1 : 0) + (device->stopConnectionFlag ? 0 : 1);
    }

    // Brings the link up and waits (in real time) until the receive loop runs: until
    // then idleDeviceThreads() does not count it, and the clock could be
    // moved past an acknowledgement window while the answer waits unread.
    ErrorCodes_t connect()
    {
        const ErrorCodes_t result = device->connectLink("");
        if (result == Success && device->threadsStarted) {
            EXPECT_TRUE(eventually([&] { return device->receiveLoopState() == 2; }));
        }
        return result;
    }

    // Runs work while moving the clock whenever the device threads and
    // `waiters` more threads wait on it, no message waits to be written and
    // no acknowledgement waits to be taken: a thread slow to wake must not
    // see the clock run ahead of it. Answers the clock time it took.
    Clock::duration drive(const std::function<void()>& work, std::size_t waiters = 1)
    {
        return clock->runDriven(work, [&] {
            const bool threadAboutToRun = device->stackedMessages() > 0
                || (device->waitingAcksNum() > 0 && device->ackFlag());
            return threadAboutToRun ? std::numeric_limits<std::size_t>::max()
                                    : idleDeviceThreads() + waiters;
        });
    }

    // Moves the clock until condition holds (at most RealTimeLimit of real time).
    bool driveUntil(const std::function<bool()>& condition)
    {
        bool met = false;
        drive(
            [&] {
                const auto deadline = std::chrono::steady_clock::now() + tavu_test::RealTimeLimit;
                while (!(met = condition()) && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            },
            0);
        return met;
    }

    // Sends one command on the clock; elapsed gets the clock time it took.
    ErrorCodes_t send(
        uint16_t opcode, const std::vector<uint16_t>& payload, Clock::duration* elapsed = nullptr)
    {
        ErrorCodes_t result = ErrorUnknown;
        const Clock::duration took = drive([&] {
            result = device->sendCommand(opcode, payload, static_cast<uint16_t>(payload.size()));
        });
        if (elapsed != nullptr) {
            *elapsed = took;
        }
        return result;
    }

    ScopedManualClock clock;
    std::shared_ptr<sim::SimulatedFtdiChip> chip;
    std::shared_ptr<sim::SimulatedFtdiAmplifier> amplifier;
    std::unique_ptr<TestFtdiModel> device;
};

} // namespace tavu_test

#endif
