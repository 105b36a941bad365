#ifndef TAVU_DEVICELIB_FPGA_TAVURUXADEVICE_H
#define TAVU_DEVICELIB_FPGA_TAVURUXADEVICE_H

#include "devicelib/core/DeviceTypes.h"
#include "devicelib/fpga/TavuDevice.h"
#include "devicelib/platform/cyapi/UsbDevice.h"
#include "devicelib/platform/cyapi/UsbEndpoint.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The transport of the amplifiers behind the USB data board: an FX3 USB
// controller with an FPGA that loads its image from the board's own flash.
//
// Commands go to the bulk OUT endpoint as one message of 32-bit
// little-endian words per queued entry: {0x5AA55AA5, 0, N, then N pairs
// (register, value)}, where register r holds words 2r (low half) and 2r + 1
// of the register image; a protocol message is followed 5 ms later by the
// trigger message {0x5AA55AA5, 1, 1, 64, 1}. The FPGA's frames come from the
// bulk IN endpoint in transfers of about 1 MiB into a 16 MiB byte ring with
// 1 MiB of spare room behind it; the parser cuts them (4-byte sync word,
// blocked data frames recognised) in batches of at least 1 MiB.
//
// Nothing is sent or read until the reset sequence has made sure the FPGA is
// configured (loading it from the flash when it is not). The board is closed
// when the threads are joined (disconnect, or the destructor, whichever comes
// first); both may run more than once.
//
// The statics detect, identify, connect and upgrade boards by serial number
// for the library's entry points; they keep no state and make their own
// board handles, so they may run on several threads at once.
class TavuRuxaDevice : public TavuDevice {
public:
    // ---- entry points ---------------------------------------------------------

    // Empties the list and appends the serial of every board, index 0
    // upward. ErrorNoDeviceFound (list empty) when there is none.
    static ErrorCodes_t detectDevices(std::vector<std::string>& deviceIds);
    // Success when a board has this serial; ErrorNoDeviceFound when there is
    // no board at all, else ErrorDeviceNotFound.
    static ErrorCodes_t isDeviceSerialDetected(std::string deviceId);
    // The identity the board at index reports (0xC1): version, subversion
    // and firmware version, or 255, 255, 0 when the board does not open or
    // does not answer.
    static void readDeviceInfo(
        int index, int32_t& deviceVersion, int32_t& deviceSubversion, int32_t& fwVersion);
    // The identity of a serial: the fixed one of the demonstration serial
    // (without touching any board), else readDeviceInfo of the board with
    // that serial (255, 255, 0 when none has it). Always Success.
    static ErrorCodes_t getDeviceInfo(std::string deviceId, int32_t& deviceVersion,
        int32_t& deviceSubversion, int32_t& fwVersion);
    // The device type of the serial's identity (first exact row of the
    // board version table); ErrorDeviceTypeNotRecognized when none matches.
    static ErrorCodes_t getDeviceType(std::string deviceId, DeviceTypes_t& type);
    // Builds and connects the model of the board's type (through the model
    // catalogue). The pointer must be null (else
    // ErrorDeviceAlreadyConnected, pointer untouched). An unknown type
    // answers ErrorDeviceTypeNotRecognized, a board whose firmware is too
    // old ErrorFwNotCompatible. When connect fails the device is
    // deinitialized and deleted, the pointer nulled and the code answered.
    // Defined with the library's entry points (DeviceEntryPoints.cpp).
    static ErrorCodes_t connectDevice(
        std::string deviceId, MessageDispatcher*& device, std::string fwPath);
    // Success when the board's type has a firmware upgrade, ErrorFwUpToDate
    // when not, ErrorDeviceTypeNotRecognized for an unknown type.
    static ErrorCodes_t isDeviceUpgradable(std::string deviceId);
    // Rewrites the board's flash from the firmware folder "FW" of the
    // working folder: the FX3 boot image when the board's copy is older than
    // revision 4, then the FPGA image of the type's upgrade, then the
    // board-information record with the new firmware version, each verified
    // before the next; the board must load its FPGA from the new image
    // before the record is written. The record is written last, so a board
    // whose upgrade was interrupted, or whose FPGA does not load the new
    // image, still reports its old version and is offered the upgrade again.
    // Every file is read (regular files only, never larger than its flash
    // region) and checked to be an image of its kind (RuxaFirmwareImage)
    // before anything is erased. Runs on the calling thread, one upgrade at a
    // time, and waits on the device clock.
    //   ErrorDeviceTypeNotRecognized  the type is not known
    //   ErrorDeviceConnectionFailed   no board has the serial, or it does not
    //                                 open for programming
    //   ErrorFwNotFound               an image file is missing or not a
    //                                 regular file (nothing written)
    //   ErrorFwUpgradeFailed          an image is larger than its region or
    //                                 is not an image of its kind (nothing
    //                                 written), or a step failed; the record
    //                                 then still holds the old firmware
    //                                 version
    static ErrorCodes_t upgradeDevice(std::string deviceId);

    // ---- the connected device -------------------------------------------------

    ~TavuRuxaDevice() override;
    // deinitialize, then the board is closed. Safe to run twice.
    ErrorCodes_t disconnect() override;
    // Attempts at writing one queued message before it is dropped.
    static constexpr int SendAttempts = 10;

protected:
    explicit TavuRuxaDevice(std::string deviceId);

    // ---- connection steps ---------------------------------------------------

    // Opens the board with the device's serial and sets up its bulk
    // endpoints; the path is not used (the FPGA image is in the flash).
    // ErrorDeviceConnectionFailed when no board has the serial, it does not
    // open, or it offers no bulk IN and OUT endpoint.
    ErrorCodes_t openConnection(std::string fwPath) override;
    // Closes the board; harmless when it is not open.
    ErrorCodes_t closeConnection() override;
    // The byte ring (16 MiB and 1 MiB of spare room), the outgoing message
    // buffers, then the TavuDevice buffers.
    ErrorCodes_t allocateBuffers() override;
    void freeBuffers() override;
    // Sets the stop flag and closes the board before joining the threads:
    // a bulk transfer in progress ends at once (instead of after its
    // time-out) and later ones fail at once, so disconnecting never waits on
    // the board.
    void joinWorkerThreads() override;
    // Makes sure the FPGA is configured: when the board says it is not,
    // loads it from the flash (ruxaLoadFpgaFromFlash: at most
    // RuxaFpgaLoadTimeOut of polling). Then
    // enables sending and reading, marks the device streaming and queues the
    // whole register image. ErrorDeviceConnectionFailed when the board does
    // not answer the query, ErrorFwLoadingFailed when the load fails or
    // takes too long.
    ErrorCodes_t runResetSequence() override;
    // The board's own report (UsbDevice::isBoardReady).
    bool boardReportsReady() override;

    // ---- the threads ----------------------------------------------------------

    // Until stop: while not enabled, waits; else sends the queued messages,
    // and reads one transfer whenever 1 MiB is free in the ring, napping
    // when there is nothing to do.
    void communicationLoop() override;
    // One bulk IN transfer of rxTransferBytes at the ring's write offset;
    // bytes past the ring's end are copied to its start. Answers the bytes
    // received (0 for a failed transfer that delivered nothing), or -1 when
    // the board is gone: then the link is marked lost
    // (ErrorDeviceConnectionFailed), so that the application learns of it
    // through getNextMessage and the commands instead of seeing a stream
    // that silently stopped; the board is not opened again.
    int32_t readDataFromDevice() override;
    void parseDataLoop() override;
    // Writes the entry's register message, with SendAttempts attempts;
    // a message that fails them all is dropped and reported through the
    // link state (linkStatus); a transfer that finds the board gone reports
    // it lost (ErrorDeviceConnectionFailed; it is not opened again).
    void sendQueuedMessage(uint32_t entryIdx) override;
    // The transport's write slot: sends the register message built in
    // txMessageBuffer (and the trigger after a protocol message); false,
    // with the OUT endpoint aborted, when a transfer failed.
    virtual bool sendMessageToDevice(int32_t messageType);

    // ---- members ----------------------------------------------------------------

    std::unique_ptr<cyapi::UsbDevice> usbDevice;
    cyapi::UsbEndpoint* bulkInEndpoint = nullptr;
    cyapi::UsbEndpoint* bulkOutEndpoint = nullptr;
    // Bytes asked of each bulk IN transfer: 1 MiB, truncated at open to a
    // multiple of the IN packet size.
    uint32_t rxTransferBytes = 0x100000;
    std::atomic<bool> communicationEnabled{false};
    // The outgoing register message (2 * txMaxWords + 3 words) and trigger
    // message (5 words), as the bytes sent: each word least significant
    // byte first.
    std::unique_ptr<uint32_t[]> txMessageBuffer;
    std::unique_ptr<uint32_t[]> triggerMessageBuffer;

private:
    // Words of the register message built in txMessageBuffer.
    uint32_t txMessageWords = 0;
};

#endif
