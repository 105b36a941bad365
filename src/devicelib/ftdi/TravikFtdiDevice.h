#ifndef TAVU_DEVICELIB_FTDI_TRAVIKFTDIDEVICE_H
#define TAVU_DEVICELIB_FTDI_TRAVIKFTDIDEVICE_H

#include "devicelib/core/DeviceTypes.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/ftdi/SpiEeprom.h"
#include "devicelib/ftdi/TravikDevice.h"
#include "devicelib/ftdi/wire/TravikFrame.h"
#include "devicelib/ftdi/wire/TravikFrameParser.h"
#include "devicelib/platform/d2xx/D2xx.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class MessageDispatcher;
struct TravikModelRecord_t;

// The FTDI transport of the FTDI amplifier family, the base of every model
// class of the family. It holds the family's detection, identification and
// connection entry points, which work on serial numbers before any device
// object exists, and the link itself: the chip channels opened through the
// D2XX driver, the framing, and the receive and transmit loops.
//
// A device id of this family is the FTDI chip's serial number without its
// trailing channel letter: the driver lists every chip channel as a device
// of its own (serial + 'A', serial + 'B'), and the letter is added back when a
// channel is opened.
//
// The statics keep no state and take no lock of their own; detection runs
// periodically on one thread while another connects or identifies.
class TravikFtdiDevice : public TravikDevice {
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

    // ==== The link (TravikFtdiDeviceTransport.cpp, TravikFtdiDeviceLoops.cpp) ====
    //
    // The receive channel (rxChannel) and the transmit channel (txChannel)
    // of the chip, one handle when both letters are equal. connectionMutex
    // is held around every driver call on them, so that the EEPROM access
    // can release the link (pauseConnection) while the loops wait.
    //
    // The receive loop polls the driver's receive queue, reads into the byte
    // ring rxRawBuffer and feeds the frame parser; every good frame is
    // answered where rxAckRequired says so (a message the queue could not
    // take is not, so that the amplifier sends it again), acknowledgements
    // end the wait of sendCommand, and the other messages go to the receive
    // queue. The
    // transmit loop frames the messages of the transmit queue and writes
    // them. A chip that stops answering does not spin a core: failed driver
    // calls are retried after a pause, and after RxFailuresLimit of them in
    // a row the receive loop ends: parsingStatus goes to 0 (the received-
    // message consumer reads the device as lost once the queue is empty) and
    // acknowledged commands fail.
public:
    // Consecutive failed receive-status or read calls after which the
    // receive loop gives the chip up.
    static constexpr uint32_t RxFailuresLimit = 500;

    // Runs deinitialize, then closes the link.
    ~TravikFtdiDevice() override;

    // The family's connect sequence (TravikDevice::connect). While it runs,
    // its waits for the hardware (settling, reset pulses) end at once when
    // the open chip reports that its amplifier is ready at once (a
    // simulated chip set so); a real chip never does and gets every wait.
    ErrorCodes_t connect(std::string fwPath) override;
    // deinitialize, then closeConnection; Success, or
    // ErrorDeviceDisconnectionFailed when a channel would not close.
    ErrorCodes_t disconnect() override;
    // Boots the FPGA first (bootFpga; its failure ends the open), then opens
    // the receive channel and, when its letter differs, the transmit
    // channel (see openChannel); with equal letters the two handles are the
    // same. When the transmit channel fails, the receive channel is closed
    // again. fwPath is not used.
    ErrorCodes_t openConnection(std::string fwPath) override;
    // The byte ring (RxRawBufferSize + 1 bytes) and the frame buffer
    // (TxRawBufferSize bytes, starting with txSyncBytes), then the device
    // core's buffers; ErrorMemoryInitialization, with everything freed, when
    // memory is short.
    ErrorCodes_t allocateBuffers() override;
    // Closes the channels and releases the handles; a channel that fails to
    // close answers ErrorDeviceDisconnectionFailed at once, keeping its
    // handle. Nothing open: Success.
    ErrorCodes_t closeConnection() override;
    void freeBuffers() override;
    // pause: closes the channels, keeping the handle objects (a failing
    // close answers ErrorDeviceDisconnectionFailed); otherwise opens them
    // again into the same objects and answers the first error. The caller
    // holds connectionMutex, so that neither loop touches a closed handle.
    virtual ErrorCodes_t pauseConnection(bool pause);

    // ==== SPI EEPROM and FPGA boot (TravikFtdiDeviceEeprom.cpp) ====
    //
    // The board's SPI EEPROM hangs on the serial engine of channel
    // spiChannel. An access releases the data link (pauseConnection) under
    // connectionMutex and commandMutex, so that neither loop touches the
    // closed handles and no command is sent, awaited or retried meanwhile;
    // it opens the EEPROM, moves the values, closes it and restores the
    // link; then it pings the amplifier (up to six times) and pulses the
    // hardware reset (1 ms).

    // Size of the EEPROM: 2048 and Success once the channel data exist,
    // else 0 and ErrorEepromNotConnected.
    ErrorCodes_t getEepromSize(uint32_t& size) override;
    // Value i has sizes[i] bytes (1 to 4) at addresses[i], most significant
    // byte first. Refused before any transfer: ErrorEepromNotConnected
    // before the channel data exist, ErrorValueOutOfRange for lists of
    // different lengths or a size outside 1-4, ErrorEepromInvalidAddress
    // for a value that does not fit the memory. Otherwise the first error of
    // the access (opening the EEPROM, a value's transfer), reported after
    // the link was restored, else ErrorDevicePingFailed when the amplifier
    // does not answer afterwards, else Success. readEeprom sizes values to
    // the addresses (values not read are 0).
    ErrorCodes_t readEeprom(std::vector<uint32_t>& values, std::vector<uint32_t> addresses,
        std::vector<uint32_t> sizes) override;
    ErrorCodes_t writeEeprom(std::vector<uint32_t> values, std::vector<uint32_t> addresses,
        std::vector<uint32_t> sizes) override;
    // Creates the EEPROM accessor (nothing is opened or read) and zeroes the
    // offset calibration tables in force and as loaded: per range, one 0 A
    // (voltage-clamp current offsets) or 0 V (current-clamp voltage
    // offsets) per channel, for the tables the model has. Runs with
    // commandMutex held (createChannelData).
    void loadCalibration() override;
    // Drops the accessor.
    void unloadCalibration() override;
    // The channel data, then the calibration (unloadCalibration).
    void destroyChannelData() override;
    // With spiBootMode 1: opens the serial engine of spiChannel, writes the
    // boot pattern to the upper output lines (0x01, then 0x08, as outputs
    // 0x3F) and waits 35 s of the device clock while the FPGA loads (not
    // at all when the chip reports its board ready at once), then
    // releases the channel and the library. ErrorEepromConnectionFailed,
    // with everything released, when the channel is not listed, does not
    // open, cannot be set up or refuses the pattern. Otherwise Success at
    // once.
    virtual ErrorCodes_t bootFpga();

    // Opens the chip channel deviceId + channel into handle: latency timer
    // 2 ms, USB transfers of 4096 bytes both ways, both driver buffers
    // purged. ErrorDeviceConnectionFailed when it does not open;
    // ErrorFtdiConfigurationFailed, with the channel closed again, when a
    // setting fails.
    ErrorCodes_t openChannel(FtHandle& handle, char channel);

protected:
    explicit TravikFtdiDevice(std::string deviceId);

    // Fills every model table of the family from a model's record (defined
    // in models/TravikModelRecord.cpp, so that the family's files include no
    // model file): each count from the size of its list, the switch-word
    // image as zeros, and the selected range, resolution and sampling rate
    // at the record's defaults. Sends nothing.
    void applyModelRecord(const TravikModelRecord_t& record);
    // The compensation control of each user parameter that the record
    // gives; a model copies them to every channel when its compensations are
    // initialized.
    std::array<CompensationControl_t, CompensationUserParamsNum> modelCompensationControls;

    void rxLoop() override;
    void txLoop() override;
    // Waits while the queue is full (or its ring lacks room for the words);
    // a message that finds the device stopping with the queue full, or that
    // has no buffers to go to, is dropped.
    void stackOutgoingMessage(
        uint16_t opcode, const std::vector<uint16_t>& words, uint16_t length) override;

    // What the receive loop keeps between two reads: the frame parser, the
    // ring positions (the next byte to parse, where the next read lands,
    // the bytes in between), the write position in the receive queue's
    // word ring, the next record of the receive queue, and the frames lost
    // since the last data-loss record (good frames that could not be queued
    // because the consumer held their place). A new connection starts from
    // zero.
    struct RxLinkState_t {
        RxLinkState_t(
            uint32_t maxPayloadWords, const std::array<uint8_t, 2>& syncBytes, uint16_t crcInit);
        TravikFrameParser parser;
        uint32_t readPos = 0;
        uint32_t writePos = 0;
        uint32_t unparsed = 0;
        uint32_t dataPos = 0;
        uint32_t queueWriteIdx = 0;
        uint64_t pendingLoss = 0;
    };
    RxLinkState_t newRxLinkState() const;
    // Appends bytes to the byte ring at the write position (they must fit
    // the room the parser leaves) and keeps its mirror byte.
    void appendRawBytes(RxLinkState_t& link, const uint8_t* bytes, uint32_t n);
    // Parses the unparsed bytes of the ring and hands out every frame found.
    void parseReceivedBytes(RxLinkState_t& link);

    // 1: the board's FPGA is booted over the MPSSE engine when the
    // connection opens (model).
    int32_t spiBootMode = 0;
    // The receive and transmit channel handles; the same object when the
    // letters are equal. Read and written under connectionMutex.
    std::shared_ptr<FtHandle> rxFtdiHandle;
    std::shared_ptr<FtHandle> txFtdiHandle;
    // The EEPROM accessor while the channel data exist.
    std::unique_ptr<SpiEeprom> spiEeprom;
    // Channel letters (model): the MPSSE engine's, the receive link's and
    // the transmit link's.
    char spiChannel = 'A';
    char rxChannel = 'B';
    char txChannel = 'B';
    // The sync pair searched for, and the initial value of the CRC of
    // received frames; the same for transmitted frames.
    std::array<uint8_t, 2> rxSyncBytes = TravikSyncBytes;
    uint16_t rxSyncWord = TravikSyncWord;
    std::array<uint8_t, 2> txSyncBytes = TravikSyncBytes;
    uint16_t txSyncWord = TravikSyncWord;

private:
    // Whether the open receive channel's amplifier reports that it is ready
    // at once; false while the link is closed or busy.
    bool chipReportsReady();
    // Closes one open handle (handle set to null on success).
    static ErrorCodes_t closeHandle(FtHandle& handle);
    // The handles' present values (null when closed); under connectionMutex.
    FtHandle rxHandleLocked() const;
    FtHandle txHandleLocked() const;
    // Writes one framed message, with up to three attempts.
    void writeFrame(std::size_t frameBytes);
    // Pauses the receive loop for d of the device clock, or until a stop.
    void rxIdlePause(std::chrono::milliseconds d);
    // Handing out one frame that the parser found good. Under the receive
    // queue's lock the words and the record are written and counted, unless
    // the consumer holds their place for decoding: the frame is then
    // dropped, and counts as lost unless the amplifier waits for its
    // acknowledgement, which it then does not get (the amplifier sends it
    // again). A frame whose code asks for it is acknowledged once queued, or
    // when its code is not queued at all.
    void queueMessage(RxLinkState_t& link, const TravikFrameParser::Frame_t& frame, uint32_t words);
    // Queues a data-loss record of count; false when the consumer holds its
    // place.
    bool queueLossRecord(RxLinkState_t& link, uint32_t count);
    // The checks of readEeprom and writeEeprom before any transfer.
    ErrorCodes_t checkEepromAccess(
        const std::vector<uint32_t>& addresses, const std::vector<uint32_t>& sizes) const;
    // After an access: up to six pings; the first answered one is followed
    // by the reset pulse. reopen: after each failed ping the EEPROM channel
    // is opened and closed around a paused link once more. Both run with
    // commandMutex held (readEeprom, writeEeprom).
    ErrorCodes_t accessEeprom(
        std::size_t count, bool reopen, const std::function<ErrorCodes_t(std::size_t)>& access);
    ErrorCodes_t pingAndReset(bool reopen);
    // Payload word i of a frame in the byte ring.
    uint16_t rawPayloadWord(const TravikFrameParser::Frame_t& frame, uint32_t i) const;
};

#endif
