#include "devicelib/ftdi/FtdiEeprom.h"

#include <utility>

FtdiEeprom::FtdiEeprom(std::string serial)
    : serial(std::move(serial))
{ }

FtdiEeprom::~FtdiEeprom()
{
    // A channel left open would stay open for the whole program and keep the
    // chip from being identified or connected again.
    if (handle != nullptr) {
        FT_Close(handle);
    }
}

ErrorCodes_t FtdiEeprom::openConnection(char channel)
{
    if (connected) {
        return ErrorEepromAlreadyConnected;
    }
    openedSerial = serial + channel;
    FtHandle opened = nullptr;
    connected = FT_OpenEx(openedSerial.c_str(), FtOpenBySerialNumber, &opened) == FtOk;
    if (!connected) {
        return ErrorEepromConnectionFailed;
    }
    handle = opened;
    return Success;
}

ErrorCodes_t FtdiEeprom::closeConnection()
{
    if (!connected) {
        return ErrorEepromNotConnected;
    }
    if (FT_Close(handle) != FtOk) {
        return ErrorEepromDisconnectionFailed;
    }
    handle = nullptr;
    connected = false;
    return Success;
}

ErrorCodes_t FtdiEeprom::loadIdentity()
{
    const ErrorCodes_t opened = openConnection(IdentityChannel);
    if (opened != Success && opened != ErrorEepromAlreadyConnected) {
        return opened;
    }
    const ErrorCodes_t read = readDeviceInfo();
    // Closed after a failed read as well, so the chip's channel A is free for
    // the next identification and for the connection.
    const ErrorCodes_t closed = closeConnection();
    return read != Success ? read : closed;
}

DeviceIdentity_t FtdiEeprom::getDeviceInfo() const
{
    return DeviceIdentity_t{deviceVersion, deviceSubversion, fwVersion};
}
