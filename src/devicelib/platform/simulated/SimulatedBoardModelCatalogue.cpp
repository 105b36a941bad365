#include "devicelib/platform/simulated/SimulatedBoardModelCatalogue.h"

#include <map>
#include <mutex>

namespace tavu {
namespace sim {

namespace {

// The catalogue, with the built-in descriptions in it from the first use on.
struct Catalogue {
    Catalogue()
    {
        for (auto& entry : SimulatedBoardModelCatalogue::builtInDescriptions()) {
            if (entry.second.validate()) {
                models[entry.first] = std::move(entry.second);
            }
        }
    }
    std::mutex mutex;
    std::map<DeviceTypes_t, SimulatedFpgaBoardModel> models;
};

Catalogue& catalogue()
{
    static Catalogue c;
    return c;
}

} // namespace

std::vector<std::pair<DeviceTypes_t, SimulatedFpgaBoardModel>>
SimulatedBoardModelCatalogue::builtInDescriptions()
{
    // One entry per imitated model, each written from the model's
    // documentation (channels, frames, rate table and field, holding
    // voltages, readout resolutions). None ships yet.
    return {};
}

bool SimulatedBoardModelCatalogue::add(DeviceTypes_t type, const SimulatedFpgaBoardModel& model)
{
    if (!model.validate()) {
        return false;
    }
    Catalogue& c = catalogue();
    const std::lock_guard<std::mutex> lock(c.mutex);
    c.models[type] = model;
    return true;
}

bool SimulatedBoardModelCatalogue::remove(DeviceTypes_t type)
{
    Catalogue& c = catalogue();
    const std::lock_guard<std::mutex> lock(c.mutex);
    return c.models.erase(type) != 0;
}

bool SimulatedBoardModelCatalogue::find(DeviceTypes_t type, SimulatedFpgaBoardModel& model)
{
    Catalogue& c = catalogue();
    const std::lock_guard<std::mutex> lock(c.mutex);
    const auto it = c.models.find(type);
    if (it == c.models.end()) {
        return false;
    }
    model = it->second;
    return true;
}

} // namespace sim
} // namespace tavu
