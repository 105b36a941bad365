/*
 * Gives the program one replaceable way into the device library. Callers ask current for the
 * installed library or, when there is none, a built-in one that forwards to MessageDispatcher's
 * static functions; install swaps it. The mutex guards the shared pointer, not the calls made
 * through it, so a slow connection does not block current.
 */
#include "controllers/DeviceLibrary.h"

#include "devicelib/core/MessageDispatcher.h"

#include <mutex>

namespace {

std::mutex& libraryMutex()
{
    // A function-local static is built at first use, and C++ makes that initialization
    // thread-safe.
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<DeviceLibrary>& installedLibrary()
{
    static std::shared_ptr<DeviceLibrary> library;
    return library;
}

} // namespace

std::shared_ptr<DeviceLibrary> DeviceLibrary::current()
{
    std::lock_guard<std::mutex> lock(libraryMutex());
    std::shared_ptr<DeviceLibrary>& installed = installedLibrary();
    if (!installed) {
        static const std::shared_ptr<DeviceLibrary> builtIn
            = std::make_shared<DispatcherDeviceLibrary>();
        return builtIn;
    }
    // The caller gets its own shared pointer, so a library that install replaces in the middle of
    // a call lives on until that call is done.
    return installed;
}

std::shared_ptr<DeviceLibrary> DeviceLibrary::install(std::shared_ptr<DeviceLibrary> library)
{
    std::lock_guard<std::mutex> lock(libraryMutex());
    // The first install returns null; after install(A), install(nullptr) returns A and current
    // falls back to the built-in library. Handing the old pointer out also keeps its release
    // outside the lock.
    std::shared_ptr<DeviceLibrary> previous = std::move(installedLibrary());
    installedLibrary() = std::move(library);
    return previous;
}

ErrorCodes_t DispatcherDeviceLibrary::detectDevices(std::vector<std::string>& deviceIds)
{
    return MessageDispatcher::detectDevices(deviceIds);
}

ErrorCodes_t DispatcherDeviceLibrary::connectDevice(
    const std::string& deviceId, MessageDispatcher*& device, const std::string& fwPath)
{
    return MessageDispatcher::connectDevice(deviceId, device, fwPath);
}

ErrorCodes_t DispatcherDeviceLibrary::getDeviceInfo(const std::string& deviceId,
    int32_t& deviceVersion, int32_t& deviceSubversion, int32_t& fwVersion)
{
    return MessageDispatcher::getDeviceInfo(deviceId, deviceVersion, deviceSubversion, fwVersion);
}

ErrorCodes_t DispatcherDeviceLibrary::isDeviceUpgradable(const std::string& deviceId)
{
    return MessageDispatcher::isDeviceUpgradable(deviceId);
}

ErrorCodes_t DispatcherDeviceLibrary::upgradeDevice(const std::string& deviceId)
{
    return MessageDispatcher::upgradeDevice(deviceId);
}
