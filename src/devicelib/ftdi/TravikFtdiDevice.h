#ifndef TAVU_DEVICELIB_FTDI_TRAVIKFTDIDEVICE_H
#define TAVU_DEVICELIB_FTDI_TRAVIKFTDIDEVICE_H

#include "devicelib/core/DeviceTypes.h"
#include "devicelib/core/ErrorCodes.h"

#include <cstdint>
#include <string>
#include <vector>

class MessageDispatcher;

// The FTDI transport of the FTDI amplifier family. For now it holds the
// family's detection, identification and connection entry points, which work
// on serial numbers before any device object exists; the transport itself
// (data link, send and receive loops) joins it with the family's device core.
//
// A device id of this family is the FTDI chip's serial number without its
// trailing channel letter: the driver lists every chip channel as a device
// of its own (serial + 'A', serial + 'B'), and the letter is added back when a
// channel is opened.
//
// The statics keep no state and take no lock of their own; detection runs
// periodically on one thread while another connects or identifies.
class TravikFtdiDevice {
public:
    // Lists the device ids of the attached chips in the driver's order of
    // first appearance, one per chip. ErrorListDeviceFailed when the driver
    // cannot count its devices (the list is left as it was);
    // ErrorNoDeviceFound, with the list emptied, when there is none.
    static ErrorCodes_t detectDevices(std::vector<std::string>& deviceIds);
    // Serial of the index-th device of the driver's list, without its last
    // character (the channel letter) when cutChannelLetter; empty when the
    // driver fails.
    static std::string getDeviceSerial(uint32_t index, bool cutChannelLetter);
    // Position of a serial (channel letter included) in the driver's list;
    // -1 when it is absent or the driver cannot list.
    static int32_t getDeviceIndex(std::string serialWithChannel);
    // Success when deviceId is among the detected ids (exact, case-sensitive);
    // otherwise the error of detectDevices, or ErrorDeviceNotFound.
    static ErrorCodes_t isDeviceSerialDetected(std::string deviceId);
    // The identity of the device: the fixed identity of a demonstration
    // serial, otherwise the one in the chip's EEPROM, or 255, 255, 0 when the
    // chip cannot be read. Always Success.
    static ErrorCodes_t getDeviceInfo(std::string deviceId, int32_t& deviceVersion,
        int32_t& deviceSubversion, int32_t& fwVersion);
    // The device type of the identity (first matching row of the FTDI
    // identification table); ErrorDeviceTypeNotRecognized when none matches
    // (unknown identity, unreadable chip, demonstration serial).
    static ErrorCodes_t getDeviceType(std::string deviceId, DeviceTypes_t& type);

    // Builds the model object of the device's type (through the model
    // catalogue) and connects it; on success the caller owns it.
    // ErrorDeviceAlreadyConnected (pointer untouched) when messageDispatcher
    // is not null; ErrorDeviceTypeNotRecognized when the type is unknown or
    // has no model class; the code of the model's connect when that fails,
    // after the object was deinitialized and deleted and the pointer set to
    // null. fwPath is passed to connect. Defined with the library's entry
    // points (DeviceEntryPoints.cpp), above the families.
    static ErrorCodes_t connectDevice(
        std::string deviceId, MessageDispatcher*& messageDispatcher, std::string fwPath);

private:
    static DeviceIdentity_t readIdentity(const std::string& deviceId);
};

#endif
