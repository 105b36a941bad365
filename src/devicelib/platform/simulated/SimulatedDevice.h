#ifndef TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDDEVICE_H
#define TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDDEVICE_H

#include <string>

namespace sim {

// The USB back ends a simulated amplifier can sit behind; each back end's
// library substitute lists only the devices of its own kind.
enum class SimulatedBackEnd {
    OpalKelly, // Opal Kelly FPGA module (FrontPanel substitute)
    UsbDataBoard, // the FX3 USB data board (CyAPI substitute)
    Ftdi // FTDI amplifiers (D2XX / MPSSE substitutes)
};

// Name of a back end for messages ("Opal Kelly", "USB data board", "FTDI").
const char* simulatedBackEndName(SimulatedBackEnd backEnd);

// One simulated device, as attached to the SimulatedDeviceRegistry. The
// serial and the back end never change, so any thread may read them without
// a lock. Subclasses imitate the board itself.
class SimulatedDevice {
public:
    SimulatedDevice(std::string serial, SimulatedBackEnd backEnd);
    virtual ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    const std::string& serial() const { return serial_; }
    SimulatedBackEnd backEnd() const { return backEnd_; }

    // Called by the registry, under no lock of its own, when the device is
    // plugged in or pulled out. A detached device answers its open sessions
    // as a lost device would.
    virtual void onAttached() { }
    virtual void onDetached() { }

private:
    const std::string serial_;
    const SimulatedBackEnd backEnd_;
};

} // namespace sim

#endif
