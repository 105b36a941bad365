#ifndef TAVU_DEVICELIB_FTDI_FTDIEEPROM_H
#define TAVU_DEVICELIB_FTDI_FTDIEEPROM_H

#include "devicelib/core/DeviceTypes.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/platform/d2xx/D2xx.h"

#include <cstdint>
#include <string>

// Reads the identity of an FTDI amplifier (device version, device subversion,
// firmware version) for one chip serial, before any device object exists.
// A reader is a short-lived local object: its constructor opens the chip's
// channel A, reads the identity and closes the channel again; the caller
// takes the identity with getDeviceInfo() and destroys the reader. A reader
// that could not read the chip keeps the identity 255, 255, 0, which no row
// of the identification table matches.
//
// This base class holds the serial, the open state and the identity, and
// opens and closes a chip channel through the D2XX driver; the subclasses
// read a real chip (FtdiEeprom56) or answer for the demonstration serials
// (FtdiEepromDemo).
class FtdiEeprom {
public:
    // Identity of a reader that has read nothing.
    static constexpr int32_t UnreadDeviceVersion = 255;
    static constexpr int32_t UnreadDeviceSubversion = 255;
    static constexpr int32_t UnreadFwVersion = 0;
    // The channel the identity is read through, whatever channels the
    // amplifier's data link uses.
    static constexpr char IdentityChannel = 'A';

    explicit FtdiEeprom(std::string serial);
    // Closes a channel the reader left open.
    virtual ~FtdiEeprom();
    FtdiEeprom(const FtdiEeprom&) = delete;
    FtdiEeprom& operator=(const FtdiEeprom&) = delete;

    // Opens channel `channel` of the chip (serial + channel letter).
    // ErrorEepromAlreadyConnected when a channel is open already,
    // ErrorEepromConnectionFailed when the driver cannot open it.
    virtual ErrorCodes_t openConnection(char channel);
    // Closes the open channel. ErrorEepromNotConnected when none is open,
    // ErrorEepromDisconnectionFailed (still connected) when the driver fails.
    virtual ErrorCodes_t closeConnection();
    // Opens channel A, reads the identity and closes the channel; answers the
    // first error. The channel is closed again after a failed read too.
    virtual ErrorCodes_t loadData() = 0;
    // Reads the identity through the open channel. On failure the identity
    // does not change.
    virtual ErrorCodes_t readDeviceInfo() = 0;

    // The identity read (255, 255, 0 until a read succeeded).
    DeviceIdentity_t getDeviceInfo() const;

    const std::string& getSerial() const { return serial; }
    // serial + channel letter of the last channel opened (empty before).
    const std::string& getOpenedSerial() const { return openedSerial; }
    bool isConnected() const { return connected; }

protected:
    // The body of loadData() shared by the readers.
    ErrorCodes_t loadIdentity();

    std::string serial;
    std::string openedSerial;
    int32_t deviceVersion = UnreadDeviceVersion;
    int32_t deviceSubversion = UnreadDeviceSubversion;
    int32_t fwVersion = UnreadFwVersion;
    bool connected = false;
    // Handle of the open channel; null when no driver channel is open.
    FtHandle handle = nullptr;
};

#endif
