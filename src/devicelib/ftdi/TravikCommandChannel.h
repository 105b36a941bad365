#ifndef TAVU_DEVICELIB_FTDI_TRAVIKCOMMANDCHANNEL_H
#define TAVU_DEVICELIB_FTDI_TRAVIKCOMMANDCHANNEL_H

#include "devicelib/core/Clock.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/ftdi/TravikMessageMap.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

// What the command channel of an FTDI-family device needs of the device: its
// transmit queue, the state of its two loops, and the range change that the
// switch words being sent carry.
class TravikCommandLink {
public:
    // Puts one message (its first length words) into the transmit queue,
    // waiting while the queue is full.
    virtual void stackOutgoingMessage(
        uint16_t opcode, const std::vector<uint16_t>& words, uint16_t length)
        = 0;
    // Whether the receive and transmit loops run, so that an answer can come.
    virtual bool loopsStarted() const = 0;
    // Whether the connection is asked to stop.
    virtual bool stopRequested() const = 0;
    // Wakes the two loops' idle waits: the last command that waited for its
    // acknowledgement has ended while the connection stops.
    virtual void wakeLinkLoops() = 0;
    // Under the channel's lock, as the last piece of a command goes out:
    // carriesRangeChange, it completes the switch words of a range change;
    // acksNum, the acknowledgements counted so far.
    virtual void commandGoesOut(bool carriesRangeChange, uint64_t acksNum) = 0;
    // Under the channel's lock, when that command got no acknowledgement.
    virtual void commandUnanswered(bool carriesRangeChange) = 0;

protected:
    ~TravikCommandLink() = default;
};

// The command channel of an FTDI amplifier: it sends a command as messages of
// at most the model's payload, waits for the acknowledgement of the opcodes
// that need one, with its tries, and keeps the acknowledgement state that the
// receive loop sets.
//
// A command is sent with the device's commandMutex held, so that two threads
// never wait on the one acknowledgement flag; the receive loop's
// acknowledgements and nacks, and the acknowledgements it takes, never take
// commandMutex.
class TravikCommandChannel {
public:
    // Each try of an acknowledged command waits this long (device clock) for
    // the answer; a command is sent up to AckTries times.
    static constexpr std::chrono::milliseconds AckWindow{200};
    static constexpr int AckTries = 5;

    // ackRequired: per sent opcode, whether the command waits for the
    // acknowledgement; maxPayloadWords: the model's longest payload of one
    // sent message (read at each send); maxFrameWords: the longest that one
    // frame holds.
    TravikCommandChannel(TravikCommandLink& link, const TravikMessageMap& ackRequired,
        const uint16_t& maxPayloadWords, uint16_t maxFrameWords)
        : link_(link)
        , ackRequired_(ackRequired)
        , maxPayloadWords_(maxPayloadWords)
        , maxFrameWords_(maxFrameWords)
    { }
    TravikCommandChannel(const TravikCommandChannel&) = delete;
    TravikCommandChannel& operator=(const TravikCommandChannel&) = delete;

    // ---- sending (with commandMutex held) -----------------------------------

    // Sends opcode with the first dataLen words of payload and answers
    // Success or ErrorSendMessageFailed. A payload longer than the model's
    // (at least 1, at most one frame's) goes out as several messages with the
    // same opcode, each acknowledged on its own when the opcode needs it; the
    // answer is the first failing piece's code, else Success. An opcode that
    // needs it is sent up to AckTries times, each try waiting AckWindow of
    // the device clock for the acknowledgement; before the loops run it is
    // only queued. A dataLen beyond the payload answers ErrorValueOutOfRange
    // and sends nothing. The last piece of the switch words (opcode 0x0801)
    // completes a range change they carry.
    ErrorCodes_t send(uint16_t opcode, const std::vector<uint16_t>& payload, uint16_t dataLen);
    // Opcode 0x0003, acknowledged; ErrorDevicePingFailed when it fails.
    ErrorCodes_t ping();

    // ---- the receive loop ---------------------------------------------------

    // Acknowledgement (opcode 0x0001) and nack (0x0002) of a received
    // message id, queued at once.
    void sendAck(uint16_t msgId);
    void sendNack(uint16_t msgId);
    // An acknowledgement came: under the lock it ends the wait of the command
    // in flight, is counted, and placed(count) runs; then the waiting command
    // is woken.
    template <typename Placed> void acknowledge(Placed placed)
    {
        {
            const std::lock_guard<std::mutex> lock(ackMutex_);
            ackReceived_ = true;
            ++acksReceivedNum_;
            placed(acksReceivedNum_);
        }
        deviceClock().notifyAll(ackCv_);
    }

    // ---- the acknowledgement state ------------------------------------------

    // Under the lock: at(the acknowledgements counted).
    template <typename At> void atAckCount(At at)
    {
        const std::lock_guard<std::mutex> lock(ackMutex_);
        at(acksReceivedNum_);
    }
    // The acknowledgements count from 0 again (when the loops start).
    void restartAckCount();
    // Whether an acknowledgement came since the last command began its tries.
    // Takes the lock.
    bool ackReceived();
    // Commands waiting for their acknowledgement; the loops keep running while
    // it is above 0.
    int32_t waitingAcksNum() const { return waitingAcksNum_; }
    // Takes the lock once and wakes a waiting command, so that it sees a stop.
    void wake();
    // The lock and its condition (see the order at their declaration).
    std::mutex& ackMutex() { return ackMutex_; }
    std::condition_variable& ackCv() { return ackCv_; }

private:
    // Queues one piece and, when its opcode needs it, waits for the
    // acknowledgement. carriesRangeChange: the last piece of switch words.
    ErrorCodes_t sendMessage(
        uint16_t opcode, const std::vector<uint16_t>& payload, bool carriesRangeChange);
    // A command stops waiting; the last one wakes the loops of a stopping
    // connection, which may wait for it to end.
    void doneWaiting();
    // The longest payload of one sent message.
    uint16_t pieceWords() const;

    TravikCommandLink& link_;
    const TravikMessageMap& ackRequired_;
    const uint16_t& maxPayloadWords_;
    const uint16_t maxFrameWords_;

    // Order: taken with the device's commandMutex held (the command waiting
    // for its answer) or with no lock of the device held (the receive loop's
    // acknowledgement, the wake-up of a stop); commandMutex is never taken
    // under it. It is never taken while the transmit queue's lock, the
    // receive queue's lock, ljMutex, connectionMutex or the drain's lock is
    // held, and of the device's locks only the range marks' lock is taken
    // while it is held (by the link's hooks and placed); a command lets it
    // go while it queues each try. The device clock's own lock, inside its
    // waits and notifications, is taken under it.
    std::mutex ackMutex_;
    // Notified when an acknowledgement came, and on a stop.
    std::condition_variable ackCv_;
    // Set by the receive loop when an acknowledgement arrives; cleared when
    // a command begins its tries. Under ackMutex_.
    bool ackReceived_ = false;
    // Acknowledgements received since the loops started. Under ackMutex_.
    uint64_t acksReceivedNum_ = 0;
    // Commands waiting for their acknowledgement.
    std::atomic<int32_t> waitingAcksNum_{0};
};

#endif
