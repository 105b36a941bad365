#ifndef TAVU_DEVICELIB_FTDI_FTDIEEPROM56_H
#define TAVU_DEVICELIB_FTDI_FTDIEEPROM56_H

#include "devicelib/ftdi/FtdiEeprom.h"

#include <cstdint>
#include <string>

// Reads the identity of a real FTDI amplifier from the configuration EEPROM
// of its bridge chip: word 116 holds the device version (high byte) and the
// device subversion (low byte), word 117 the firmware version.
class FtdiEeprom56 : public FtdiEeprom {
public:
    static constexpr uint32_t IdentityWordAddress = 116;
    static constexpr uint32_t FirmwareWordAddress = 117;

    // Builds the reader and reads the chip's identity (channel A is opened
    // and closed again). Reports nothing: a chip that cannot be read keeps
    // the identity 255, 255, 0.
    explicit FtdiEeprom56(std::string serial);

    ErrorCodes_t loadData() override;
    // Reads words 116 and 117; the first error is answered and then the
    // identity does not change.
    ErrorCodes_t readDeviceInfo() override;

    // Reads one EEPROM word through the open channel. ErrorEepromNotConnected
    // when no channel is open, ErrorEepromReadFailed when the driver fails.
    ErrorCodes_t readWord(uint32_t wordAddress, uint16_t& value);
};

#endif
