#ifndef TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDFTDIAMPLIFIERCATALOGUE_H
#define TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDFTDIAMPLIFIERCATALOGUE_H

#include "devicelib/core/DeviceTypes.h"
#include "devicelib/platform/simulated/SimulatedFtdiAmplifierModel.h"

#include <utility>
#include <vector>

namespace sim {

// The FTDI amplifier models the simulated amplifiers can imitate, by device
// type. Each description is written from the model's own description (its
// tables of ranges, rates, registers and switch words), never read from the
// model classes. Safe from any thread (the table is fixed).
class SimulatedFtdiAmplifierCatalogue {
public:
    // The description of a type, or false.
    static bool find(DeviceTypes_t type, SimulatedFtdiAmplifierModel& model);
    // Every description, one per imitated model.
    static const std::vector<std::pair<DeviceTypes_t, SimulatedFtdiAmplifierModel>>& descriptions();
};

} // namespace sim

#endif
