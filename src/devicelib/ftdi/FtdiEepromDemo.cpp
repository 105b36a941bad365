/*
 * Answers identity requests for demonstration serials from a table, running the base class's open,
 * read and close sequence with a flag in place of the driver.
 */
#include "devicelib/ftdi/FtdiEepromDemo.h"

#include <utility>

bool isDemoDevice(const std::string& serial)
{
    DeviceIdentity_t identity;
    return findFtdiDemoIdentity(serial, identity);
}

FtdiEepromDemo::FtdiEepromDemo(std::string serial)
    : FtdiEeprom(std::move(serial))
{
    loadData();
}

ErrorCodes_t FtdiEepromDemo::openConnection(char channel)
{
    if (connected) {
        return ErrorEepromAlreadyConnected;
    }
    openedSerial = serial + channel;
    // The handle stays null, so the base destructor has no driver channel to close.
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
    // The demonstration identities are those of the device-type tables; a
    // serial that is none of them answers as the first demonstration device.
    DeviceIdentity_t identity;
    if (!findFtdiDemoIdentity(serial, identity)) {
        // The second lookup uses a known serial, so its result is not checked and the read still
        // answers Success.
        findFtdiDemoIdentity(FtdiMirelDemoSerial, identity);
    }
    deviceVersion = identity.deviceVersion;
    deviceSubversion = identity.deviceSubversion;
    fwVersion = identity.fwVersion;
    return Success;
}
