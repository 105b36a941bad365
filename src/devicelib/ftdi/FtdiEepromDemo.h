#ifndef TAVU_DEVICELIB_FTDI_FTDIEEPROMDEMO_H
#define TAVU_DEVICELIB_FTDI_FTDIEEPROMDEMO_H

#include "devicelib/ftdi/FtdiEeprom.h"

#include <string>

// True exactly for the two demonstration serials of the FTDI family
// ("Mirel Demo" and "Vadro Demo", compared whole and case-sensitively).
bool isDemoDevice(const std::string& serial);

// Answers the identity of a demonstration serial without touching any chip,
// as findFtdiDemoIdentity gives it: device version 253, firmware version 129,
// device subversion 2 for "Vadro Demo" and 1 for any other serial. No row of
// the identification table has these identities, so a demonstration device
// cannot be connected.
class FtdiEepromDemo : public FtdiEeprom {
public:
    // Builds the reader and runs the identification (which cannot fail).
    explicit FtdiEepromDemo(std::string serial);

    // Record the open state only.
    ErrorCodes_t openConnection(char channel) override;
    ErrorCodes_t closeConnection() override;
    ErrorCodes_t loadData() override;
    ErrorCodes_t readDeviceInfo() override;
};

#endif
