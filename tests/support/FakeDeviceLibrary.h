#ifndef TAVU_TESTS_SUPPORT_FAKEDEVICELIBRARY_H
#define TAVU_TESTS_SUPPORT_FAKEDEVICELIBRARY_H

// A device library for application tests: a list of attached devices set by
// the test, connections that build a FakeDevice (or fail with a chosen code),
// identification data and upgrades with chosen answers. Connection and
// upgrade can be held at a gate, so a test sees them while they run.

#include "controllers/DeviceLibrary.h"
#include "devicelib/core/Clock.h"
#include "devicelib/core/RxOutput.h"
#include "support/InertDevice.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tavu_test {

// Holds the threads that wait() until open() is called.
class Gate {
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        condition_.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        waiting_ = true;
        condition_.wait(lock, [this] { return open_; });
    }
    bool hasWaiter()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_;
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool open_ = false;
    bool waiting_ = false;
};

// What happened to one fake device; outlives the device.
struct FakeDeviceLog {
    std::mutex mutex;
    std::string fwPath;
    std::vector<std::pair<uint16_t, bool>> rxTypesSet;
    std::vector<std::pair<bool, bool>> resets;
    std::atomic<int> disconnects{0};
    // Calls of stopProtocol.
    std::atomic<int> protocolStops{0};
    std::atomic<bool> destroyed{false};
    // Sample rows handed out in data messages so far.
    std::atomic<uint64_t> rowsHandedOut{0};
    // Set by a test: while true the device's link is lost (getNextMessage
    // answers ErrorDeviceConnectionFailed) and the rows that fall due are
    // never handed out.
    std::atomic<bool> linkLost{false};
    // Calls answered while the link was lost: a test that moved the clock
    // waits for one more before it gives the link back.
    std::atomic<uint64_t> callsWhileLost{0};
    // Runs at the start of disconnect(), in the caller's thread.
    std::function<void()> onDisconnect;
};

// How the next connected fake device is set up.
struct FakeDeviceSetup {
    // Entries of FakeDevice::offeredSamplingRates() and of the clamping modalities.
    uint16_t samplingRateIdx = 0;
    uint32_t downsamplingRatio = 1;
    ClampingModality_t modality = VoltageClamp;
    // Data messages carry at most this many rows.
    uint32_t rowsPerMessage = 100;
    // Off: getNextMessage never has data.
    bool streaming = true;
    // On: hasStateArray answers Success (the connection gets a state-array
    // dock).
    bool stateArray = false;
    // The largest protocol the device runs; 0: it runs none (hasProtocols
    // answers ErrorFeatureNotImplemented).
    uint32_t protocolItems = 32;
};

// A connected amplifier of two voltage and two current channels on one board,
// with voltage-clamp and current-clamp ranges, three sampling rates and a
// downsampling ratio. From its connection on it streams acquisition-data
// messages (0x9402) paced on the device library's clock: rows become due at
// the sampling rate divided by the downsampling ratio, so a test on a
// ManualClock decides how many rows arrive. Row r carries sampleValue(r, c)
// on channel c (voltages first, then currents).
class FakeDevice : public InertDevice {
public:
    static constexpr uint16_t voltageChannels = 2;
    static constexpr uint16_t currentChannels = 2;

    FakeDevice(std::string id, std::shared_ptr<FakeDeviceLog> log,
        FakeDeviceSetup setup = FakeDeviceSetup())
        : InertDevice(std::move(id))
        , log_(std::move(log))
        , setup_(setup)
    {
        voltageChannelsNum = voltageChannels;
        currentChannelsNum = currentChannels;
        totalChannelsNum = voltageChannels + currentChannels;
        totalBoardsNum = 1;
        channelsPerBoard = currentChannels;
        createModels(totalBoardsNum, channelsPerBoard);

        clampingModalities.assign({VoltageClamp, ZeroCurrentClamp, CurrentClamp});
        selectedClampingModality = setup.modality;
        vcCurrentRanges.assign({RangedMeasurement_t(-200.0, 200.0, 0.0125, PrefixPico, "A")});
        vcVoltageRanges.assign({RangedMeasurement_t(-500.0, 500.0, 0.125, PrefixMilli, "V")});
        ccCurrentRanges.assign({RangedMeasurement_t(-2.0, 2.0, 0.0625, PrefixNano, "A")});
        ccVoltageRanges.assign({RangedMeasurement_t(-1000.0, 1000.0, 0.25, PrefixMilli, "V")});
        samplingRates.assign(offeredSamplingRates());
        samplingRates.select(setup.samplingRateIdx);
        selectedDownsamplingRatio = setup.downsamplingRatio;
        protocolMaxItemsNum = setup.protocolItems;
        voltageResolution = 0.125e-3;
        currentResolution = 0.0125e-12;
    }
    ~FakeDevice() override
    {
        destroyChannelData();
        log_->destroyed = true;
    }

    static std::vector<Measurement_t> offeredSamplingRates()
    {
        return {Measurement_t(1.25, PrefixKilo, "Hz"), Measurement_t(10.0, PrefixKilo, "Hz"),
            Measurement_t(100.0, PrefixKilo, "Hz")};
    }
    static int16_t sampleValue(uint64_t row, uint32_t channel)
    {
        return static_cast<int16_t>((row + 1000u * channel) % 30000u);
    }
    // Rows per second of device time that the stream delivers.
    double rowsPerSecond() const
    {
        return offeredSamplingRates()[setup_.samplingRateIdx].getNoPrefixValue()
            / std::max<uint32_t>(setup_.downsamplingRatio, 1);
    }

    ErrorCodes_t connect(std::string fwPath) override
    {
        {
            std::lock_guard<std::mutex> lock(log_->mutex);
            log_->fwPath = fwPath;
        }
        std::lock_guard<std::mutex> lock(streamMutex_);
        streamStart_ = deviceClock().now();
        return Success;
    }
    void deinitialize() override { }
    ErrorCodes_t disconnect() override
    {
        if (log_->onDisconnect) {
            log_->onDisconnect();
        }
        ++log_->disconnects;
        return Success;
    }
    ErrorCodes_t getNextMessage(RxOutput_t& rx, int16_t* data) override
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        if (!setup_.streaming) {
            return ErrorNoDataAvailable;
        }
        const double elapsed
            = std::chrono::duration<double>(deviceClock().now() - streamStart_).count();
        const auto due = static_cast<uint64_t>(elapsed * rowsPerSecond());
        if (log_->linkLost) {
            handedOut_ = std::max(handedOut_, due);
            ++log_->callsWhileLost;
            return ErrorDeviceConnectionFailed;
        }
        if (due <= handedOut_) {
            return ErrorNoDataAvailable;
        }
        const uint64_t rows = std::min<uint64_t>(due - handedOut_, setup_.rowsPerMessage);
        for (uint64_t r = 0; r < rows; ++r) {
            for (uint32_t c = 0; c < totalChannelsNum; ++c) {
                data[r * totalChannelsNum + c] = sampleValue(handedOut_ + r, c);
            }
        }
        rx.msgTypeId = 0x9402;
        rx.dataLen = static_cast<uint32_t>(rows * totalChannelsNum);
        handedOut_ += rows;
        log_->rowsHandedOut = handedOut_;
        return Success;
    }
    ErrorCodes_t setRxMessageTypeEnabled(uint16_t messageType, bool enabled) override
    {
        std::lock_guard<std::mutex> lock(log_->mutex);
        log_->rxTypesSet.emplace_back(messageType, enabled);
        return Success;
    }
    ErrorCodes_t resetHw(bool reset, bool apply) override
    {
        std::lock_guard<std::mutex> lock(log_->mutex);
        log_->resets.emplace_back(reset, apply);
        return Success;
    }
    ErrorCodes_t hasStateArray() override
    {
        return setup_.stateArray ? Success : ErrorFeatureNotImplemented;
    }
    ErrorCodes_t stopProtocol() override
    {
        ++log_->protocolStops;
        return Success;
    }

private:
    std::shared_ptr<FakeDeviceLog> log_;
    const FakeDeviceSetup setup_;
    std::mutex streamMutex_;
    Clock::time_point streamStart_{};
    uint64_t handedOut_ = 0;
};

class FakeDeviceLibrary : public DeviceLibrary {
public:
    // Detection.
    void setDevices(std::vector<std::string> ids, ErrorCodes_t result = Success)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        devices_ = std::move(ids);
        detectResult_ = result;
    }
    int detectCalls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return detectCalls_;
    }
    ErrorCodes_t detectDevices(std::vector<std::string>& deviceIds) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++detectCalls_;
        deviceIds.clear();
        if (detectResult_ == Success || detectResult_ == ErrorNoDeviceFound) {
            deviceIds = devices_;
        }
        return detectResult_;
    }

    // Connection.
    std::atomic<ErrorCodes_t> connectResult{Success};
    // Set before the connection is asked for.
    void setDeviceSetup(const FakeDeviceSetup& setup)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        setup_ = setup;
    }
    std::shared_ptr<Gate> connectGate;
    std::shared_ptr<FakeDeviceLog> lastDeviceLog()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastLog_;
    }
    std::string lastConnectId()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastConnectId_;
    }
    ErrorCodes_t connectDevice(
        const std::string& deviceId, MessageDispatcher*& device, const std::string& fwPath) override
    {
        device = nullptr;
        if (connectGate) {
            connectGate->wait();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        lastConnectId_ = deviceId;
        if (connectResult != Success) {
            return connectResult;
        }
        lastLog_ = std::make_shared<FakeDeviceLog>();
        auto* fake = new FakeDevice(deviceId, lastLog_, setup_);
        fake->connect(fwPath);
        device = fake;
        return Success;
    }

    // Identification.
    ErrorCodes_t infoResult = Success;
    int32_t version = 0;
    int32_t subversion = 0;
    int32_t fwVersion = 0;
    // The id of the latest information query (asked from the GUI thread).
    std::string lastInfoId;
    ErrorCodes_t getDeviceInfo(const std::string& deviceId, int32_t& deviceVersion,
        int32_t& deviceSubversion, int32_t& firmwareVersion) override
    {
        lastInfoId = deviceId;
        if (infoResult == Success) {
            deviceVersion = version;
            deviceSubversion = subversion;
            firmwareVersion = fwVersion;
        }
        return infoResult;
    }

    // Upgrade.
    std::atomic<ErrorCodes_t> upgradableResult{ErrorFwUpToDate};
    std::atomic<ErrorCodes_t> upgradeResult{Success};
    std::atomic<int> upgradableCalls{0};
    std::shared_ptr<Gate> upgradeGate;
    ErrorCodes_t isDeviceUpgradable(const std::string&) override
    {
        ++upgradableCalls;
        return upgradableResult;
    }
    ErrorCodes_t upgradeDevice(const std::string&) override
    {
        if (upgradeGate) {
            upgradeGate->wait();
        }
        return upgradeResult;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> devices_;
    ErrorCodes_t detectResult_ = ErrorNoDeviceFound;
    int detectCalls_ = 0;
    std::shared_ptr<FakeDeviceLog> lastLog_;
    std::string lastConnectId_;
    FakeDeviceSetup setup_;
};

} // namespace tavu_test

#endif
