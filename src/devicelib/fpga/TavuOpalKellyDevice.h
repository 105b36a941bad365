#ifndef TAVU_DEVICELIB_FPGA_TAVUOPALKELLYDEVICE_H
#define TAVU_DEVICELIB_FPGA_TAVUOPALKELLYDEVICE_H

#include "devicelib/core/DeviceTypes.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/fpga/TavuDevice.h"
#include "devicelib/platform/frontpanel/FrontPanel.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The transport of every amplifier built on an Opal Kelly FPGA module.
//
// The statics list the modules by serial and connect, for a serial of the
// board catalogue, the model of its device type. A connected device
// opens its module by serial, loads the model's bitstream (looked up in the
// firmware folder, then in the working folder) and runs one communication
// thread that writes the queued register messages (register writes, then
// trigger pulses on trigger-in 0x53) and, once rxStartDelaySeconds have
// passed, reads the measurement stream from block pipe 0xA0 into the 16 MiB
// byte ring, whose frames the parser thread unpacks.
//
// A module lost during a pipe read (the library answers -1 or -2, or -4 once
// a reopen has failed) is closed and reopened after 1 s; a module that lost
// its design meanwhile is configured again (one that kept it is not), and
// the whole register image is resent; reading goes on in the same ring.
// While the module cannot be reopened, linkStatus() answers
// ErrorDeviceConnectionFailed and the recovery is tried again after every
// read; a message that still fails after ten writes is dropped and
// linkStatus() answers ErrorSendMessageFailed until the whole image has been
// written again.
//
// Once the threads run, every library call on the module's handle comes
// from the communication thread. Disconnecting therefore waits for a pipe
// read in progress, which ends when its bytes have arrived or at the
// library's read time-out, and leaves the module open; the destructor
// releases the handle, which closes it.
//
// A model class derives from it, applies its record (bitstreamFileName
// among it) and builds its register map in its constructor, supplies
// runResetSequence and calls deinitialize() in its destructor (so that no
// device thread runs while the model's part is destroyed).
class TavuOpalKellyDevice : public TavuDevice {
public:
    // The board interface.
    static constexpr int PipeOutAddress = 0xA0;
    static constexpr int BlockSize = 0x4000;
    static constexpr int TriggerInAddress = 0x53;
    static constexpr uint32_t RxRawBufferSize = 0x1000000;
    static constexpr int WriteAttempts = 10;

    ~TavuOpalKellyDevice() override;

    // Clears serials and appends the serial of every attached module, in the
    // library's order: Success, or ErrorNoDeviceFound when none is attached.
    static ErrorCodes_t detectDevices(std::vector<std::string>& serials);
    // The serial of module index (at most ten characters); empty when the
    // index is not below the module count.
    static std::string getDeviceSerial(uint32_t index);
    // Success when a module with this serial is attached; ErrorNoDeviceFound
    // when no module is, else ErrorDeviceNotFound.
    static ErrorCodes_t isDeviceSerialDetected(std::string serial);
    // Builds the model of the serial's device type (through the model
    // catalogue) and connects it with the firmware folder fwPath. Success
    // with device set; ErrorDeviceAlreadyConnected when device is set
    // already; ErrorDeviceTypeNotRecognized for a serial outside the board
    // catalogue or a type without a model class; otherwise connect's code,
    // the object deleted and device null. Defined with the library's entry
    // points (DeviceEntryPoints.cpp), above the families.
    static ErrorCodes_t connectDevice(
        std::string serial, MessageDispatcher*& device, std::string fwPath);

    // Stops and joins the device threads, frees the buffers; Success.
    ErrorCodes_t disconnect() override;

protected:
    explicit TavuOpalKellyDevice(std::string deviceId);

    // Opens the module by serial (ErrorDeviceConnectionFailed), finds the
    // bitstream in fwPath, then in the working folder (ErrorFwNotFound; what
    // is not a regular file counts as no bitstream and is never opened in a
    // way that waits), configures the FPGA and checks that the design answers
    // (ErrorFwLoadingFailed, also for a file larger than
    // BoundedFileReader::MaxFirmwareFileBytes, which is not read).
    ErrorCodes_t openConnection(std::string fwPath) override;
    // The byte ring, then the buffers of the device core.
    ErrorCodes_t allocateBuffers() override;
    ErrorCodes_t closeConnection() override;
    void freeBuffers() override;

    // The module's own report (okFrontPanel_IsBoardReady), as it gave it
    // when its FPGA was configured.
    bool boardReportsReady() override;
    void communicationLoop() override;
    // One pipe read of rxTransferBytes at rxRawBufferWriteOffset: the bytes
    // read, or the library's negative code after the recovery and the error
    // pause.
    int32_t readDataFromDevice() override;
    void parseDataLoop() override;
    // Builds txRegisters from queue entry entryIdx and writes them with up
    // to WriteAttempts calls of sendMessageToDevice.
    void sendQueuedMessage(uint32_t entryIdx) override;
    // Writes txRegisters and pulses the trigger bits of the message type;
    // false when the register write fails.
    virtual bool sendMessageToDevice(int messageType);
    // Opens frontPanel on deviceId; the library's code.
    int openBySerial();
    // TavuDevice::applyModelRecord, then the bitstream, the delay before the
    // first read and the bytes of one pipe read.
    void applyModelRecord(const TavuModelRecord_t& record);

    // The module's handle, for the life of the object.
    FrontPanelHandle frontPanel = nullptr;
    // The bitstream the model's FPGA runs.
    std::string bitstreamFileName = "top.bit";
    // Seconds after the communication thread starts before the first read.
    int32_t rxStartDelaySeconds = 1;
    // Register entries of the message being written.
    std::vector<FrontPanelRegisterEntry> txRegisters;
    // Bytes of one pipe read, a multiple of BlockSize; also the parser's
    // minimum batch.
    uint32_t rxTransferBytes = 0x100000;

private:
    // Open by serial, then configureBitstream.
    ErrorCodes_t openAndConfigure();
    // Look up the bitstream, configure the open module, check the design.
    ErrorCodes_t configureBitstream();
    // After a lost pipe read: close, pause, reopen (configuring the module
    // again only when it lost its design), resend the whole image.
    void recoverLostModule();

    // The firmware folder given to openConnection, kept for the reopen.
    std::string fwFolder;
    // okFrontPanel_IsBoardReady after the last configuration (written by
    // the thread that configures, read by the connecting thread).
    std::atomic<bool> moduleReportsReady{false};
    // Bytes beyond the 16 MiB of the ring: a read that starts near the end
    // runs into them and its tail is copied to the start.
    uint32_t rxRawBufferSlackBytes = 0;
};

#endif
