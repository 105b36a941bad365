// The pieces of the FPGA-board transports' communication loop and parser
// thread that every transport shares.
#include "devicelib/fpga/TavuTransportLoops.h"

#include "devicelib/fpga/TavuCommandLink.h"

#include <chrono>
#include <mutex>

// ---- the buffers, the start and the end of a stream -----------------------------

bool TavuTransportLoops::allocateBuffers()
{
    const bool queueAllocated = link_.rxMessages.lock().allocate();
    const bool samplesAllocated
        = link_.frameReader.allocate(TavuFrameReader::ringSizeSetting(), link_.voltageChannelsNum);
    const bool txQueueAllocated = link_.txQueue.allocate();
    return queueAllocated && samplesAllocated && txQueueAllocated;
}

void TavuTransportLoops::resetWriteLimit()
{
    const TavuRxMessages::Locked queue = link_.rxMessages.lock();
    link_.frameReader.resetWriteLimit();
}

void TavuTransportLoops::freeBuffers()
{
    {
        // A consumer still converting entries finishes first.
        TavuRxMessages::Locked queue = link_.rxMessages.lock();
        queue.waitForRelease(std::chrono::milliseconds(1));
        queue.free();
        link_.frameReader.free();
    }
    link_.txQueue.release();
}

void TavuTransportLoops::resetStream(double voltageResolution, double currentResolution)
{
    link_.txQueue.resetSentRanges(voltageResolution, currentResolution);
    link_.rangeMarks.reset(voltageResolution, currentResolution);
    link_.rawRing.resetTotals();
}

void TavuTransportLoops::wakeAll()
{
    link_.txQueue.wakeAll();
    link_.rawRing.wakeAll();
    link_.rxMessages.wakeAll();
    link_.txQueueDrain.wakeAll();
}

// ---- queuing --------------------------------------------------------------------

void TavuTransportLoops::queueWindow(std::vector<uint16_t>& words, int typeId)
{
    TavuRegisterImage& image = link_.registerImage;
    if (image.windowEmpty()) {
        return;
    }

    const std::function<void()> sendOwn = link_.workerThreads.isCommunicationThread()
        ? std::function<void()>([this] { sendQueuedMessages(); })
        : nullptr;
    if (!link_.txQueue.queueWindow({words, image.startWord(), image.endWord(), typeId,
                                       link_.voltageResolution, link_.currentResolution},
            TxRoomWaitSlice, link_.stopConnectionFlag, sendOwn)) {
        return;
    }
    image.clearWindow();
}

void TavuTransportLoops::queueImage(int typeId, bool wholeImage)
{
    if (wholeImage) {
        link_.registerImage.changeAll();
    }
    queueWindow(link_.registerImage.words(), typeId);
}

void TavuTransportLoops::resendRegisterImage(TavuCommandMutex& commandMutex)
{
    std::unique_lock<TavuCommandMutex> command(commandMutex, std::defer_lock);
    if (link_.txQueue.acquireForResend([&] { return command.try_lock(); },
            [this] { sendQueuedMessages(); }, TxRoomWaitSlice, link_.stopConnectionFlag)) {
        queueImage(TxMsgTypeCommand, true);
    }
}

// ---- the communication loop ---------------------------------------------------

bool TavuTransportLoops::sendQueuedMessages()
{
    return link_.txQueue.sendAll(
        [this](uint32_t entry) {
            link_.transport.sendQueuedMessage(entry);
            noteSentRanges(entry);
        },
        link_.stopConnectionFlag, link_.txQueueDrain);
}

void TavuTransportLoops::noteSentRanges(uint32_t entryIdx)
{
    double v = 0.0;
    double i = 0.0;
    if (!link_.txQueue.takeSentRanges(entryIdx, v, i)) {
        return;
    }
    // The board takes the new range now: the bytes read so far hold rows
    // it made in the old one, the bytes read from here on rows in the new
    // one. (Rows a board made before the message and still holds in its
    // own buffer arrive after it; this loop reads right after every write,
    // so those are at most what the board made while the message was being
    // written.)
    link_.rangeMarks.announce(link_.rawRing.receivedTotal(), v, i);
}

RxRawRead_t TavuTransportLoops::readIntoRxRawBuffer(uint32_t roomBytes)
{
    if (!link_.rawRing.hasRoom(roomBytes)) {
        return RxRawReadNoRoom;
    }
    const int32_t bytes = link_.transport.readDataFromDevice();
    if (bytes < 0) {
        return RxRawReadFailed;
    }
    link_.rawRing.publish(static_cast<uint32_t>(bytes));
    return RxRawReadDone;
}

void TavuTransportLoops::markStreamBreak()
{
    const TavuRxFraming::BreakMark_t mark = link_.rxFraming.breakMark();
    link_.rawRing.markBreak(mark.bytes, mark.value);
}

void TavuTransportLoops::markStreaming()
{
    const TavuRxMessages::Locked queue = link_.rxMessages.lock();
    if (link_.parsingStatus == 1) {
        link_.parsingStatus = 2;
    }
}

// ---- the parser thread ------------------------------------------------------------

void TavuTransportLoops::beginFrameParsing(uint32_t syncBytes, bool blockedDataKind)
{
    link_.frameReader.beginFrameParsing(link_.rxFraming.format(syncBytes, blockedDataKind,
                                            link_.voltageChannelsNum, link_.currentChannelsNum),
        syncBytes + 4);
    link_.rawRing.setReadOffset(0);
}

void TavuTransportLoops::runFrameParser(
    uint32_t syncBytes, bool blockedDataKind, uint32_t minBatchBytes)
{
    beginFrameParsing(syncBytes, blockedDataKind);
    // Bytes left over by the previous pass (an incomplete frame): a new pass
    // starts only when more have arrived.
    uint32_t leftover = 0;
    while (!link_.stopConnectionFlag) {
        link_.rawRing.waitForBatch(minBatchBytes, leftover, link_.stopConnectionFlag);
        if (link_.stopConnectionFlag) {
            break;
        }
        parseRxRawBufferPass();
        leftover = link_.frameReader.rxRawBytesToParse();
    }
    {
        const TavuRxMessages::Locked queue = link_.rxMessages.lock();
        link_.parsingStatus = 0;
    }
    link_.rxMessages.notifyWaiting();
}

uint32_t TavuTransportLoops::parseRxRawBufferPass()
{
    TavuFrameReader& reader = link_.frameReader;
    return link_.rawRing.pass([&reader](const uint8_t* bytes, uint32_t mask, uint32_t& readOffset,
                                  uint32_t available, uint64_t position, uint32_t& left) {
        if (!reader.parsePass(bytes, mask, readOffset, available, position)) {
            return false;
        }
        left = reader.rxRawBytesToParse();
        return true;
    });
}
