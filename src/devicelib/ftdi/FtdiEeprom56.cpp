/*
 * Reads an amplifier's identity from its bridge chip's EEPROM: construction runs the base class's
 * open, read and close sequence, which calls back into readDeviceInfo here.
 */
#include "devicelib/ftdi/FtdiEeprom56.h"

#include <utility>

FtdiEeprom56::FtdiEeprom56(std::string serial)
    : FtdiEeprom(std::move(serial))
{
    loadData();
}

ErrorCodes_t FtdiEeprom56::loadData()
{
    return loadIdentity();
}

ErrorCodes_t FtdiEeprom56::readDeviceInfo()
{
    uint16_t identityWord = 0;
    uint16_t firmwareWord = 0;
    ErrorCodes_t result = readWord(IdentityWordAddress, identityWord);
    if (result != Success) {
        return result;
    }
    result = readWord(FirmwareWordAddress, firmwareWord);
    if (result != Success) {
        return result;
    }
    // Assigned only after both reads succeeded, so a failure never leaves a half-updated identity.
    // An identity word of 0x0A03 gives version 10, subversion 3.
    deviceVersion = identityWord >> 8;
    deviceSubversion = identityWord & 0xFF;
    fwVersion = firmwareWord;
    return Success;
}

ErrorCodes_t FtdiEeprom56::readWord(uint32_t wordAddress, uint16_t& value)
{
    if (!connected) {
        return ErrorEepromNotConnected;
    }
    uint16_t word = 0;
    if (FT_ReadEE(handle, wordAddress, &word) != FtOk) {
        return ErrorEepromReadFailed;
    }
    value = word;
    return Success;
}
