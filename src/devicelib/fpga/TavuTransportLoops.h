#ifndef TAVU_DEVICELIB_FPGA_TAVUTRANSPORTLOOPS_H
#define TAVU_DEVICELIB_FPGA_TAVUTRANSPORTLOOPS_H

#include "devicelib/core/Clock.h"
#include "devicelib/core/RangeMarks.h"
#include "devicelib/core/TxQueueDrain.h"
#include "devicelib/fpga/TavuCommandMutex.h"
#include "devicelib/fpga/TavuFrameReader.h"
#include "devicelib/fpga/TavuOutgoingQueue.h"
#include "devicelib/fpga/TavuRawRing.h"
#include "devicelib/fpga/TavuRegisterImage.h"
#include "devicelib/fpga/TavuRxFraming.h"
#include "devicelib/fpga/TavuWorkerThreads.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

// What the shared loop pieces need of the transport: one write of a queued
// message and one read of the board's stream, in the transport's form.
class TavuTransportLink {
public:
    // Builds the outgoing message of queue entry entryIdx (txQueue.at) in
    // the transport's form and writes it with the transport's
    // sendMessageToDevice (the write slot that each transport adds),
    // retrying as the transport does. The drain of the queue is the same
    // for every transport, so it lives in the loops (sendQueuedMessages)
    // and calls this step per entry, without the queue's lock.
    virtual void sendQueuedMessage(uint32_t entryIdx) = 0;
    // One read of the board's stream into the byte ring at its write
    // offset (rawRing.writePointer), advancing the write offset: the byte
    // count, or a negative transport error.
    virtual int32_t readDataFromDevice() = 0;

protected:
    ~TavuTransportLink() = default;
};

// What readIntoRxRawBuffer did: no room for a read, a read, a failed read.
enum RxRawRead_t { RxRawReadNoRoom, RxRawReadDone, RxRawReadFailed };

// The pieces of an FPGA-board transport's two thread bodies that every
// transport shares: the communication loop's drain of the outgoing queue,
// its reads into the byte ring and its idle wait, and the parser thread's
// passes of the frame reader over the byte ring; the queuing of the register
// image's changed window that those loops send; and the buffers the loops
// run over (the message queue, the sample ring and the outgoing queue),
// their counters at the start of a stream and their wakes at its end.
//
// Owns no lock and no state of its own: it works on the device's parts it
// is given, each of which takes its own lock (the outgoing queue's, the
// byte ring's, the message queue's, the range marks'), one at a time. The
// communication pieces run on the communication thread (or a test's one
// thread), the parser pieces on the parser thread, queueWindow on whichever
// thread holds the device's commandMutex; resendRegisterImage takes that
// lock on the communication thread, only ever trying it.
class TavuTransportLoops {
public:
    // What the loops work on, fixed for the device's life.
    struct Link {
        TavuTransportLink& transport;
        TavuRegisterImage& registerImage;
        TavuOutgoingQueue& txQueue;
        TxQueueDrain& txQueueDrain;
        TavuRawRing& rawRing;
        const TavuRxFraming& rxFraming;
        TavuRxMessages& rxMessages;
        TavuFrameReader& frameReader;
        RangeMarks& rangeMarks;
        // Guarded by the message queue's lock.
        int32_t& parsingStatus;
        const std::atomic<bool>& stopConnectionFlag;
        const uint16_t& voltageChannelsNum;
        const uint16_t& currentChannelsNum;
        // The resolutions the image holds, read when a message is queued.
        const std::atomic<double>& voltageResolution;
        const std::atomic<double>& currentResolution;
        const TavuWorkerThreads& workerThreads;
    };

    // Slices of the waits for room in the outgoing queue, so that the stop
    // flag is looked at even when no notification comes.
    static constexpr std::chrono::milliseconds TxRoomWaitSlice{100};

    explicit TavuTransportLoops(const Link& link)
        : link_(link)
    { }
    TavuTransportLoops(const TavuTransportLoops&) = delete;
    TavuTransportLoops& operator=(const TavuTransportLoops&) = delete;

    // ---- the buffers, the start and the end of a stream -----------------------

    // Allocates the message queue, the sample ring (of the size the next
    // allocations take: TavuFrameReader::ringSizeSetting) and the outgoing
    // queue, their values unset: every word is written before it is read,
    // and the sample ring is 512 MiB; its pages are in memory from here on
    // (allocateResidentRing). Nothing throws: false when memory is short,
    // and the caller frees what was allocated (freeBuffers). Without the
    // threads running.
    bool allocateBuffers();
    // The sample ring holds nothing written yet (under the queue's lock,
    // since the consumer reads its write limit under it).
    void resetWriteLimit();
    // Frees what allocateBuffers allocated, once a consumer still
    // converting entries has finished; safe on a partial allocation and
    // when run twice.
    void freeBuffers();
    // Before the threads start: the board takes the ranges of the image
    // with the first message, and the ranges of the data handed out and the
    // bytes received count from here.
    void resetStream(double voltageResolution, double currentResolution);
    // Wakes every wait of the loops' parts, each after taking its lock
    // once, so that a waiter sees stopConnectionFlag.
    void wakeAll();

    // ---- queuing ---------------------------------------------------------------

    // Queues the changed window of the image (words, widened to whole
    // 32-bit registers) as one outgoing message of typeId and empties the
    // window; nothing when the window is empty. Waits in TxRoomWaitSlice
    // slices while the queue is full; on the communication thread it sends
    // the queued messages itself instead. Queues nothing once
    // stopConnectionFlag is set and the queue is full. Called with the
    // device's commandMutex held.
    void queueWindow(std::vector<uint16_t>& words, int typeId);
    // queueWindow on the register image, its whole image first marked
    // changed when wholeImage is set.
    void queueImage(int typeId, bool wholeImage);
    // Queues the whole register image again as a command message from the
    // communication loop (after the board was reopened), once it holds the
    // device's commandMutex. It never blocks on the lock: a command may hold
    // it while it waits for room in the queue, which only this thread makes
    // (txQueue.acquireForResend). Queues nothing once stopConnectionFlag is
    // set.
    void resendRegisterImage(TavuCommandMutex& commandMutex);

    // ---- the communication loop ---------------------------------------------

    // Sends every queued message through sendQueuedMessage and
    // noteSentRanges, and answers the procedure worker's drain request
    // (txQueue.sendAll); answers whether a message was sent.
    bool sendQueuedMessages();
    // After entry entryIdx was written: when it changed the ranges, marks
    // the received stream's present position as the start of the new ones.
    void noteSentRanges(uint32_t entryIdx);
    // Reads once from the board (readDataFromDevice) into the byte ring when
    // roomBytes are free in it, and publishes the bytes to the parser.
    RxRawRead_t readIntoRxRawBuffer(uint32_t roomBytes);
    // After the board was lost: the bytes it held are gone and the stream
    // goes on from a new frame. Bytes that cannot start a sync word, as many
    // as the longest frame, are put into the ring where the stream broke, so
    // that the parser counts a loss there (a 0x9405 report before the next
    // frame) wherever the last read ended, between two frames or inside one.
    void markStreamBreak();
    // parsingStatus from 1 (connected) to 2 (streaming).
    void markStreaming();
    // The communication loop's pause when it has nothing to do, until
    // stopConnectionFlag or wake() (txQueue.idleWait).
    void idleWait(Clock::duration d, const std::function<bool()>& wake)
    {
        link_.txQueue.idleWait(d, link_.stopConnectionFlag, wake);
    }

    // ---- the parser thread ---------------------------------------------------

    // The parser thread's body: passes over the byte ring, each once at
    // least minBatchBytes new bytes are there (rawRing.waitForBatch), until
    // stopConnectionFlag is set; then parsingStatus 0.
    void runFrameParser(uint32_t syncBytes, bool blockedDataKind, uint32_t minBatchBytes);
    // Parser state for a new stream with this sync width and kinds: read
    // offset 0, seeking a sync word.
    void beginFrameParsing(uint32_t syncBytes, bool blockedDataKind);
    // One pass of the frame reader over the byte ring's unparsed bytes;
    // lowers their count by the bytes consumed, which it answers.
    // Runs without threads in tests.
    uint32_t parseRxRawBufferPass();

private:
    Link link_;
};

#endif
