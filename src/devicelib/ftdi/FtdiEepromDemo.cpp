#include "devicelib/ftdi/FtdiEepromDemo.h"

#include <utility>

bool isDemoDevice(const std::string& serial)
{
    return serial == kFtdiMirelDemoSerial || serial == kFtdiVadroDemoSerial;
}

FtdiEepromDemo::FtdiEepromDemo(std::string serial) : FtdiEeprom(std::move(serial))
{
    loadData();
}

ErrorCodes_t FtdiEepromDemo::openConnection(char channel)
{
    if (connected) {
        return ErrorEepromAlreadyConnected;
    }
    openedSerial = serial + channel;
    connected = true;
    return Success;
}

ErrorCodes_t FtdiEepromDemo::closeConnection()
{
    if (!connected) {
        return ErrorEepromNotConnected;
    }
    connected = false;
    return Success;
}

ErrorCodes_t FtdiEepromDemo::loadData()
{
    return loadIdentity();
}

ErrorCodes_t FtdiEepromDemo::readDeviceInfo()
{
    deviceVersion = kDemoDeviceVersion;
    deviceSubversion = serial == kFtdiVadroDemoSerial ? 2 : 1;
    fwVersion = kDemoFwVersion;
    return Success;
}
