#include "devicelib/platform/simulated/SimulatedDeviceFactory.h"

#include "devicelib/platform/simulated/SimulatedBoardModelCatalogue.h"
#include "devicelib/platform/simulated/SimulatedFtdiChip.h"
#include "devicelib/platform/simulated/SimulatedOpalKellyModule.h"

#include <cctype>
#include <cstdio>

namespace tavu {
namespace sim {

namespace {

const char kOpalKellyPrefix[] = "SIMOK_T";
constexpr std::size_t kOpalKellyPrefixLength = sizeof(kOpalKellyPrefix) - 1;
constexpr int kLastOpalKellyType = TypeKorvil_QuadAnalog_PCBV01_DIGV01_V05;

std::shared_ptr<SimulatedDevice> createOpalKellyModule(const std::string& serial, std::string* reason)
{
    DeviceTypes_t type{};
    const bool catalogued = findBoardSerialType(serial, type);
    if (!catalogued && !SimulatedDeviceFactory::parseOpalKellySerial(serial, type)) {
        if (reason != nullptr) {
            *reason = "not a known serial";
        }
        return nullptr;
    }
    SimulatedFpgaBoardModel model;
    if (!SimulatedBoardModelCatalogue::find(type, model)) {
        if (reason != nullptr) {
            *reason = "the model of device type " + std::to_string(static_cast<int>(type))
                      + " has no simulation";
        }
        return nullptr;
    }
    // A simulated serial joins the board catalogue, so that connecting to it
    // finds its model class.
    if (!catalogued) {
        registerBoardSerial(serial, type);
    }
    return std::make_shared<SimulatedOpalKellyModule>(serial, model);
}

} // namespace

std::string SimulatedDeviceFactory::opalKellySerial(DeviceTypes_t type)
{
    char digits[8];
    std::snprintf(digits, sizeof(digits), "%03d", static_cast<int>(type) % 1000);
    return std::string(kOpalKellyPrefix) + digits;
}

bool SimulatedDeviceFactory::parseOpalKellySerial(const std::string& serial, DeviceTypes_t& type)
{
    if (serial.size() != kBoardSerialLength
        || serial.compare(0, kOpalKellyPrefixLength, kOpalKellyPrefix) != 0) {
        return false;
    }
    int value = 0;
    for (std::size_t i = kOpalKellyPrefixLength; i < serial.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(serial[i]))) {
            return false;
        }
        value = value * 10 + (serial[i] - '0');
    }
    if (value > kLastOpalKellyType) {
        return false;
    }
    type = static_cast<DeviceTypes_t>(value);
    return true;
}

std::shared_ptr<SimulatedDevice> SimulatedDeviceFactory::create(const std::string& serial,
                                                                std::string* reason)
{
    // The USB data-board and FTDI simulations recognise their serials first
    // once they exist; everything else is an Opal Kelly module.
    if (SimulatedFtdiChip::isSimulatedSerial(serial)) {
        return SimulatedFtdiChip::create(serial, reason);
    }
    return createOpalKellyModule(serial, reason);
}

std::vector<std::string> SimulatedDeviceFactory::defaultSerials()
{
    return {
        // The 384-channel reference patch-clamp amplifier on an Opal Kelly module.
        opalKellySerial(TypeHarvel_prot_v04_fw_v04),
        // The reference single-channel FTDI amplifier.
        SimulatedFtdiChip::serialOfType(TypeMirelZQ1D_V04),
    };
}

} // namespace sim
} // namespace tavu
