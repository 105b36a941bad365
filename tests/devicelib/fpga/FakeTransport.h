#ifndef TAVU_TESTS_DEVICELIB_FPGA_FAKETRANSPORT_H
#define TAVU_TESTS_DEVICELIB_FPGA_FAKETRANSPORT_H

// A transport for tests of TavuDevice and of the models built on it. It
// opens nothing: its board stream is whatever the test pushes (pushInput,
// one chunk per read), and every message the communication loop sends is
// recorded (sentMessages). Tests that run without threads write bytes into
// the byte ring themselves (appendRaw) and run parser passes
// (parseRxRawBufferPass), or publish queue entries directly (publishEntry).
//
// A model for tests derives from it and adds the constants, tables, coders
// and runResetSequence (see TestModel.h).

#include "devicelib/core/Clock.h"
#include "devicelib/core/RelaxedAccess.h"
#include "devicelib/fpga/FrameBytes.h"
#include "devicelib/fpga/TavuDevice.h"
#include "support/Eventually.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavu_test {

struct SentMessage {
    uint16_t offsetWord = 0;
    std::vector<uint16_t> words;
    int32_t type = 0;
};

class FakeTransport : public TavuDevice {
public:
    explicit FakeTransport(std::string id = "FAKE000001")
        : TavuDevice(std::move(id))
    { }
    // Threads stop before the members of this class go.
    ~FakeTransport() override { deinitialize(); }

    // ---- settings, before connect ---------------------------------------------

    ErrorCodes_t openResult = Success;
    // Size of the byte ring (a power of two).
    uint32_t rawRingBytes = 0x10000;
    // The parser thread's sync width, kinds and minimum batch.
    uint32_t parserSyncBytes = 2;
    bool parserBlockedKind = false;
    uint32_t parserMinBatchBytes = 1;
    // Makes allocateBuffers fail with ErrorMemoryInitialization.
    bool failAllocation = false;

    // ---- what happened ----------------------------------------------------------

    std::atomic<int> openCalls{0};
    std::atomic<int> closeCalls{0};
    std::atomic<int> allocateCalls{0};
    std::atomic<int> freeCalls{0};

    // ---- the board's stream and the sending --------------------------------------

    // Queues one chunk for the communication loop's next read.
    void pushInput(Bytes chunk)
    {
        {
            std::lock_guard<std::mutex> lock(inputMutex);
            input.push_back(std::move(chunk));
            pendingChunks = input.size();
        }
        wakeLoop();
    }

    // While false, the communication loop sends nothing and messages stay
    // queued.
    void setSendingEnabled(bool enabled)
    {
        sendingEnabled = enabled;
        wakeLoop();
    }

    // Makes the communication loop queue the whole register image again, as
    // a transport does after reopening a lost board.
    void requestResend()
    {
        resendRequested = true;
        wakeLoop();
    }
    // Whether the loop has taken the last request (it may still be
    // resending).
    bool resendTaken() const { return !resendRequested; }
    std::atomic<int> resendsDone{0};

    std::vector<SentMessage> sentMessages() const
    {
        std::lock_guard<std::mutex> lock(sentMutex);
        return sent;
    }
    std::size_t sentCount() const
    {
        std::lock_guard<std::mutex> lock(sentMutex);
        return sent.size();
    }

    // Messages in the outgoing queue.
    uint32_t queuedCount()
    {
        std::lock_guard<std::mutex> lock(txQueue.mutex());
        return txQueue.size();
    }

    // ---- without threads ----------------------------------------------------------

    // Writes bytes into the byte ring at the write position and counts them
    // for the parser, as a transport read does.
    void appendRaw(const Bytes& bytes)
    {
        writeRaw(bytes);
        rawRing.setUnparsed(rawRing.unparsed() + static_cast<uint32_t>(bytes.size()));
    }

    // Puts a message with these words into the sample ring and the queue,
    // the way the parser publishes one.
    void publishEntry(uint16_t type, const std::vector<int16_t>& words)
    {
        RxMsgQueueEntry entry
            = frameReader.storeWords(words.data(), static_cast<uint32_t>(words.size()));
        entry.typeId = type;
        rxMessages.push(entry);
    }

    // The entries queued for getNextMessage.
    uint32_t pendingMessages() { return rxMessages.lock().queued(); }
    // The queue's ring (nullptr while the buffers are freed) and the ring
    // index of its oldest entry.
    const RxMsgQueueEntry* queueEntries() const { return rxMessages.entries(); }
    uint32_t queueReadOffset() { return rxMessages.lock().readOffset(); }
    // Whether getNextMessage holds the queued entries it converts.
    bool entriesClaimed() const { return rxMessages.claimed(); }

    void setParsingStatus(int32_t status)
    {
        const RxMessages::Locked queue = rxMessages.lock();
        parsingStatus = status;
    }
    int32_t getParsingStatus()
    {
        const RxMessages::Locked queue = rxMessages.lock();
        return parsingStatus;
    }

    // ---- the slots of a transport ---------------------------------------------------

    ErrorCodes_t disconnect() override
    {
        deinitialize();
        return Success;
    }

    ErrorCodes_t openConnection(std::string /*fwPath*/) override
    {
        ++openCalls;
        return openResult;
    }

    ErrorCodes_t closeConnection() override
    {
        ++closeCalls;
        return Success;
    }

    ErrorCodes_t allocateBuffers() override
    {
        ++allocateCalls;
        if (failAllocation) {
            freeBuffers();
            return ErrorMemoryInitialization;
        }
        if (!allocateRawRing(rawRingBytes, 0)) {
            freeBuffers();
            return ErrorMemoryInitialization;
        }
        return TavuDevice::allocateBuffers();
    }

    void freeBuffers() override
    {
        ++freeCalls;
        freeRawRing();
        TavuDevice::freeBuffers();
    }

    // Open up what tests set and read.
    using TavuDevice::applyDefaultConfiguration;
    using TavuDevice::beginFrameParsing;
    using TavuDevice::calibration;
    using TavuDevice::ccLiquidJunctionOffsets;
    using TavuDevice::channelGrid;
    using TavuDevice::commandMutex;
    using TavuDevice::computeFilterCoefficients;
    using TavuDevice::createChannelData;
    using TavuDevice::currentChannelsNum;
    using TavuDevice::dataFilter;
    using TavuDevice::downsamplingFlag;
    using TavuDevice::downsamplingOffset;
    using TavuDevice::frameReader;
    using TavuDevice::integrationStep;
    using TavuDevice::isCommunicationThread;
    using TavuDevice::lastVoltageSamples;
    using TavuDevice::ljMutex;
    using TavuDevice::markStreamBreak;
    using TavuDevice::parseRxRawBufferPass;
    using TavuDevice::procedures;
    using TavuDevice::rawRing;
    using TavuDevice::resendRegisterImage;
    using TavuDevice::rxDataBuffer;
    using TavuDevice::rxDataBufferWriteOffset;
    using TavuDevice::rxDataRingSize;
    using TavuDevice::rxMaxPayloadBytes;
    using TavuDevice::rxRawBuffer;
    using TavuDevice::rxRawBufferMask;
    using TavuDevice::rxRawBufferReadLength;
    using TavuDevice::rxRawBufferReadOffset;
    using TavuDevice::rxRawBufferWriteOffset;
    using TavuDevice::rxSamplesPerMessage;
    using TavuDevice::rxSyncWord;
    using TavuDevice::rxWordLengths;
    using TavuDevice::rxWordOffsets;
    using TavuDevice::samplingRate;
    using TavuDevice::selectedDownsamplingRatio;
    using TavuDevice::sendQueuedMessages;
    using TavuDevice::setLinkLost;
    using TavuDevice::setMessageDropped;
    using TavuDevice::stackOutgoingMessage;
    using TavuDevice::stopConnectionFlag;
    using TavuDevice::threadsStarted;
    using TavuDevice::totalBoardsNum;
    using TavuDevice::totalChannelsNum;
    using TavuDevice::txDataWords;
    using TavuDevice::txModifiedEndingWord;
    using TavuDevice::txModifiedStartingWord;
    using TavuDevice::txQueueDrain;
    using TavuDevice::txWords;
    using TavuDevice::voltageChannelsNum;

protected:
    void communicationLoop() override
    {
        while (!stopConnectionFlag) {
            if (sendingEnabled) {
                sendQueuedMessages();
            }
            if (resendRequested.exchange(false)) {
                resendRegisterImage();
                ++resendsDone;
            }
            if (pendingChunks > 0) {
                const uint32_t needed = frontChunkBytes();
                const RxRawRead_t read = readIntoRxRawBuffer(needed);
                if (read == RxRawReadDone) {
                    markStreaming();
                    continue;
                }
                if (read == RxRawReadNoRoom) {
                    // Until the parser has made room.
                    rawRing.waitForRoom(needed, std::chrono::milliseconds(20), stopConnectionFlag);
                    continue;
                }
            }
            idleWait(std::chrono::milliseconds(20), [this] {
                return pendingChunks > 0 || resendRequested
                    || (sendingEnabled && txQueue.size() > 0);
            });
        }
    }

    int32_t readDataFromDevice() override
    {
        Bytes chunk;
        {
            std::lock_guard<std::mutex> lock(inputMutex);
            if (input.empty()) {
                return 0;
            }
            chunk = std::move(input.front());
            input.pop_front();
            pendingChunks = input.size();
        }
        writeRaw(chunk);
        return static_cast<int32_t>(chunk.size());
    }

    void parseDataLoop() override
    {
        runFrameParser(parserSyncBytes, parserBlockedKind, parserMinBatchBytes);
    }

    void sendQueuedMessage(uint32_t entryIdx) override
    {
        SentMessage m;
        m.offsetWord = txQueue.at(entryIdx).offsetWord;
        m.words = txQueue.at(entryIdx).words;
        m.type = txQueue.at(entryIdx).type;
        std::lock_guard<std::mutex> lock(sentMutex);
        sent.push_back(std::move(m));
    }

private:
    // Writes bytes into the byte ring from its write position on.
    void writeRaw(const Bytes& bytes)
    {
        uint32_t w = rawRing.writeOffset();
        for (uint8_t b : bytes) {
            rawRing.data()[w] = b;
            w = (w + 1) & rawRing.mask();
        }
        rawRing.setWriteOffset(w);
    }

    uint32_t frontChunkBytes()
    {
        std::lock_guard<std::mutex> lock(inputMutex);
        return input.empty() ? 0 : static_cast<uint32_t>(input.front().size());
    }

    // Wakes the communication loop from its idle wait.
    void wakeLoop()
    {
        {
            std::lock_guard<std::mutex> lock(txQueue.mutex());
        }
        txQueue.notifyQueued();
    }

    std::mutex inputMutex;
    std::deque<Bytes> input;
    std::atomic<std::size_t> pendingChunks{0};
    std::atomic<bool> sendingEnabled{true};
    std::atomic<bool> resendRequested{false};
    mutable std::mutex sentMutex;
    std::vector<SentMessage> sent;
};

} // namespace tavu_test

#endif
