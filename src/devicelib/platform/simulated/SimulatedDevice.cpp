/*
 * Gives back ends their names for messages and defines the constructor and destructor of the
 * device base; a value that matches no enumerator leaves the switch and reads "unknown".
 */
#include "devicelib/platform/simulated/SimulatedDevice.h"

#include <utility>

namespace sim {

const char* simulatedBackEndName(SimulatedBackEnd backEnd)
{
    switch (backEnd) {
    case SimulatedBackEnd::OpalKelly:
        return "Opal Kelly";
    case SimulatedBackEnd::UsbDataBoard:
        return "USB data board";
    case SimulatedBackEnd::Ftdi:
        return "FTDI";
    }
    return "unknown";
}

SimulatedDevice::SimulatedDevice(std::string serial, SimulatedBackEnd backEnd)
    : serial_(std::move(serial))
    , backEnd_(backEnd)
{ }

SimulatedDevice::~SimulatedDevice() = default;

} // namespace sim
