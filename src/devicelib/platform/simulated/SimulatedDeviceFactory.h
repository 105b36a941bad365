#ifndef TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDDEVICEFACTORY_H
#define TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDDEVICEFACTORY_H

#include "devicelib/core/DeviceTypes.h"
#include "devicelib/platform/simulated/SimulatedDevice.h"

#include <memory>
#include <string>
#include <vector>

namespace tavu {
namespace sim {

// Builds the simulated device a serial names, for the registry.
//
// Opal Kelly modules: a serial of the board catalogue (shipped or registered)
// or a simulated serial "SIMOK_Tnnn" (nnn: the device type, 000-019, which
// is then registered in the board catalogue) gives a module of that type,
// when the SimulatedBoardModelCatalogue describes the type. The USB
// data-board and FTDI simulations add their serial forms here.
//
// FTDI chips: the serial forms of SimulatedFtdiChip ("SIMFT_Tnnn",
// "SIMFT_Rnn" and the demonstration serials).
class SimulatedDeviceFactory {
public:
    // The simulated Opal Kelly serial of a device type ("SIMOK_T005" for 5).
    static std::string opalKellySerial(DeviceTypes_t type);
    // The type a simulated Opal Kelly serial names, or false.
    static bool parseOpalKellySerial(const std::string& serial, DeviceTypes_t& type);

    // The device for a serial, or null with the reason in `reason`.
    static std::shared_ptr<SimulatedDevice> create(const std::string& serial, std::string* reason);

    // The devices attached when the environment names none: one amplifier of
    // each back end.
    static std::vector<std::string> defaultSerials();
};

} // namespace sim
} // namespace tavu

#endif
