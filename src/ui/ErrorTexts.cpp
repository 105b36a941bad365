/*
 * Turns the codes of three families into the texts that a warning box shows. Each family has one
 * function for the message and one for the hint, so a new code needs an entry in both. boxText
 * then joins the two results, and the message "NONE" makes it answer the empty text. Texts that
 * name the support address are built on each call and so pick up a changed setting, and
 * protocolPath supplies the file paths quoted in the protocol-list texts.
 */
#include "ui/ErrorTexts.h"

#include "ui/ProgramInfo.h"
#include "ui/SupportContact.h"

#include <QDir>

namespace {

// The signal for success, shared by the tables and boxText, which compares it by content. A
// message with exactly this text suppresses the box, whoever passes it, so no real error may use
// it. It is a namespace-scope object, so code that runs during the static initialisation of
// another source file may find it not yet built.
const QString NoneText = QStringLiteral("NONE");

// Answers several EEPROM, connection, configuration and sending errors and the unknown error, so a
// change of wording here reaches them all. The full stop belongs to the text because boxText adds
// none after a hint.
QString restartHint()
{
    return "Try to unplug and replug the device and restart " + program_info::name() + ".";
}

// For missing pieces: the calibration directory, the mapping file or a calibration file. A
// corrupted, incomplete or wrongly numbered mapping and a failed loading get
// calibrationPersistsHint instead.
QString calibrationCopyHint()
{
    return QStringLiteral("Please copy all the calibration files as explained after the purchase");
}

// Adds a support contact to the advice to copy the files. The address is looked up on each call,
// so turning this text into a constant would freeze the setting.
QString calibrationPersistsHint()
{
    return "Please copy all the calibration files as explained after the purchase.\nIf the problem "
           "persists, contact "
        + SupportContact::address();
}

QString oldNameRestartHint()
{
    return QStringLiteral("Try to unplug and replug the device and restart Travik.");
}

// Shared by the codes for a command, feature or compensation that is not available and for values
// that are out of range or unchanged.
QString wontIssueHint()
{
    return QStringLiteral("The command won't be issued");
}

// baseName carries no folder and no extension, since protocolPath adds both: "vhold0" gives a text
// that names TAVU/Protocols/vhold0.yaml under the home folder. The text is only advice; nothing
// here looks whether the file exists.
QString protocolFileMissingHint(const QString& baseName)
{
    return "Check that the file " + ErrorTexts::protocolPath(baseName)
        + " exists.\nIf it doesn't please copy it from Protocols folder within "
        + program_info::name() + " installation path.";
}

} // namespace

// The switch has no default label, which lets a compiler warn about an enumerator without a case;
// adding one would hide such a gap. Some codes share a message, so a text does not always identify
// its code.
QString ErrorTexts::deviceErrorMessage(ErrorCodes_t code)
{
    switch (code) {
    case Success:
        return NoneText;
    case ErrorNoDeviceFound:
        return QStringLiteral("No devices detected");
    case ErrorListDeviceFailed:
        return QStringLiteral("Devices detection failed");
    case ErrorDeviceNotFound:
        return QStringLiteral("The requested device is not found");
    // Shares both message and hint with ErrorEepromConnectionFailed, so the box reads the same for
    // the two.
    case ErrorEepromAlreadyConnected:
        return QStringLiteral("Connection to device EEPROM failed");
    case ErrorEepromConnectionFailed:
        return QStringLiteral("Connection to device EEPROM failed");
    case ErrorEepromDisconnectionFailed:
        return QStringLiteral("Disconnection from device EEPROM failed");
    case ErrorEepromNotConnected:
        return QStringLiteral("Not connected to device EEPROM");
    case ErrorEepromReadFailed:
        return QStringLiteral("Read from device EEPROM failed");
    case ErrorEepromWriteFailed:
        return QStringLiteral("Write to device EEPROM failed");
    case ErrorEepromNotRecognized:
        return QStringLiteral("Device EEPROM not recognized");
    case ErrorEepromInvalidAddress:
        return QStringLiteral("Trying to write to invalid EEPROM address");
    case ErrorDeviceTypeNotRecognized:
        return "Device type not controllable with " + program_info::name() + ".";
    case ErrorDeviceAlreadyConnected:
        return QStringLiteral("Device already connected");
    case ErrorDeviceNotConnected:
        return QStringLiteral("Device not connected");
    case ErrorDeviceConnectionFailed:
        return QStringLiteral("Connection to device failed");
    case ErrorFtdiConfigurationFailed:
        return QStringLiteral("Ftdi configuration failed");
    case ErrorDevicePingFailed:
        return QStringLiteral("Device ping failed");
    case ErrorDeviceFwResetFailed:
        return QStringLiteral("Device FW reset failed");
    case ErrorDeviceHwResetFailed:
        return QStringLiteral("Device HW reset failed");
    case ErrorDeviceDisconnectionFailed:
        return QStringLiteral("Disconnection from device failed");
    case ErrorFwLoadingFailed:
        return QStringLiteral("Failed to load amplifier's FW");
    case ErrorFwNotCompatible:
        return QStringLiteral("The amplifier's FW version is not compatible with this SW");
    case ErrorFwUpToDate:
        return QStringLiteral(
            "The amplifier's FW version is already up to date or the new FW is not available");
    case ErrorFwNotFound:
        return QStringLiteral("The amplifier's FW was not found");
    case ErrorFwUpgradeFailed:
        return QStringLiteral("The amplifier's FW upgrade procedure failed");
    case ErrorSendMessageFailed:
        return QStringLiteral("Failed to send message to the device");
    case ErrorCommandNotImplemented:
        return QStringLiteral("Command not implemented");
    case ErrorValueOutOfRange:
        return QStringLiteral("Value out of range for the device");
    case ErrorUnchangedValue:
        return QStringLiteral("Trying to issue a command with an unchanged value");
    case ErrorInvalidProtocolLoop:
        return QStringLiteral("The protocol has an invalid loop");
    case ErrorNoDataAvailable:
        return QStringLiteral("No data available");
    case ErrorRepeatedHeader:
        return QStringLiteral("Header packet received more than once");
    case ErrorRepeatedTail:
        return QStringLiteral("Tail packet received more than once");
    case ErrorIllFormedMessage:
        return QStringLiteral("Received ill formed packet");
    case ErrorWrongClampModality:
        return QStringLiteral("Traying to perform an operation in an invalid clamping modality");
    case ErrorCompensationNotAvailable:
        return QStringLiteral("Trying to an unavailable compensation");
    case ErrorLiquidJunctionAndRecalibration:
        return QStringLiteral("Cannot do the offset recalibration and the liquid junction "
                              "compensation at the same time");
    case ErrorFeatureNotImplemented:
        return QStringLiteral("This feature is not implemented for the current device");
    case ErrorUpgradesNotAvailable:
        return QStringLiteral("No upgrades available for the current device");
    case ErrorMemoryInitialization:
        return QStringLiteral("Failed to initialize the memory needed by the software");
    case ErrorCalibrationDirMissing:
        return QStringLiteral("Calibration directory missing");
    case ErrorCalibrationMappingMissing:
        return QStringLiteral("Calibration mapping file missing");
    case ErrorCalibrationMappingCorrupted:
        return QStringLiteral("Calibration mapping file corrupted");
    case ErrorCalibrationMappingIncomplete:
        return QStringLiteral("Calibration mapping file corrupted");
    case ErrorCalibrationFileMissing:
        return QStringLiteral("Calibration file missing");
    case ErrorCalibrationLoadingFailed:
        return QStringLiteral("Calibration loading procedure failed");
    case ErrorCalibrationNotLoadedYet:
        return QStringLiteral("Calibrations not loaded yet");
    case ErrorCalibrationMappingWrongNumbering:
        return QStringLiteral("Wrong numbering of the caliration mapping file");
    // Same message as ErrorValueOutOfRange. Only the hint tells the two apart: here the value has
    // been clipped, there the command won't be issued.
    case WarningValueClipped:
        return QStringLiteral("Value out of range for the device");
    case ErrorUnknown:
        return QStringLiteral("Unknown error");
    }
    // Reached by a value that matches no case, such as an integer cast to the enum. The empty
    // answer differs from NoneText, so boxText does not take it for success.
    return QString();
}

// Must be kept in step with the cases of deviceErrorMessage. An empty hint is a normal answer for
// a code with no advice to give: ErrorNoDeviceFound ends up as "No devices detected." in the box.
QString ErrorTexts::deviceErrorHint(ErrorCodes_t code)
{
    const QString name = program_info::name();
    switch (code) {
    case Success:
        return NoneText;
    case ErrorNoDeviceFound:
        return QString();
    case ErrorListDeviceFailed:
        return "If any device is connected try restarting " + name + ".";
    case ErrorDeviceNotFound:
        return "Please, close " + name + ", unplug and replug the device and restart " + name + ".";
    // These six share one hint. ErrorEepromNotRecognized and ErrorEepromInvalidAddress stay apart
    // because their advice differs: the first doubts that the device is usable with the program,
    // the second gives the support address.
    case ErrorEepromAlreadyConnected:
    case ErrorEepromConnectionFailed:
    case ErrorEepromDisconnectionFailed:
    case ErrorEepromNotConnected:
    case ErrorEepromReadFailed:
    case ErrorEepromWriteFailed:
        return restartHint();
    case ErrorEepromNotRecognized:
        return "This device probably is not usable with " + name + ".";
    case ErrorEepromInvalidAddress:
        return "Please try again or write to " + SupportContact::address() + " for support.";
    case ErrorDeviceTypeNotRecognized:
        return "Check the device info in \"?\" menu and\ncontact " + SupportContact::address()
            + " to know\nwhich software you should use with your device.";
    case ErrorDeviceAlreadyConnected:
        return QString();
    case ErrorDeviceNotConnected:
        return QString();
    case ErrorDeviceConnectionFailed:
        return restartHint();
    case ErrorFtdiConfigurationFailed:
        return restartHint();
    case ErrorDevicePingFailed:
    case ErrorDeviceFwResetFailed:
    case ErrorDeviceHwResetFailed:
        return oldNameRestartHint();
    case ErrorDeviceDisconnectionFailed:
        return restartHint();
    case ErrorFwLoadingFailed:
        return "Please, contact " + SupportContact::address()
            + " for support, telling that you are using\n" + name
            + ", and reporting this problem together with the S/N of the amplifier.";
    case ErrorFwNotCompatible:
        return QStringLiteral(
            "You can upgrade the amplifier's FW by clicking Upgrade FW in the Advanced menu.");
    case ErrorFwUpToDate:
        return QStringLiteral("This device's FW cannot be upgraded with the current SW version.");
    case ErrorFwNotFound:
        return "If you need to upgrade your device's FW please contact " + SupportContact::address()
            + " for more information\non the available FW versions for your device.";
    case ErrorFwUpgradeFailed:
        return "Please try again. If this is not your first attempt please contact "
            + SupportContact::address() + ".";
    case ErrorSendMessageFailed:
        return restartHint();
    case ErrorCommandNotImplemented:
        return wontIssueHint();
    case ErrorValueOutOfRange:
        return wontIssueHint();
    case ErrorUnchangedValue:
        return wontIssueHint();
    case ErrorInvalidProtocolLoop:
        return QStringLiteral("Try to rearrange the loop items in the protocol");
    case ErrorNoDataAvailable:
        return QString();
    // Here and in the next two cases the hint tells how the packet is treated, not what the user
    // should do.
    case ErrorRepeatedHeader:
        return QStringLiteral("Ignoring subsequent headers");
    case ErrorRepeatedTail:
        return QStringLiteral("Ignoring subsequent tails");
    case ErrorIllFormedMessage:
        return QStringLiteral("Ignoring the data contained within");
    case ErrorWrongClampModality:
        return QStringLiteral("Try changing clamping modality");
    case ErrorCompensationNotAvailable:
        return wontIssueHint();
    case ErrorLiquidJunctionAndRecalibration:
        return QStringLiteral("Stop the execution of one of the two before starting the other");
    case ErrorFeatureNotImplemented:
        return wontIssueHint();
    case ErrorUpgradesNotAvailable:
        return QString();
    case ErrorMemoryInitialization:
        return "Try to restart " + name
            + ". If the problem persists consider restarting the computer or using another PC.";
    case ErrorCalibrationDirMissing:
        return calibrationCopyHint();
    case ErrorCalibrationMappingMissing:
        return calibrationCopyHint();
    case ErrorCalibrationMappingCorrupted:
    case ErrorCalibrationMappingIncomplete:
        return calibrationPersistsHint();
    case ErrorCalibrationFileMissing:
        return calibrationCopyHint();
    case ErrorCalibrationLoadingFailed:
        return calibrationPersistsHint();
    case ErrorCalibrationNotLoadedYet:
        return QString();
    case ErrorCalibrationMappingWrongNumbering:
        return calibrationPersistsHint();
    case WarningValueClipped:
        return QStringLiteral("The value has been clipped");
    case ErrorUnknown:
        return restartHint();
    }
    return QString();
}

// Works on the plain number because ErrorManager.h only declares the status enum, so its
// enumerators have no names here. If the protocol model renumbers its outcomes, the literals here
// and in protocolStatusHint must change too, and the compiler will not point that out.
QString ErrorTexts::protocolStatusMessage(uint32_t status)
{
    if (status == 0) {
        return NoneText;
    }
    // Zero has already returned and the type is unsigned, so this covers 1 to 9. They share one
    // message and the hint carries the reason: status 4 gives "Couldn't start the selected
    // protocol" with "Too many protocol items for this device."
    if (status <= 9) {
        return QStringLiteral("Couldn't start the selected protocol");
    }
    // Has no hint of its own, so the box reads "The selected protocol is inhibited."
    if (status == 10) {
        return QStringLiteral("The selected protocol is inhibited");
    }
    return QString();
}

QString ErrorTexts::protocolStatusHint(uint32_t status)
{
    switch (status) {
    case 0:
        return NoneText;
    case 1:
        return QStringLiteral("A sequence requires more protocol items than are available.");
    case 2:
        return QStringLiteral("Two sequences are overlapped.");
    case 3:
        return QStringLiteral("Protocol items found after an infinite sequence.");
    case 4:
        return QStringLiteral("Too many protocol items for this device.");
    case 5:
        return QStringLiteral("No protocol items found for this device.");
    case 6:
        return QStringLiteral("The stimulus value is too high.");
    case 7:
        return QStringLiteral("The stimulus value is too low.");
    case 8:
        return QStringLiteral("The duration of one protocol items is too low.");
    case 9:
        return "The protocol was not processed correctly.\nPlease try again or write to "
            + SupportContact::address() + " for support.";
    // Takes 10, whose message stands alone, and the values above it, for which the message is
    // empty as well.
    default:
        return QString();
    }
}

// As with the device codes, there is no default label, and a value outside the enumerators leaves
// the switch for the empty text.
QString ErrorTexts::protocolListErrorMessage(ProtocolListError_t error)
{
    switch (error) {
    case ProtocolListNoError:
        return NoneText;
    case ProtocolListCreationFailed:
        return QStringLiteral("Couldn't create protocol");
    case ProtocolListNoProtocolSelected:
        return QStringLiteral("No protocol selected");
    case ProtocolListLiquidJunctionNotLoaded:
        return QStringLiteral("Failed to load protocol for liquid junction compensation");
    case ProtocolListRestingPotentialNotLoaded:
        return QStringLiteral("Failed to load protocol for resting potential");
    case ProtocolListLastExecutedNotLoaded:
        return QStringLiteral("Failed to load last executed protocol");
    case ProtocolListNoLastFile:
        return "No file protocols from last " + program_info::name() + " execution "
            + protocolPath("last") + " found";
    case ProtocolListDefaultNotLoaded:
        return QStringLiteral("Failed to load the file of deafult protocols");
    }
    return QString();
}

QString ErrorTexts::protocolListErrorHint(ProtocolListError_t error)
{
    switch (error) {
    case ProtocolListNoError:
        return NoneText;
    case ProtocolListCreationFailed:
        return QStringLiteral("A protocol with the same name already exists.\nPlease select unique "
                              "names for new protocols.");
    case ProtocolListNoProtocolSelected:
        return QString();
    case ProtocolListLiquidJunctionNotLoaded:
        // The base name must match the protocol file whose loading failed, or the user is sent to
        // the wrong file; the same holds for "ihold0" and "default" below.
        return protocolFileMissingHint("vhold0");
    case ProtocolListRestingPotentialNotLoaded:
        return protocolFileMissingHint("ihold0");
    case ProtocolListLastExecutedNotLoaded:
        return "It is possible that the file " + protocolPath("last protocol")
            + " was not correctly saved during the last execution.";
    case ProtocolListNoLastFile:
        return QStringLiteral("Loading default protocols.");
    case ProtocolListDefaultNotLoaded:
        return protocolFileMissingHint("default");
    }
    return QString();
}

// Tests only the message, which is enough because the tables answer "NONE" for message and hint
// together. "Device not connected" with an empty hint gives "Device not connected."; "Value out of
// range for the device" with "The command won't be issued" gives the message, a colon, a line
// break and the hint. An empty message is not the signal for success: with an empty hint it gives
// ".".
QString ErrorTexts::boxText(const QString& message, const QString& hint)
{
    if (message == NoneText) {
        return QString();
    }
    return hint.isEmpty() ? message + "." : message + ":\n" + hint;
}

// Builds the text of a path and neither checks nor creates the file. The program name is a folder
// in it, so changing program_info::name() also changes where the user is told to look. Forward
// slashes will do because Qt accepts them on every platform.
QString ErrorTexts::protocolPath(const QString& baseName)
{
    return QDir::homePath() + "/" + program_info::name() + "/Protocols/" + baseName + ".yaml";
}
