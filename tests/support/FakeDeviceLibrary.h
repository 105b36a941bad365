#ifndef TAVU_TESTS_SUPPORT_FAKEDEVICELIBRARY_H
#define TAVU_TESTS_SUPPORT_FAKEDEVICELIBRARY_H

// A device library for application tests: a list of attached devices set by
// the test, connections that build a FakeDevice (or fail with a chosen code),
// identification data and upgrades with chosen answers. Connection and
// upgrade can be held at a gate, so a test sees them while they run.

#include "controllers/DeviceLibrary.h"
#include "devicelib/core/MessageDispatcher.h"

#include <atomic>
#include <condition_variable>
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
    std::atomic<bool> destroyed{false};
};

// A connected amplifier with no behaviour of its own.
class FakeDevice : public MessageDispatcher {
public:
    FakeDevice(std::string id, std::shared_ptr<FakeDeviceLog> log)
        : MessageDispatcher(std::move(id)), log_(std::move(log)) {}
    ~FakeDevice() override { log_->destroyed = true; }

    ErrorCodes_t connect(std::string fwPath) override
    {
        std::lock_guard<std::mutex> lock(log_->mutex);
        log_->fwPath = fwPath;
        return Success;
    }
    void deinitialize() override {}
    ErrorCodes_t disconnect() override
    {
        ++log_->disconnects;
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
    ErrorCodes_t openConnection(std::string) override { return Success; }
    ErrorCodes_t allocateBuffers() override { return Success; }
    void startWorkerThreads() override {}
    ErrorCodes_t runResetSequence() override { return Success; }
    ErrorCodes_t closeConnection() override { return Success; }
    void freeBuffers() override {}
    void joinWorkerThreads() override {}

private:
    std::shared_ptr<FakeDeviceLog> log_;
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
    ErrorCodes_t connectDevice(const std::string& deviceId, MessageDispatcher*& device,
                               const std::string& fwPath) override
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
        auto* fake = new FakeDevice(deviceId, lastLog_);
        fake->connect(fwPath);
        device = fake;
        return Success;
    }

    // Identification.
    ErrorCodes_t infoResult = Success;
    int32_t version = 0;
    int32_t subversion = 0;
    int32_t fwVersion = 0;
    ErrorCodes_t getDeviceInfo(const std::string&, int32_t& deviceVersion, int32_t& deviceSubversion,
                               int32_t& firmwareVersion) override
    {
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
};

} // namespace tavu_test

#endif
