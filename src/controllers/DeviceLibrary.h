#ifndef TAVU_CONTROLLERS_DEVICELIBRARY_H
#define TAVU_CONTROLLERS_DEVICELIBRARY_H

#include "devicelib/core/ErrorCodes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MessageDispatcher;

// The device library's static entry points as the application reaches them:
// detection, connection, identification and firmware upgrade. The detector,
// the connector, the device-info dialog and the upgrade controller call the
// library only through current(), so a test installs a fake list of devices
// or a fake connection in one place.
//
// The calls come from several threads (the detector's, the connector's, the
// upgrade thread and the GUI thread); an implementation must allow that, as
// the library's own entry points do.
class DeviceLibrary {
public:
    virtual ~DeviceLibrary() = default;

    virtual ErrorCodes_t detectDevices(std::vector<std::string>& deviceIds) = 0;
    virtual ErrorCodes_t connectDevice(
        const std::string& deviceId, MessageDispatcher*& device, const std::string& fwPath)
        = 0;
    virtual ErrorCodes_t getDeviceInfo(const std::string& deviceId, int32_t& deviceVersion,
        int32_t& deviceSubversion, int32_t& fwVersion)
        = 0;
    virtual ErrorCodes_t isDeviceUpgradable(const std::string& deviceId) = 0;
    virtual ErrorCodes_t upgradeDevice(const std::string& deviceId) = 0;

    // The library in use: the one installed last, or the device library's
    // own entry points when none is installed.
    static std::shared_ptr<DeviceLibrary> current();

    // Installs a library and answers the one it replaces (null for the
    // built-in one). Installing null goes back to the built-in one. Meant to
    // be called before the threads that use the library start.
    static std::shared_ptr<DeviceLibrary> install(std::shared_ptr<DeviceLibrary> library);
};

// The built-in library: the static entry points of MessageDispatcher.
class DispatcherDeviceLibrary : public DeviceLibrary {
public:
    ErrorCodes_t detectDevices(std::vector<std::string>& deviceIds) override;
    ErrorCodes_t connectDevice(const std::string& deviceId, MessageDispatcher*& device,
        const std::string& fwPath) override;
    ErrorCodes_t getDeviceInfo(const std::string& deviceId, int32_t& deviceVersion,
        int32_t& deviceSubversion, int32_t& fwVersion) override;
    ErrorCodes_t isDeviceUpgradable(const std::string& deviceId) override;
    ErrorCodes_t upgradeDevice(const std::string& deviceId) override;
};

// Installs a library for the length of a scope and puts the previous one
// back at its end.
class ScopedDeviceLibrary {
public:
    explicit ScopedDeviceLibrary(std::shared_ptr<DeviceLibrary> library)
        : previous_(DeviceLibrary::install(std::move(library)))
    { }
    ~ScopedDeviceLibrary() { DeviceLibrary::install(previous_); }

    ScopedDeviceLibrary(const ScopedDeviceLibrary&) = delete;
    ScopedDeviceLibrary& operator=(const ScopedDeviceLibrary&) = delete;

private:
    std::shared_ptr<DeviceLibrary> previous_;
};

#endif
