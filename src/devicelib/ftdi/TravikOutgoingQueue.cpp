/*
 * Queues messages in two rings that move together: the base class's records and the payload words
 * they point into. Pushing copies the words, then publishes the record; popping gives the words'
 * space back. A caller checks for room first, because pushing itself tests nothing.
 */
#include "devicelib/ftdi/TravikOutgoingQueue.h"

#include <mutex>
#include <new>

TravikOutgoingQueue::TravikOutgoingQueue(uint32_t records, uint32_t payloadWords)
    : OutgoingQueue<TxMsgRecord_t>(records)
    , payloadWords_(payloadWords)
    , payloadMask_(payloadWords - 1)
{ }

bool TravikOutgoingQueue::allocate()
{
    const bool records = OutgoingQueue<TxMsgRecord_t>::allocate();
    const std::lock_guard<std::mutex> lock(mutex());
    // The extra word holds the mirror; nothrow turns a failed allocation into the false answer
    // below.
    payload_.reset(new (std::nothrow) uint16_t[payloadWords_ + 1]);
    payloadWriteOffset_ = 0;
    payloadWordsQueued_ = 0;
    return records && payload_ != nullptr;
}

void TravikOutgoingQueue::release()
{
    OutgoingQueue<TxMsgRecord_t>::release();
    const std::lock_guard<std::mutex> lock(mutex());
    payload_.reset();
}

bool TravikOutgoingQueue::allocated() const
{
    return OutgoingQueue<TxMsgRecord_t>::allocated() && payload_ != nullptr;
}

bool TravikOutgoingQueue::hasRoomFor(uint32_t length) const
{
    // Counts words because the write offset alone cannot tell a full ring from an empty one.
    return !full() && payloadWordsQueued_ + length <= payloadWords_;
}

void TravikOutgoingQueue::pushMessage(
    uint16_t opcode, const std::vector<uint16_t>& words, uint32_t length)
{
    TxMsgRecord_t& record = back();
    record.opcode = opcode;
    record.msgId = nextMsgId_++;
    record.length = length;
    record.startDataPtr = payloadWriteOffset_;
    // In a ring of 8 words, offset 6 and length 4 fill positions 6, 7, 0 and 1, and the next
    // offset is 10 & 7 = 2.
    for (uint32_t i = 0; i < length; ++i) {
        payload_[(payloadWriteOffset_ + i) & payloadMask_] = words[i];
    }
    if (payloadWriteOffset_ + length >= payloadWords_) {
        // The ring wrapped: keep the mirror of word 0.
        payload_[payloadWords_] = payload_[0];
    }
    payloadWriteOffset_ = (payloadWriteOffset_ + length) & payloadMask_;
    payloadWordsQueued_ += length;
    push();
}

void TravikOutgoingQueue::popMessage(const TxMsgRecord_t& sent)
{
    popFront();
    payloadWordsQueued_ -= sent.length;
}
