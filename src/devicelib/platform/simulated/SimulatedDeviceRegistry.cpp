/*
 * Keeps the list of attached simulated devices behind one mutex. At first use the global registry
 * takes serials from the environment or the factory's defaults, has SimulatedDeviceFactory build
 * each device, sets its readiness and attaches it. Lookups hand out shared pointers or copied
 * serials, so callers work on them without the lock. The attach and detach callbacks run after the
 * lock is released, because the mutex is not recursive and a callback may call the registry again.
 */
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"

#include "devicelib/platform/simulated/SimulatedDeviceFactory.h"
#include "devicelib/platform/simulated/SimulatedFpgaBoard.h"
#include "devicelib/platform/simulated/SimulatedFtdiChip.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace sim {

SimulatedDeviceRegistry& SimulatedDeviceRegistry::global()
{
    // The language runs this initialiser once, and other threads calling global wait until it
    // ends. Code reached from it, such as onAttached, must therefore not call global itself.
    static SimulatedDeviceRegistry* registry = [] {
        // Never destroyed: device threads may still list devices while the
        // program ends.
        auto* r = new SimulatedDeviceRegistry();
        r->attachConfiguredDevices();
        return r;
    }();
    return *registry;
}

bool SimulatedDeviceRegistry::attach(std::shared_ptr<SimulatedDevice> device)
{
    if (!device) {
        return false;
    }
    {
        // The duplicate check and the insertion share one lock, so two threads cannot both attach
        // the same serial.
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& d : devices_) {
            if (d->serial() == device->serial()) {
                return false;
            }
        }
        devices_.push_back(device);
    }
    // The device is already listed here, so another thread may find it before onAttached has run.
    device->onAttached();
    return true;
}

std::shared_ptr<SimulatedDevice> SimulatedDeviceRegistry::detach(const std::string& serial)
{
    std::shared_ptr<SimulatedDevice> device;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = std::find_if(
            devices_.begin(), devices_.end(), [&](const auto& d) { return d->serial() == serial; });
        if (it == devices_.end()) {
            return nullptr;
        }
        // Taken before the erase, which invalidates the iterator; this pointer keeps the device
        // alive for onDetached and for the caller.
        device = *it;
        devices_.erase(it);
    }
    device->onDetached();
    return device;
}

void SimulatedDeviceRegistry::clear()
{
    std::vector<std::shared_ptr<SimulatedDevice>> removed;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Empties the list in one step; a device attached while the callbacks below run goes into
        // the new list and stays there.
        removed.swap(devices_);
    }
    for (const auto& device : removed) {
        device->onDetached();
    }
}

std::shared_ptr<SimulatedDevice> SimulatedDeviceRegistry::find(const std::string& serial) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& d : devices_) {
        if (d->serial() == serial) {
            return d;
        }
    }
    return nullptr;
}

// The answer is a snapshot: a device in it may be detached before the caller uses it, but the
// shared pointer keeps it alive.
std::vector<std::shared_ptr<SimulatedDevice>> SimulatedDeviceRegistry::devices(
    SimulatedBackEnd backEnd) const
{
    std::vector<std::shared_ptr<SimulatedDevice>> result;
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& d : devices_) {
        if (d->backEnd() == backEnd) {
            result.push_back(d);
        }
    }
    return result;
}

std::vector<std::string> SimulatedDeviceRegistry::serials(SimulatedBackEnd backEnd) const
{
    std::vector<std::string> result;
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& d : devices_) {
        if (d->backEnd() == backEnd) {
            result.push_back(d->serial());
        }
    }
    return result;
}

// A refused serial does not stop the ones after it. When the list names a serial twice, the second
// device is built, refused by attach and dropped.
std::vector<std::string> SimulatedDeviceRegistry::attachSerials(
    const std::vector<std::string>& serials, bool readyAtOnce)
{
    std::vector<std::string> refused;
    for (const std::string& serial : serials) {
        std::string reason;
        std::shared_ptr<SimulatedDevice> device = SimulatedDeviceFactory::create(serial, &reason);
        if (!device) {
            refused.push_back(serial + ": " + reason);
            continue;
        }
        // Readiness is set before attach, so no other thread can find the device with its default
        // timing. A device that is neither kind is attached as it is.
        if (auto* board = dynamic_cast<SimulatedFpgaBoard*>(device.get())) {
            board->setReadyAtOnce(readyAtOnce);
        }
        if (auto* chip = dynamic_cast<SimulatedFtdiChip*>(device.get())) {
            chip->setReadyAtOnce(readyAtOnce);
        }
        if (!attach(device)) {
            refused.push_back(serial + ": already attached");
        }
    }
    return refused;
}

std::vector<std::string> SimulatedDeviceRegistry::parseSerialList(const std::string& list)
{
    std::vector<std::string> serials;
    std::size_t start = 0;
    // A start equal to the size is still allowed and yields a last empty item, so "A," and an
    // empty list end cleanly. For "A, B" the items are "A" and " B"; then start becomes 5, past
    // the size of 4.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) {
            end = list.size();
        }
        std::string item = list.substr(start, end - start);
        const std::size_t first = item.find_first_not_of(" \t");
        const std::size_t last = item.find_last_not_of(" \t");
        // Both searches fail together on a blank item, so testing first covers last as well.
        if (first != std::string::npos) {
            serials.push_back(item.substr(first, last - first + 1));
        }
        start = end + 1;
    }
    return serials;
}

std::vector<std::string> SimulatedDeviceRegistry::configuredSerials()
{
    const char* value = std::getenv(EnvironmentVariable);
    if (value == nullptr) {
        return SimulatedDeviceFactory::defaultSerials();
    }
    return parseSerialList(value);
}

void SimulatedDeviceRegistry::attachConfiguredDevices()
{
    // Refusals are printed just for serials the user named; configuredSerials reads the same
    // variable again to choose the list.
    const bool fromEnvironment = std::getenv(EnvironmentVariable) != nullptr;
    const std::vector<std::string> refused = attachSerials(configuredSerials(), true);
    if (fromEnvironment) {
        for (const std::string& line : refused) {
            std::cerr << EnvironmentVariable << ": no simulated device for " << line << '\n';
        }
    }
}

} // namespace sim
