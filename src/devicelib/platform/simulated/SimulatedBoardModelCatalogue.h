#ifndef TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDBOARDMODELCATALOGUE_H
#define TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDBOARDMODELCATALOGUE_H

#include "devicelib/core/DeviceTypes.h"
#include "devicelib/platform/simulated/SimulatedFpgaBoardModel.h"

#include <utility>
#include <vector>

namespace sim {

// The FPGA-board models the simulated boards can imitate, by device type.
// The built-in descriptions are added on first use;
// tests and tools may add, replace and remove entries. Safe from any thread.
class SimulatedBoardModelCatalogue {
public:
    // Adds or replaces the description of a type. Refuses (false) a
    // description that does not validate.
    static bool add(DeviceTypes_t type, const SimulatedFpgaBoardModel& model);
    // Removes the description of a type; answers whether there was one.
    static bool remove(DeviceTypes_t type);
    // The description of a type, or false.
    static bool find(DeviceTypes_t type, SimulatedFpgaBoardModel& model);

    // The descriptions that ship with the library, one per imitated model.
    static std::vector<std::pair<DeviceTypes_t, SimulatedFpgaBoardModel>> builtInDescriptions();
};

} // namespace sim

#endif
