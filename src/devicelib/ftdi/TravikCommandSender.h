#ifndef TAVU_DEVICELIB_FTDI_TRAVIKCOMMANDSENDER_H
#define TAVU_DEVICELIB_FTDI_TRAVIKCOMMANDSENDER_H

#include "devicelib/core/ErrorCodes.h"

#include <cstdint>
#include <vector>

// How the parts of an FTDI-family device send a command: through the
// device's own sending (its transmit queue, the splitting of long payloads
// and the wait for the acknowledgement), with the device's commandMutex
// already held by the operation that called the part.
class TravikCommandSender {
public:
    // Sends opcode with the first dataLen words of payload; answers Success
    // or the code of the first piece that failed.
    virtual ErrorCodes_t sendCommandHeld(
        uint16_t opcode, const std::vector<uint16_t>& payload, uint16_t dataLen)
        = 0;

protected:
    ~TravikCommandSender() = default;
};

#endif
