// The parser thread of the FPGA-board devices: it waits for the transport's
// bytes and hands each batch to the frame reader (frameReader), which
// unpacks the frames into the sample ring and the message queue.
#include "devicelib/fpga/TavuDevice.h"

#include "devicelib/core/Clock.h"

#include <chrono>

namespace {

// The parser's wait for bytes, in slices, so that the stop flag is looked
// at even when no notification comes.
constexpr std::chrono::milliseconds RxRawWaitSlice(3);

} // namespace

void TavuDevice::beginFrameParsing(uint32_t syncBytes, bool blockedDataKind)
{
    RxFrameFormat format;
    format.syncBytes = syncBytes;
    format.syncWord = rxSyncWord;
    format.blockedDataKind = blockedDataKind;
    format.maxPayloadBytes = rxMaxPayloadBytes;
    for (uint16_t k = 0; k < RxFrameKindsNum; ++k) {
        format.typeWords[k] = k < rxWordOffsets.size() ? rxWordOffsets[k] : RxFrameTypeAbsent;
        format.lengths[k] = k < rxWordLengths.size() ? rxWordLengths[k] : 0;
    }
    format.voltageChannels = voltageChannelsNum;
    format.currentChannels = currentChannelsNum;
    frameReader.beginFrameParsing(format, syncBytes + 4);
    rxRawBufferReadOffset = 0;
}

void TavuDevice::runFrameParser(uint32_t syncBytes, bool blockedDataKind, uint32_t minBatchBytes)
{
    beginFrameParsing(syncBytes, blockedDataKind);
    // Bytes left over by the previous pass (an incomplete frame): a new pass
    // starts only when more have arrived.
    uint32_t leftover = 0;
    while (!stopConnectionFlag) {
        {
            std::unique_lock<std::mutex> lock(rxRawMutex);
            const auto ready = [&] {
                return stopConnectionFlag
                    || (rxRawBufferReadLength >= minBatchBytes && rxRawBufferReadLength > leftover);
            };
            while (!ready()) {
                deviceClock().waitFor(lock, rxRawBufferNotEmpty, RxRawWaitSlice, ready);
            }
        }
        if (stopConnectionFlag) {
            break;
        }
        parseRxRawBufferPass();
        leftover = frameReader.rxRawBytesToParse();
    }
    {
        const RxMessages::Locked queue = rxMessages.lock();
        parsingStatus = 0;
    }
    rxMessages.notifyWaiting();
}

uint32_t TavuDevice::parseRxRawBufferPass()
{
    uint32_t available = 0;
    {
        std::lock_guard<std::mutex> lock(rxRawMutex);
        available = rxRawBufferReadLength;
    }
    if (!frameReader.parsePass(rxRawBuffer.get(), rxRawBufferMask, rxRawBufferReadOffset, available,
            rxRawBytesParsedTotal)) {
        return 0;
    }
    const uint32_t consumed = available - frameReader.rxRawBytesToParse();
    rxRawBytesParsedTotal += consumed;
    {
        std::lock_guard<std::mutex> lock(rxRawMutex);
        rxRawBufferReadLength -= consumed;
    }
    deviceClock().notifyAll(rxRawBufferNotFull);
    return consumed;
}
