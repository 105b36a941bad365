#ifndef TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDDEVICEREGISTRY_H
#define TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDDEVICEREGISTRY_H

#include "devicelib/platform/simulated/SimulatedDevice.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// The simulated devices attached to this computer, by serial. The library
// substitutes (FrontPanel, CyAPI, D2XX) list and open devices through it.
// Every operation is safe from any thread: detection lists the devices every
// 2 s while a device thread streams from one of them. Devices are shared, so
// one pulled out while a session uses it stays alive until that session
// ends.
class SimulatedDeviceRegistry {
public:
    // The environment variable that names the simulated devices to attach: a
    // comma-separated list of serials (blanks around a serial are ignored).
    // Set but empty attaches none; unset attaches defaultSerials().
    static constexpr const char* EnvironmentVariable = "TAVU_SIMULATED_DEVICES";

    SimulatedDeviceRegistry() = default;
    SimulatedDeviceRegistry(const SimulatedDeviceRegistry&) = delete;
    SimulatedDeviceRegistry& operator=(const SimulatedDeviceRegistry&) = delete;

    // The registry the library substitutes use. On first use it attaches
    // the devices the environment names (attachConfiguredDevices).
    static SimulatedDeviceRegistry& global();

    // Plugs a device in. Refuses (false) a null device or a serial that is
    // already attached.
    bool attach(std::shared_ptr<SimulatedDevice> device);
    // Pulls the device with this serial out; answers it (null when none).
    std::shared_ptr<SimulatedDevice> detach(const std::string& serial);
    // Pulls every device out.
    void clear();

    // The device with this serial, or null.
    std::shared_ptr<SimulatedDevice> find(const std::string& serial) const;
    // The same, only when it is of type T (for example SimulatedOpalKellyModule).
    template <typename T> std::shared_ptr<T> findAs(const std::string& serial) const
    {
        return std::dynamic_pointer_cast<T>(find(serial));
    }
    // The devices of one back end, in the order they were attached.
    std::vector<std::shared_ptr<SimulatedDevice>> devices(SimulatedBackEnd backEnd) const;
    std::vector<std::string> serials(SimulatedBackEnd backEnd) const;

    // Builds and attaches the simulated device of every serial in the list
    // (createSimulatedDevice). Answers the serials that were not attached,
    // with the reason after a colon. readyAtOnce sets every FPGA board and
    // FTDI chip among them ready at once (SimulatedFpgaBoard::setReadyAtOnce,
    // SimulatedFtdiChip::setReadyAtOnce).
    std::vector<std::string> attachSerials(
        const std::vector<std::string>& serials, bool readyAtOnce = false);

    // The serials the environment asks for: the variable's list, or the
    // default set when it is unset.
    static std::vector<std::string> configuredSerials();
    // Splits a comma-separated list; empty items are dropped.
    static std::vector<std::string> parseSerialList(const std::string& list);

    // Attaches configuredSerials(), the FPGA boards ready at once: the
    // application's simulated boards connect without the boot time and
    // reset pulses of the hardware. Serials named in the environment that
    // cannot be attached are reported on the error output; default serials
    // whose model has no simulation yet are skipped quietly.
    void attachConfiguredDevices();

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<SimulatedDevice>> devices_;
};

} // namespace sim

#endif
