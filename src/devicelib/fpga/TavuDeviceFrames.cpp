// The parser thread of the FPGA-board devices: it waits for the transport's
// bytes and hands each batch to the frame reader (frameReader), which
// unpacks the frames into the sample ring and the message queue.
#include "devicelib/fpga/TavuDevice.h"

void TavuDevice::beginFrameParsing(uint32_t syncBytes, bool blockedDataKind)
{
    frameReader.beginFrameParsing(
        rxFraming.format(syncBytes, blockedDataKind, voltageChannelsNum, currentChannelsNum),
        syncBytes + 4);
    rawRing.setReadOffset(0);
}

void TavuDevice::runFrameParser(uint32_t syncBytes, bool blockedDataKind, uint32_t minBatchBytes)
{
    beginFrameParsing(syncBytes, blockedDataKind);
    // Bytes left over by the previous pass (an incomplete frame): a new pass
    // starts only when more have arrived.
    uint32_t leftover = 0;
    while (!stopConnectionFlag) {
        rawRing.waitForBatch(minBatchBytes, leftover, stopConnectionFlag);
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
    return rawRing.pass([this](const uint8_t* bytes, uint32_t mask, uint32_t& readOffset,
                            uint32_t available, uint64_t position, uint32_t& left) {
        if (!frameReader.parsePass(bytes, mask, readOffset, available, position)) {
            return false;
        }
        left = frameReader.rxRawBytesToParse();
        return true;
    });
}
