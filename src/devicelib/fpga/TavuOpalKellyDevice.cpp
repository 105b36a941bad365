// The Opal Kelly transport: module listing, opening and configuring the
// module, the byte ring, the communication thread with its
// register writes, trigger pulses and pipe reads, and the recovery of a lost
// module.
#include "devicelib/fpga/TavuOpalKellyDevice.h"

#include "devicelib/core/BoundedFileReader.h"
#include "devicelib/core/Clock.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <utility>

namespace {

using namespace std::chrono_literals;

// Between the bit-0 pulse and the second pulse of a protocol or state-array
// message.
constexpr std::chrono::milliseconds TriggerPause(5);
// After a lost pipe read, before the module is opened again.
constexpr std::chrono::seconds ReconnectPause(1);
// After every failed pipe read.
constexpr std::chrono::milliseconds ReadErrorPause(100);
// A pass of the communication loop that sent and read nothing.
constexpr std::chrono::microseconds IdleSleep(1);
// Bytes of the buffer a serial is copied into: ten characters and the end.
constexpr std::size_t SerialBufferBytes = FrontPanelSerialLength + 1;

constexpr int TriggerBitApply = 0;
constexpr int TriggerBitProtocol = 1;
constexpr int TriggerBitStateArray = 3;
constexpr int TriggerBitZap = 4;

// The module stopped answering, was pulled out, or could not be opened again
// after that: the handle is closed and the module opened anew.
bool moduleLost(int64_t code)
{
    return code == FrontPanelCommunicationFailed || code == FrontPanelDeviceGone
        || code == FrontPanelDeviceNotOpen;
}

// A temporary library handle for the statics, released on every path.
class TemporaryHandle {
public:
    TemporaryHandle()
        : handle_(okFrontPanel_Construct())
    { }
    ~TemporaryHandle() { okFrontPanel_Destruct(handle_); }
    TemporaryHandle(const TemporaryHandle&) = delete;
    TemporaryHandle& operator=(const TemporaryHandle&) = delete;
    FrontPanelHandle get() const { return handle_; }

private:
    FrontPanelHandle handle_;
};

// The serial of module index, or empty when the library has none for it.
std::string moduleSerial(FrontPanelHandle handle, int index)
{
    std::array<char, SerialBufferBytes> serial{};
    if (okFrontPanel_GetDeviceListSerial(handle, index, serial.data(), serial.size())
        != FrontPanelNoError) {
        return std::string();
    }
    return std::string(serial.data());
}

} // namespace

// ---- construction -------------------------------------------------------------

TavuOpalKellyDevice::TavuOpalKellyDevice(std::string deviceId)
    : TavuDevice(std::move(deviceId))
    , frontPanel(okFrontPanel_Construct())
{
    rawRing.setSize(RxRawBufferSize);
}

TavuOpalKellyDevice::~TavuOpalKellyDevice()
{
    TavuOpalKellyDevice::deinitialize();
    okFrontPanel_Destruct(frontPanel);
    frontPanel = nullptr;
}

// ---- statics ---------------------------------------------------------------------

ErrorCodes_t TavuOpalKellyDevice::detectDevices(std::vector<std::string>& serials)
{
    serials.clear();
    const TemporaryHandle handle;
    const int count = okFrontPanel_GetDeviceCount(handle.get());
    if (count <= 0) {
        return ErrorNoDeviceFound;
    }
    for (int i = 0; i < count; ++i) {
        std::string serial = moduleSerial(handle.get(), i);
        // A module pulled out since it was counted has no serial any more.
        if (!serial.empty()) {
            serials.push_back(std::move(serial));
        }
    }
    return Success;
}

std::string TavuOpalKellyDevice::getDeviceSerial(uint32_t index)
{
    const TemporaryHandle handle;
    const int count = okFrontPanel_GetDeviceCount(handle.get());
    if (count <= 0 || index >= static_cast<uint32_t>(count)) {
        return std::string();
    }
    return moduleSerial(handle.get(), static_cast<int>(index));
}

ErrorCodes_t TavuOpalKellyDevice::isDeviceSerialDetected(std::string serial)
{
    const TemporaryHandle handle;
    const int count = okFrontPanel_GetDeviceCount(handle.get());
    if (count <= 0) {
        return ErrorNoDeviceFound;
    }
    for (int i = 0; i < count; ++i) {
        if (moduleSerial(handle.get(), i) == serial) {
            return Success;
        }
    }
    return ErrorDeviceNotFound;
}

// ---- connection ------------------------------------------------------------------

ErrorCodes_t TavuOpalKellyDevice::disconnect()
{
    deinitialize();
    return Success;
}

int TavuOpalKellyDevice::openBySerial()
{
    return okFrontPanel_OpenBySerial(frontPanel, deviceId.c_str());
}

ErrorCodes_t TavuOpalKellyDevice::openConnection(std::string fwPath)
{
    fwFolder = std::move(fwPath);
    return openAndConfigure();
}

ErrorCodes_t TavuOpalKellyDevice::openAndConfigure()
{
    if (openBySerial() != FrontPanelNoError) {
        return ErrorDeviceConnectionFailed;
    }
    return configureBitstream();
}

ErrorCodes_t TavuOpalKellyDevice::configureBitstream()
{
    std::string folder = fwFolder;
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    // The bitstream in the firmware folder, else in the working folder.
    // Whatever is not a regular file there (a FIFO, a folder, a device) is
    // no bitstream and is passed over unopened; a file too large to be one
    // of these FPGAs' bitstreams is refused without being read.
    std::string path = folder + bitstreamFileName;
    BoundedFileReader::Status_t found
        = BoundedFileReader::check(path, BoundedFileReader::MaxFirmwareFileBytes);
    if (found == BoundedFileReader::ReadMissing || found == BoundedFileReader::ReadNotRegularFile) {
        path = bitstreamFileName;
        found = BoundedFileReader::check(path, BoundedFileReader::MaxFirmwareFileBytes);
    }
    switch (found) {
    case BoundedFileReader::ReadOk:
        break;
    case BoundedFileReader::ReadMissing:
    case BoundedFileReader::ReadNotRegularFile:
        return ErrorFwNotFound;
    case BoundedFileReader::ReadTooLarge:
    case BoundedFileReader::ReadFailed:
        return ErrorFwLoadingFailed;
    }
    if (okFrontPanel_ConfigureFPGA(frontPanel, path.c_str()) != FrontPanelNoError) {
        return ErrorFwLoadingFailed;
    }
    if (okFrontPanel_IsFrontPanelEnabled(frontPanel) != 1) {
        return ErrorFwLoadingFailed;
    }
    moduleReportsReady = okFrontPanel_IsBoardReady(frontPanel) == 1;
    return Success;
}

ErrorCodes_t TavuOpalKellyDevice::closeConnection()
{
    okFrontPanel_Close(frontPanel);
    return Success;
}

// ---- buffers -----------------------------------------------------------------------

ErrorCodes_t TavuOpalKellyDevice::allocateBuffers()
{
    // A read that starts near the end of the ring writes on into the slack;
    // its tail is copied to the start of the ring.
    rxRawBufferSlackBytes = rxTransferBytes;
    if (!allocateRawRing(RxRawBufferSize, rxRawBufferSlackBytes)) {
        freeBuffers();
        return ErrorMemoryInitialization;
    }
    return TavuDevice::allocateBuffers();
}

void TavuOpalKellyDevice::freeBuffers()
{
    freeRawRing();
    TavuDevice::freeBuffers();
}

bool TavuOpalKellyDevice::boardReportsReady()
{
    // Asked on the connecting thread while the communication thread uses
    // the handle: the module's answer was taken when it was configured.
    return moduleReportsReady;
}

// ---- the communication thread ----------------------------------------------------

void TavuOpalKellyDevice::communicationLoop()
{
    txRegisters.reserve(txMaxRegisters);
    Clock& clock = deviceClock();
    const Clock::time_point readingStart = clock.now() + std::chrono::seconds(rxStartDelaySeconds);
    bool reading = false;

    while (!stopConnectionFlag) {
        const bool sent = sendQueuedMessages();
        if (reading) {
            // A read (done or failed) starts the next pass at once; a full
            // ring idles until the parser has made room.
            if (readIntoRxRawBuffer(rxTransferBytes) != RxRawReadNoRoom) {
                continue;
            }
        } else {
            const Clock::time_point now = clock.now();
            if (now > readingStart) {
                reading = true;
                markStreaming();
            } else if (!sent) {
                // Nothing to read yet: wait for the start of reading, or
                // for a message to send.
                idleWait(readingStart - now + IdleSleep);
                continue;
            }
        }
        if (!sent) {
            idleWait(IdleSleep);
        }
    }
}

int32_t TavuOpalKellyDevice::readDataFromDevice()
{
    const uint32_t length = std::min(rxTransferBytes, rxRawBufferSlackBytes);
    const int64_t result = okFrontPanel_ReadFromBlockPipeOut(
        frontPanel, PipeOutAddress, BlockSize, length, rawRing.writePointer());
    if (result >= 0) {
        // A read that ran past the end of the ring into the slack wraps.
        const uint32_t bytes = static_cast<uint32_t>(std::min<int64_t>(result, length));
        commitRawRead(bytes);
        return static_cast<int32_t>(bytes);
    }
    if (moduleLost(result)) {
        markStreamBreak();
        recoverLostModule();
    }
    idleWait(ReadErrorPause, [] { return false; });
    return static_cast<int32_t>(result);
}

void TavuOpalKellyDevice::recoverLostModule()
{
    okFrontPanel_Close(frontPanel);
    idleWait(ReconnectPause, [] { return false; });
    if (stopConnectionFlag) {
        return;
    }
    // A reopened module whose design still answers (it stopped answering
    // for a moment) goes on with it: the bitstream is not reloaded. One that
    // lost its design (it was unplugged or lost power) is configured again:
    // without it, it would never stream again and every register write
    // would go nowhere. While the module
    // does not open, the next read answers that it is not open and the
    // recovery is tried again, so that a module that comes back later is
    // found.
    if (openBySerial() != FrontPanelNoError
        || (okFrontPanel_IsFrontPanelEnabled(frontPanel) != 1 && configureBitstream() != Success)) {
        okFrontPanel_Close(frontPanel);
        setLinkLost(ErrorDeviceConnectionFailed);
        return;
    }
    resendRegisterImage();
    setLinkLost(Success);
}

void TavuOpalKellyDevice::parseDataLoop()
{
    runFrameParser(2, false, rxTransferBytes);
}

void TavuOpalKellyDevice::sendQueuedMessage(uint32_t entryIdx)
{
    const TavuTxMessage_t& message = txQueue.at(entryIdx);
    const uint32_t firstWord = message.offsetWord;
    const std::vector<uint16_t>& words = message.words;
    const uint32_t wordsNum
        = std::min<uint32_t>(message.length, static_cast<uint32_t>(words.size()));

    // Two consecutive words of the image per 32-bit register, the even
    // word in the low half.
    txRegisters.resize(wordsNum / 2);
    for (uint32_t j = 0; j < wordsNum / 2; ++j) {
        txRegisters[j].address = (firstWord + 2 * j) / 2;
        txRegisters[j].data = (static_cast<uint32_t>(words[2 * j + 1]) << 16) | words[2 * j];
    }

    bool written = false;
    for (int attempt = 0; attempt < WriteAttempts && !written; ++attempt) {
        written = sendMessageToDevice(message.type);
    }
    if (!written) {
        setMessageDropped(true);
    } else if (firstWord == 0 && wordsNum >= txDataWords) {
        // The whole image is on the board again.
        setMessageDropped(false);
    }
}

bool TavuOpalKellyDevice::sendMessageToDevice(int messageType)
{
    const uint32_t count = static_cast<uint32_t>(txRegisters.size());
    if (okFrontPanel_WriteRegisters(frontPanel, count, count > 0 ? txRegisters.data() : nullptr)
        != FrontPanelNoError) {
        return false;
    }
    const auto pulse
        = [this](int bit) { okFrontPanel_ActivateTriggerIn(frontPanel, TriggerInAddress, bit); };
    switch (messageType) {
    case TxMsgTypeCommand:
        pulse(TriggerBitApply);
        break;
    case TxMsgTypeProtocol:
        pulse(TriggerBitApply);
        deviceClock().sleepFor(TriggerPause);
        pulse(TriggerBitProtocol);
        break;
    case TxMsgTypeStateArray:
        pulse(TriggerBitApply);
        deviceClock().sleepFor(TriggerPause);
        pulse(TriggerBitStateArray);
        break;
    case TxMsgTypeZap:
        pulse(TriggerBitZap);
        break;
    default:
        break;
    }
    return true;
}
