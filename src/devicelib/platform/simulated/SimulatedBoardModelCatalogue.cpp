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

// The single-channel 10 MHz amplifier on the USB data board: one voltage and
// one current channel; frames with a 32-bit sync word carrying 1024 samples
// as 1024 voltages followed by 1024 currents (type 0, 2048 words), a 6-word
// header (type 2048) and a 2-word auxiliary frame (type 2054). A 260-word
// register image: the sampling-rate index in word 0 bits 1-4 (40, 20, 10,
// 5, 2.5 and 1.25 MHz), the holding voltage in word 254 (two's complement,
// 0.0625 mV). Voltage readings of 0.0625 mV, current readings of
// 100 nA / 32767 per code.
SimulatedFpgaBoardModel sabrelDescription()
{
    SimulatedFpgaBoardModel m;
    m.name = "Sabrel";
    m.voltageChannels = 1;
    m.currentChannels = 1;
    m.syncWord = 0x5AA55AA5;
    m.syncBytes = 4;
    m.samplesPerFrame = 1024;
    m.kind(SimulatedFrameKind::DataBlocked) = {0, 2048};
    m.kind(SimulatedFrameKind::Header) = {2048, 6};
    m.kind(SimulatedFrameKind::Auxiliary) = {2054, 2};
    m.registerWords = 260;
    m.samplingRateField = {0, 1, 4};
    m.samplingRatesHz = {40e6, 20e6, 10e6, 5e6, 2.5e6, 1.25e6};
    m.holdingVoltages.firstWord = 254;
    m.holdingVoltages.wordStep = 1;
    m.holdingVoltages.signedCode = true;
    m.holdingVoltages.millivoltsPerCode = 0.0625;
    m.voltageReadoutMillivoltsPerCode = 0.0625;
    m.currentReadoutPicoampsPerCode = {100000.0 / 32767.0};
    return m;
}

} // namespace

std::vector<std::pair<DeviceTypes_t, SimulatedFpgaBoardModel>>
SimulatedBoardModelCatalogue::builtInDescriptions()
{
    // One entry per imitated model, each written from the model's
    // documentation (channels, frames, rate table and field, holding
    // voltages, readout resolutions).
    return {
        {TypeSabrel_V01, sabrelDescription()},
    };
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
