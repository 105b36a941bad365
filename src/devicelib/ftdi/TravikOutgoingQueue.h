#ifndef TAVU_DEVICELIB_FTDI_TRAVIKOUTGOINGQUEUE_H
#define TAVU_DEVICELIB_FTDI_TRAVIKOUTGOINGQUEUE_H

#include "devicelib/core/OutgoingQueue.h"

#include <cstdint>
#include <memory>
#include <vector>

// One message waiting in the transmit queue; its payload words are in the
// queue's payload ring from startDataPtr on.
struct TxMsgRecord_t {
    uint16_t opcode = 0;
    uint16_t msgId = 0;
    uint32_t length = 0;
    uint32_t startDataPtr = 0;
};

// The transmit queue of the FTDI family: the records, and a ring of the
// payload words of the queued messages, with the id the next message takes.
// The ring and the id are guarded by the queue's lock as the records are:
// every member below expects it held, except allocate and release, which
// take it, and the ring's words of a message taken and not yet popped,
// which the thread that took it reads without the lock.
class TravikOutgoingQueue : public OutgoingQueue<TxMsgRecord_t> {
public:
    // records and payloadWords: powers of two.
    TravikOutgoingQueue(uint32_t records, uint32_t payloadWords);

    // The records and the payload ring, both empty; false (neither) when
    // memory is short. The id of the next message is kept.
    bool allocate();
    // Frees both.
    void release();

    bool allocated() const;
    // Whether a message of length payload words fits.
    bool hasRoomFor(uint32_t length) const;
    // Queues a message of opcode with the first length of words, under the
    // next id. Only when it fits (hasRoomFor).
    void pushMessage(uint16_t opcode, const std::vector<uint16_t>& words, uint32_t length);
    // Drops the message taken (takeFront), sent, once it was sent.
    void popMessage(const TxMsgRecord_t& sent);
    // The payload ring: payloadMask() + 1 words and one more that mirrors
    // the first, so that two words read from the last position on are in
    // order.
    const uint16_t* payload() const { return payload_.get(); }
    uint32_t payloadMask() const { return payloadMask_; }
    // The id the next message takes; it wraps at 65,536.
    uint16_t nextMsgId() const { return nextMsgId_; }
    void setNextMsgId(uint16_t id) { nextMsgId_ = id; }

private:
    const uint32_t payloadWords_;
    const uint32_t payloadMask_;
    std::unique_ptr<uint16_t[]> payload_;
    uint32_t payloadWriteOffset_ = 0;
    // Payload words of the queued messages (never more than payloadWords_).
    uint32_t payloadWordsQueued_ = 0;
    uint16_t nextMsgId_ = 0;
};

#endif
