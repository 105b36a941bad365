/*
 * Turns a serial into a simulated device, and builds serials from device types and firmware
 * versions. create picks the back end by the form of the serial; for the FPGA boards a helper here
 * then parses the serial, fetches a description from SimulatedBoardModelCatalogue and builds the
 * board from it. A step that fails there gives null and, if the caller passed a reason, a text in
 * it. Nothing is attached here, but a simulated Opal Kelly serial stays registered in the board
 * catalogue after its device is built.
 */
#include "devicelib/platform/simulated/SimulatedDeviceFactory.h"

#include "devicelib/platform/simulated/SimulatedBoardModelCatalogue.h"
#include "devicelib/platform/simulated/SimulatedFtdiChip.h"
#include "devicelib/platform/simulated/SimulatedOpalKellyModule.h"
#include "devicelib/platform/simulated/SimulatedUsbDataBoard.h"

#include <cctype>
#include <cstdio>

namespace sim {

namespace {

const char OpalKellyPrefix[] = "SIMOK_T";
// sizeof counts the terminating null, so one is taken off: "SIMOK_T" has 7 characters and its
// digits start at index 7.
constexpr std::size_t OpalKellyPrefixLength = sizeof(OpalKellyPrefix) - 1;
// Upper bound for parseOpalKellySerial, which refuses larger numbers; a type numbered above it
// cannot be named by a simulated serial until this moves.
constexpr int LastOpalKellyType = TypeKorvil_QuadAnalog_PCBV01_DIGV01_V05;

std::shared_ptr<SimulatedDevice> createOpalKellyModule(
    const std::string& serial, std::string* reason)
{
    DeviceTypes_t type{};
    // The board catalogue is asked first, so a registered serial keeps its registered type
    // whatever its digits say; parsing is the fallback.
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
        // Comes after the model lookup, so a serial whose type has no description is refused
        // without leaving an entry behind.
        registerBoardSerial(serial, type);
    }
    auto module = std::make_shared<SimulatedOpalKellyModule>(serial, model);
    module->setRepeatedPeriod(SimulatedDeviceFactory::repeatedPeriodFor(model));
    return module;
}

// ---- USB data boards

const char UsbDataBoardPrefix[] = "SIMUSB_FW";
constexpr std::size_t UsbDataBoardPrefixLength = sizeof(UsbDataBoardPrefix) - 1;
constexpr std::size_t UsbDataBoardTagLength = 8;
// Boards older than this firmware carry the older FX3 boot image.
constexpr int FirstCurrentBootImageFw = 9;

// Tests a shorter prefix than the parser does, so a malformed serial such as "SIMUSB_X" still goes
// to createUsbDataBoard and gets its reason. compare accepts a serial shorter than 7 characters
// and finds it unequal.
bool isUsbDataBoardSerial(const std::string& serial)
{
    return serial.compare(0, 7, "SIMUSB_") == 0;
}

std::shared_ptr<SimulatedDevice> createUsbDataBoard(const std::string& serial, std::string* reason)
{
    DeviceIdentity_t identity;
    if (!SimulatedDeviceFactory::parseUsbDataBoardSerial(serial, identity)) {
        if (reason != nullptr) {
            *reason = "not a simulated USB data-board serial with a firmware version of the "
                      "version table";
        }
        return nullptr;
    }
    // The description is that of TypeSabrel_V01 for each firmware version; the version changes
    // just the identity and the boot image revision below.
    SimulatedFpgaBoardModel model;
    if (!SimulatedBoardModelCatalogue::find(TypeSabrel_V01, model)) {
        if (reason != nullptr) {
            *reason = "the model of device type " + std::to_string(static_cast<int>(TypeSabrel_V01))
                + " has no simulation";
        }
        return nullptr;
    }
    SimulatedUsbBoardIdentity board;
    board.deviceVersion = static_cast<uint8_t>(identity.deviceVersion);
    board.deviceSubversion = static_cast<uint8_t>(identity.deviceSubversion);
    board.fwVersion = static_cast<uint8_t>(identity.fwVersion);
    // Firmware 8 gets revision 3, firmware 9 and 11 get revision 4.
    board.bootImageRevision = identity.fwVersion < FirstCurrentBootImageFw ? 3 : 4;
    return std::make_shared<SimulatedUsbDataBoard>(serial, model, board);
}

} // namespace

// The limit is inclusive: 256 samples per frame select the repeated period, 255 give 0.
uint32_t SimulatedDeviceFactory::repeatedPeriodFor(const SimulatedFpgaBoardModel& model)
{
    constexpr uint32_t fastLineSamplesPerFrame = 256;
    return model.samplesPerFrame >= fastLineSamplesPerFrame ? SimulatedUsbDataBoard::RepeatedFrames
                                                            : 0;
}

std::string SimulatedDeviceFactory::usbDataBoardSerial(int fwVersion, const std::string& tag)
{
    char digits[8];
    // The remainder keeps the number to two digits, the width the parser reads: 8 gives "08" and
    // 111 gives "11". Neither the version table nor the form of the tag is checked here;
    // parseUsbDataBoardSerial does both.
    std::snprintf(digits, sizeof(digits), "%02d", fwVersion % 100);
    std::string serial = std::string(UsbDataBoardPrefix) + digits;
    if (!tag.empty()) {
        serial += "_" + tag;
    }
    return serial;
}

bool SimulatedDeviceFactory::parseUsbDataBoardSerial(
    const std::string& serial, DeviceIdentity_t& identity)
{
    // The prefix has 9 characters, so the digits sit at 9 and 10 and digitsEnd is 11. The size is
    // tested first, which keeps the indexing below within the string.
    const std::size_t digitsEnd = UsbDataBoardPrefixLength + 2;
    if (serial.size() < digitsEnd
        || serial.compare(0, UsbDataBoardPrefixLength, UsbDataBoardPrefix) != 0
        || !std::isdigit(static_cast<unsigned char>(serial[UsbDataBoardPrefixLength]))
        || !std::isdigit(static_cast<unsigned char>(serial[UsbDataBoardPrefixLength + 1]))) {
        return false;
    }
    if (serial.size() > digitsEnd) {
        // Cannot wrap, since the size exceeds digitsEnd here. "SIMUSB_FW08_B" has 13 characters:
        // 13 - 11 - 1 gives a tag of 1; a bare trailing "_" gives 0 and is refused.
        const std::size_t tagLength = serial.size() - digitsEnd - 1;
        if (serial[digitsEnd] != '_' || tagLength == 0 || tagLength > UsbDataBoardTagLength) {
            return false;
        }
        for (std::size_t i = digitsEnd + 1; i < serial.size(); ++i) {
            if (!std::isalnum(static_cast<unsigned char>(serial[i]))) {
                return false;
            }
        }
    }
    // Filled in a local first, so the caller's identity stays untouched when the serial is
    // refused.
    DeviceIdentity_t candidate;
    candidate.deviceVersion = 11;
    candidate.deviceSubversion = 1;
    candidate.fwVersion = (serial[UsbDataBoardPrefixLength] - '0') * 10
        + (serial[UsbDataBoardPrefixLength + 1] - '0');
    DeviceTypes_t type{};
    // Used as a membership test of the version table; the type it finds is not passed on.
    if (!findRuxaDeviceType(candidate, type)) {
        return false;
    }
    identity = candidate;
    return true;
}

std::string SimulatedDeviceFactory::opalKellySerial(DeviceTypes_t type)
{
    char digits[8];
    std::snprintf(digits, sizeof(digits), "%03d", static_cast<int>(type) % 1000);
    return std::string(OpalKellyPrefix) + digits;
}

bool SimulatedDeviceFactory::parseOpalKellySerial(const std::string& serial, DeviceTypes_t& type)
{
    // Fixing the whole length also fixes the number of digits, so a shorter or longer number is
    // refused before it is read.
    if (serial.size() != BoardSerialLength
        || serial.compare(0, OpalKellyPrefixLength, OpalKellyPrefix) != 0) {
        return false;
    }
    int value = 0;
    for (std::size_t i = OpalKellyPrefixLength; i < serial.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(serial[i]))) {
            return false;
        }
        // Builds the number digit by digit: "005" goes 0, 0, 5.
        value = value * 10 + (serial[i] - '0');
    }
    if (value > LastOpalKellyType) {
        return false;
    }
    type = static_cast<DeviceTypes_t>(value);
    return true;
}

std::shared_ptr<SimulatedDevice> SimulatedDeviceFactory::create(
    const std::string& serial, std::string* reason)
{
    // The USB data-board and FTDI simulations recognise their serials first;
    // everything else is an Opal Kelly module.
    if (isUsbDataBoardSerial(serial)) {
        return createUsbDataBoard(serial, reason);
    }
    if (SimulatedFtdiChip::isSimulatedSerial(serial)) {
        return SimulatedFtdiChip::create(serial, reason);
    }
    return createOpalKellyModule(serial, reason);
}

// These serials pass through create like those from the environment, so one without a description
// is refused there. Their order is the order of attachment.
std::vector<std::string> SimulatedDeviceFactory::defaultSerials()
{
    return {
        // The 384-channel reference patch-clamp amplifier on an Opal Kelly module.
        opalKellySerial(TypeHarvel_prot_v04_fw_v04),
        // The single-channel 10 MHz amplifier on a USB data board with
        // current firmware (version 11: connects, no upgrade offered).
        usbDataBoardSerial(11),
        // The reference single-channel FTDI amplifier.
        SimulatedFtdiChip::serialOfType(TypeMirelZQ1D_V04),
    };
}

} // namespace sim
