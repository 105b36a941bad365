#ifndef TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDDEVICEFACTORY_H
#define TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDDEVICEFACTORY_H

#include "devicelib/core/DeviceTypes.h"
#include "devicelib/platform/simulated/SimulatedDevice.h"
#include "devicelib/platform/simulated/SimulatedFpgaBoardModel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// Builds the simulated device a serial names, for the registry.
//
// Opal Kelly modules: a serial of the board catalogue (shipped or registered)
// or a simulated serial "SIMOK_Tnnn" (nnn: the device type, 000-019, which
// is then registered in the board catalogue) gives a module of that type,
// when the SimulatedBoardModelCatalogue describes the type.
//
// USB data boards: "SIMUSB_FWnn", optionally followed by "_" and a tag of up
// to 8 letters and digits to tell several boards apart ("SIMUSB_FW08_B"),
// gives a board that reports version 11, subversion 1 and firmware version
// nn, which must be a row of the USB data-board version table (00-09, 11).
// Boards with firmware below 09 also carry the older boot image revision 3
// (the upgrade rewrites it), the others revision 4. Every board streams the
// catalogue's description of TypeSabrel_V01.
//
// FTDI chips: the serial forms of SimulatedFtdiChip ("SIMFT_Tnnn",
// "SIMFT_Rnn" and the demonstration serials).
class SimulatedDeviceFactory {
public:
    // ---- USB data boards
    // The simulated serial of a board reporting this firmware version
    // ("SIMUSB_FW11"; with a tag "SIMUSB_FW11_tag").
    static std::string usbDataBoardSerial(int fwVersion, const std::string& tag = std::string());
    // The identity a simulated USB data-board serial names, or false.
    static bool parseUsbDataBoardSerial(const std::string& serial, DeviceIdentity_t& identity);

    // ---- Opal Kelly modules
    // The simulated Opal Kelly serial of a device type ("SIMOK_T005" for 5).
    static std::string opalKellySerial(DeviceTypes_t type);
    // The type a simulated Opal Kelly serial names, or false.
    static bool parseOpalKellySerial(const std::string& serial, DeviceTypes_t& type);

    // The device for a serial, or null with the reason in `reason`.
    static std::shared_ptr<SimulatedDevice> create(const std::string& serial, std::string* reason);

    // Data frames an Opal Kelly module of this model generates sample by
    // sample after a change before repeating them (see
    // SimulatedFrameStream::setRepeatedPeriod): the boards of the 10 MHz
    // line, whose frames carry hundreds of samples, repeat as the USB data
    // board does, so that their tens of megasamples a second cost little
    // more than copying bytes; the others generate every sample (0).
    static uint32_t repeatedPeriodFor(const SimulatedFpgaBoardModel& model);

    // The devices attached when the environment names none: one amplifier of
    // each back end.
    static std::vector<std::string> defaultSerials();
};

} // namespace sim

#endif
