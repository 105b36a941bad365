#ifndef TAVU_DEVICELIB_CORE_ERRORCODES_H
#define TAVU_DEVICELIB_CORE_ERRORCODES_H

#include <cstdint>

// Result of every device operation: 0 is success; the bits above the low 16
// name the family of a failure (0x1 detection, 0x2 device EEPROM, 0x3
// connection and firmware, 0x4 commands and received packets, 0x5 features,
// 0x7 memory, 0x8 calibration). 0x8004000B is the one warning: the command
// was carried out with a clipped value.
enum ErrorCodes_t : uint32_t {
    Success = 0x00000000,

    ErrorNoDeviceFound = 0x00010001,
    ErrorListDeviceFailed = 0x00010002,
    ErrorDeviceNotFound = 0x00010003,

    ErrorEepromAlreadyConnected = 0x00020001,
    ErrorEepromConnectionFailed = 0x00020002,
    ErrorEepromDisconnectionFailed = 0x00020003,
    ErrorEepromNotConnected = 0x00020004,
    ErrorEepromReadFailed = 0x00020005,
    ErrorEepromWriteFailed = 0x00020006,
    ErrorEepromNotRecognized = 0x00020007,
    ErrorEepromInvalidAddress = 0x00020008,

    ErrorDeviceTypeNotRecognized = 0x00030001,
    ErrorDeviceAlreadyConnected = 0x00030002,
    ErrorDeviceNotConnected = 0x00030003,
    ErrorDeviceConnectionFailed = 0x00030004,
    ErrorFtdiConfigurationFailed = 0x00030005,
    ErrorDevicePingFailed = 0x00030006,
    ErrorDeviceFwResetFailed = 0x00030007,
    ErrorDeviceHwResetFailed = 0x00030008,
    ErrorDeviceDisconnectionFailed = 0x00030009,
    ErrorFwLoadingFailed = 0x0003000A,
    ErrorFwNotCompatible = 0x0003000B,
    ErrorFwUpToDate = 0x0003000C,
    ErrorFwNotFound = 0x0003000D,
    ErrorFwUpgradeFailed = 0x0003000E,

    ErrorSendMessageFailed = 0x00040001,
    ErrorCommandNotImplemented = 0x00040002,
    ErrorValueOutOfRange = 0x00040003,
    ErrorUnchangedValue = 0x00040004,
    ErrorInvalidProtocolLoop = 0x00040005,
    ErrorNoDataAvailable = 0x00040006,
    ErrorRepeatedHeader = 0x00040007,
    ErrorRepeatedTail = 0x00040008,
    ErrorIllFormedMessage = 0x00040009,
    ErrorWrongClampModality = 0x0004000A,
    ErrorCompensationNotAvailable = 0x0004000C,
    ErrorLiquidJunctionAndRecalibration = 0x0004000D,

    ErrorFeatureNotImplemented = 0x00050000,
    ErrorUpgradesNotAvailable = 0x00050001,

    ErrorMemoryInitialization = 0x00070000,

    ErrorCalibrationDirMissing = 0x00080000,
    ErrorCalibrationMappingMissing = 0x00080001,
    ErrorCalibrationMappingCorrupted = 0x00080002,
    ErrorCalibrationMappingIncomplete = 0x00080003,
    ErrorCalibrationFileMissing = 0x00080004,
    ErrorCalibrationLoadingFailed = 0x00080005,
    ErrorCalibrationNotLoadedYet = 0x00080006,
    ErrorCalibrationMappingWrongNumbering = 0x00080007,

    WarningValueClipped = 0x8004000B,

    ErrorUnknown = 0xFFFFFFFF
};

#endif
