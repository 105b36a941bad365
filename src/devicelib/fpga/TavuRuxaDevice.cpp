// The USB data-board transport: the entry points that work on serial
// numbers, opening and closing the board, the reset sequence that makes
// sure its FPGA is configured, and the communication and parser threads.
// The firmware upgrade is in TavuRuxaDeviceUpgrade.cpp.
#include "devicelib/fpga/TavuRuxaDevice.h"

#include "devicelib/core/Clock.h"
#include "devicelib/fpga/RuxaBoardAccess.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <utility>

using cyapi::UsbDevice;

namespace {

using std::chrono::milliseconds;

// The byte ring and the spare room behind it, for transfers that run past
// its end.
constexpr uint32_t RawRingBytes = 0x1000000;
constexpr uint32_t RawSpareBytes = 0x100000;
// Free room the loop wants before a read, and the parser's batch: one full
// transfer, whatever rxTransferBytes is.
constexpr uint32_t ReadRoomBytes = 0x100000;
constexpr uint32_t ParserBatchBytes = 0x100000;

constexpr uint32_t SyncWord = 0x5AA55AA5;
constexpr uint32_t RegisterMessageType = 0;
constexpr uint32_t TriggerMessageType = 1;
constexpr uint32_t TriggerRegister = 64;

// The pause between a protocol message and its trigger.
constexpr milliseconds TriggerPause(5);
// The communication loop's waits. Each ends early on stop, and the first
// two on what they wait for, so none of them delays the stream or a command:
// - until the reset sequence enables the loop: it notifies, so the wait
//   ends at once; 100 ms only bounds a wait that nothing else ends, instead
//   of spinning through the seconds of an FPGA load;
// - while the ring lacks room for a transfer (the parser is behind): a
//   queued message ends it. 1 ms, not a nap of 1 us: on the steady clock a
//   1 us nap is a busy loop that takes a core from the parser, the very
//   thread that is behind, and the benchmark of the 10 MHz stream shows no
//   headroom gained by it; the board's FIFO holds far more than 1 ms of
//   the stream;
// - after a read that found the board gone: its transfers then fail at
//   once instead of after the endpoint's time-out, and the loop would spin
//   until the disconnection.
constexpr milliseconds DisabledWait(100);
constexpr milliseconds IdleNap(1);
constexpr milliseconds GoneBoardPause(10);

// Stores v at word index of a message buffer, least significant byte first.
void storeWord(uint32_t* buffer, uint32_t index, uint32_t v)
{
    uint8_t* p = reinterpret_cast<uint8_t*>(buffer + index);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

} // namespace

// ---- entry points -----------------------------------------------------------------

ErrorCodes_t TavuRuxaDevice::detectDevices(std::vector<std::string>& deviceIds)
{
    deviceIds.clear();
    const int count = ruxaCountDevices();
    if (count == 0) {
        return ErrorNoDeviceFound;
    }
    for (int i = 0; i < count; ++i) {
        deviceIds.push_back(ruxaGetDeviceSerial(i));
    }
    return Success;
}

ErrorCodes_t TavuRuxaDevice::isDeviceSerialDetected(std::string deviceId)
{
    std::vector<std::string> serials;
    const ErrorCodes_t result = detectDevices(serials);
    if (result != Success) {
        return result;
    }
    for (const std::string& serial : serials) {
        if (serial == deviceId) {
            return Success;
        }
    }
    return ErrorDeviceNotFound;
}

void TavuRuxaDevice::readDeviceInfo(
    int index, int32_t& deviceVersion, int32_t& deviceSubversion, int32_t& fwVersion)
{
    deviceVersion = 255;
    deviceSubversion = 255;
    fwVersion = 0;
    UsbDevice device;
    if (device.deviceCount() == 0 || !device.open(index)) {
        return;
    }
    uint8_t answer[4] = {0, 0, 0, 0};
    int64_t length = sizeof(answer);
    if (ruxaVendorRequest(device, RuxaRequestIdentity, true, answer, length) && length >= 3) {
        deviceVersion = answer[0];
        deviceSubversion = answer[1];
        fwVersion = answer[2];
    }
}

ErrorCodes_t TavuRuxaDevice::getDeviceInfo(
    std::string deviceId, int32_t& deviceVersion, int32_t& deviceSubversion, int32_t& fwVersion)
{
    DeviceIdentity_t demo;
    if (findRuxaDemoIdentity(deviceId, demo)) {
        deviceVersion = demo.deviceVersion;
        deviceSubversion = demo.deviceSubversion;
        fwVersion = demo.fwVersion;
        return Success;
    }
    readDeviceInfo(ruxaFindDeviceIndex(deviceId), deviceVersion, deviceSubversion, fwVersion);
    return Success;
}

ErrorCodes_t TavuRuxaDevice::getDeviceType(std::string deviceId, DeviceTypes_t& type)
{
    DeviceIdentity_t identity;
    getDeviceInfo(
        std::move(deviceId), identity.deviceVersion, identity.deviceSubversion, identity.fwVersion);
    return findRuxaDeviceType(identity, type) ? Success : ErrorDeviceTypeNotRecognized;
}

ErrorCodes_t TavuRuxaDevice::isDeviceUpgradable(std::string deviceId)
{
    // A board left in its FX3 boot loader, its boot image in the flash not
    // intact (a cut during an upgrade's write), answers no request and so
    // cannot be identified; the upgrade starts it from the boot image first.
    if (ruxaBootLoaderRunning(ruxaFindDeviceIndex(deviceId))) {
        return Success;
    }
    DeviceTypes_t type = TypeSabrel_V01;
    if (getDeviceType(std::move(deviceId), type) != Success) {
        return ErrorDeviceTypeNotRecognized;
    }
    return ruxaFwUpgradeInfo(type).upgradeAvailable ? Success : ErrorFwUpToDate;
}

// ---- construction and connection -----------------------------------------------------

TavuRuxaDevice::TavuRuxaDevice(std::string deviceId)
    : TavuDevice(std::move(deviceId))
{
    rawRing.setSize(RawRingBytes);
}

TavuRuxaDevice::~TavuRuxaDevice()
{
    TavuDevice::deinitialize();
    closeConnection();
}

ErrorCodes_t TavuRuxaDevice::disconnect()
{
    TavuDevice::deinitialize();
    closeConnection();
    return Success;
}

ErrorCodes_t TavuRuxaDevice::openConnection(std::string /*fwPath*/)
{
    communicationEnabled = false;

    const int index = ruxaFindDeviceIndex(deviceId);
    if (index < 0) {
        return ErrorDeviceConnectionFailed;
    }
    auto device = std::make_unique<UsbDevice>();
    if (!device->open(index)) {
        return ErrorDeviceConnectionFailed;
    }
    cyapi::UsbEndpoint* in = nullptr;
    cyapi::UsbEndpoint* out = nullptr;
    ruxaFindBulkEndpoints(*device, in, out);
    if (in == nullptr || out == nullptr) {
        return ErrorDeviceConnectionFailed;
    }
    ruxaResetBulkEndpoints(in, out);
    uint32_t transferBytes = 0x100000;
    ruxaConfigureBulkEndpoints(transferBytes, in, out);
    if (transferBytes == 0) {
        return ErrorDeviceConnectionFailed;
    }
    rxTransferBytes = transferBytes;
    bulkInEndpoint = in;
    bulkOutEndpoint = out;
    usbDevice = std::move(device);
    return Success;
}

ErrorCodes_t TavuRuxaDevice::closeConnection()
{
    bulkInEndpoint = nullptr;
    bulkOutEndpoint = nullptr;
    if (usbDevice) {
        usbDevice->close();
        usbDevice.reset();
    }
    return Success;
}

void TavuRuxaDevice::joinWorkerThreads()
{
    stopConnectionFlag = true;
    if (usbDevice) {
        usbDevice->close();
    }
    TavuDevice::joinWorkerThreads();
}

ErrorCodes_t TavuRuxaDevice::allocateBuffers()
{
    const bool ringAllocated = allocateRawRing(RawRingBytes, RawSpareBytes);
    txMessageBuffer.reset(
        new (std::nothrow) uint32_t[2 * static_cast<std::size_t>(txMaxWords) + 3]);
    triggerMessageBuffer.reset(new (std::nothrow) uint32_t[5]);
    if (!ringAllocated || txMessageBuffer == nullptr || triggerMessageBuffer == nullptr) {
        freeBuffers();
        return ErrorMemoryInitialization;
    }
    return TavuDevice::allocateBuffers();
}

void TavuRuxaDevice::freeBuffers()
{
    freeRawRing();
    txMessageBuffer.reset();
    triggerMessageBuffer.reset();
    TavuDevice::freeBuffers();
}

ErrorCodes_t TavuRuxaDevice::runResetSequence()
{
    if (!usbDevice) {
        return ErrorDeviceConnectionFailed;
    }
    uint8_t configured = 0;
    if (!ruxaIsFpgaConfigured(*usbDevice, configured)) {
        // Whether the FPGA holds a configuration is not known. Reading the
        // silence as "configured" and going on would hand out a connected
        // device whose board may never stream: the connection fails instead.
        return ErrorDeviceConnectionFailed;
    }
    if (configured == 0) {
        const ErrorCodes_t loaded = ruxaLoadFpgaFromFlash(*usbDevice);
        if (loaded != Success) {
            return loaded;
        }
    }

    {
        std::lock_guard<std::mutex> lock(txQueue.mutex());
        communicationEnabled = true;
    }
    txQueue.notifyQueued();
    markStreaming();
    sendCommands();
    return Success;
}

bool TavuRuxaDevice::boardReportsReady()
{
    return usbDevice != nullptr && usbDevice->isBoardReady();
}

// ---- the threads ----------------------------------------------------------------------

void TavuRuxaDevice::communicationLoop()
{
    storeWord(txMessageBuffer.get(), 0, SyncWord);
    storeWord(txMessageBuffer.get(), 1, RegisterMessageType);
    storeWord(triggerMessageBuffer.get(), 0, SyncWord);
    storeWord(triggerMessageBuffer.get(), 1, TriggerMessageType);
    storeWord(triggerMessageBuffer.get(), 2, 1);

    while (!stopConnectionFlag) {
        if (!communicationEnabled) {
            idleWait(DisabledWait, [this] { return communicationEnabled.load(); });
            continue;
        }
        const bool sent = sendQueuedMessages();
        switch (readIntoRxRawBuffer(ReadRoomBytes)) {
        case RxRawReadDone:
            break;
        case RxRawReadFailed:
            // The board is gone: its transfers fail at once.
            idleWait(GoneBoardPause);
            break;
        case RxRawReadNoRoom:
            // Until the parser has made room, or a message is queued.
            if (!sent) {
                idleWait(IdleNap);
            }
            break;
        }
    }
}

int32_t TavuRuxaDevice::readDataFromDevice()
{
    if (bulkInEndpoint == nullptr || rxRawBuffer() == nullptr) {
        return 0;
    }
    int64_t length = rxTransferBytes;
    const bool ok = bulkInEndpoint->xferData(rawRing.writePointer(), length);
    if (length < 0) {
        setLinkLost(ErrorDeviceConnectionFailed);
        return -1;
    }
    if (!ok && length == 0) {
        return 0;
    }
    const uint32_t bytes = static_cast<uint32_t>(std::min<int64_t>(length, rxTransferBytes));
    commitRawRead(bytes);
    return static_cast<int32_t>(bytes);
}

void TavuRuxaDevice::parseDataLoop()
{
    runFrameParser(4, true, ParserBatchBytes);
}

void TavuRuxaDevice::sendQueuedMessage(uint32_t entryIdx)
{
    const TavuTxMessage_t& message = txQueue.at(entryIdx);
    const std::vector<uint16_t>& words = message.words;
    const uint32_t firstWord = message.offsetWord;
    const uint32_t wordsNum
        = std::min<uint32_t>(message.length, static_cast<uint32_t>(words.size()));
    const uint32_t writes = std::min<uint32_t>(wordsNum / 2, txMaxWords);
    storeWord(txMessageBuffer.get(), 2, writes);
    for (uint32_t k = 0; k < writes; ++k) {
        const uint32_t value = (static_cast<uint32_t>(words[2 * k + 1]) << 16) | words[2 * k];
        storeWord(txMessageBuffer.get(), 3 + 2 * k, (firstWord + 2 * k) / 2);
        storeWord(txMessageBuffer.get(), 4 + 2 * k, value);
    }
    txMessageWords = 3 + 2 * writes;

    for (int attempt = 0; attempt < SendAttempts; ++attempt) {
        if (sendMessageToDevice(message.type)) {
            if (firstWord == 0 && wordsNum >= txDataWords) {
                // The whole image is on the board again.
                setMessageDropped(false);
            }
            return;
        }
    }
    setMessageDropped(true);
}

bool TavuRuxaDevice::sendMessageToDevice(int32_t messageType)
{
    if (bulkOutEndpoint == nullptr) {
        return false;
    }
    const auto transfer = [this](uint32_t* buffer, uint32_t wordsNum) {
        const int64_t bytes = 4 * static_cast<int64_t>(wordsNum);
        int64_t length = bytes;
        const bool ok = bulkOutEndpoint->xferData(reinterpret_cast<uint8_t*>(buffer), length);
        if (length < 0) {
            setLinkLost(ErrorDeviceConnectionFailed);
        }
        return ok && length == bytes;
    };
    bool ok = transfer(txMessageBuffer.get(), txMessageWords);
    if (ok && messageType == TxMsgTypeProtocol) {
        deviceClock().sleepFor(TriggerPause);
        storeWord(triggerMessageBuffer.get(), 3, TriggerRegister);
        storeWord(triggerMessageBuffer.get(), 4, 1);
        ok = transfer(triggerMessageBuffer.get(), 5);
    }
    if (!ok) {
        bulkOutEndpoint->abort();
    }
    return ok;
}
