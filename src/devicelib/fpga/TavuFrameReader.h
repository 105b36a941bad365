#ifndef TAVU_DEVICELIB_FPGA_TAVUFRAMEREADER_H
#define TAVU_DEVICELIB_FPGA_TAVUFRAMEREADER_H

#include "devicelib/core/RangeMarks.h"
#include "devicelib/core/ResidentRing.h"
#include "devicelib/core/RxMessageQueue.h"
#include "devicelib/fpga/FrameParser.h"
#include "devicelib/fpga/RxMsgQueueEntry.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The received-message queue of the FPGA-board devices: 65,536 entries, the
// parser holding back up to 64 of them and appending them together.
using TavuRxMessages = RxMessageQueue<RxMsgQueueEntry, 0x10000, 64>;

// One bit per message type, taken with bit 15 set (0x1401 and 0x9401 are
// the same type); read by the parser and the consumer while the
// application changes it.
using TavuRxTypeBits = std::array<std::atomic<uint64_t>, 0x10000 / 64>;
inline bool rxTypeEnabled(const TavuRxTypeBits& bits, uint16_t messageType)
{
    const uint16_t type = static_cast<uint16_t>(messageType | 0x8000u);
    return (bits[type >> 6].load(std::memory_order_relaxed) >> (type & 63u)) & 1u;
}

// The parser's side of an FPGA-board device's receive path: the frame state
// machine run over the transport's byte ring, the sample ring the frames'
// words are unpacked into, and the entries queued for getNextMessage.
//
// Threads: every step that stores runs on the parser's thread (or on a
// test's one thread without the parser), and so do the counters it keeps.
// The consumer reads the sample ring without a lock, through the const
// accessors below: the parser writes only beyond the queued words unless it
// laps them, which the consumer sees in rxEntryOverwritten. The ring is
// allocated and freed by the device under the message queue's lock, never
// while the parser runs. Owns no lock; it takes the message queue's lock
// (pushBatched, flush) and the range marks' lock (placeAtData) one at a
// time, holding neither while it takes the other.
class TavuFrameReader {
public:
    // What the reader uses of its device, fixed for the device's life: the
    // queue it appends to, the range marks it places, the type filter, the
    // model's word count of each frame kind and the channel counts. Read
    // per frame, so plain references rather than calls.
    struct Link {
        TavuRxMessages& queue;
        RangeMarks& rangeMarks;
        const TavuRxTypeBits& enabledTypes;
        const std::vector<uint16_t>& wordLengths;
        const uint16_t& voltageChannels;
        const uint16_t& currentChannels;
    };

    explicit TavuFrameReader(const Link& link)
        : link_(link)
    { }
    TavuFrameReader(const TavuFrameReader&) = delete;
    TavuFrameReader& operator=(const TavuFrameReader&) = delete;

    // ---- the sample ring -----------------------------------------------------

    // The sample ring of the program: 2^28 values (512 MiB).
    static constexpr uint32_t MaxRingSize = 0x10000000;
    // Tests only: the sample ring size of the devices that allocate their
    // buffers from now on (a power of two from MinRingSize to MaxRingSize;
    // other values are rounded down into that range). A ring of 512 MiB
    // costs the sanitizer builds half a second to seconds per connection to
    // map and mark; tests whose ring size plays no part take a smaller one.
    // Answers the size in force before.
    static constexpr uint32_t MinRingSize = 0x10000;
    static uint32_t setRingSizeSetting(uint32_t values);
    // The size the devices' next allocations take (MaxRingSize unless a
    // test set another).
    static uint32_t ringSizeSetting();
    // Allocates a ring of ringSize values (a power of two) plus the one that
    // mirrors the first, resident from here on, its values unset (every word
    // is written before it is read), empties it and sizes the last voltage
    // readings. False, with the ring freed, when memory is short (nothing
    // throws). Called without the parser running; the write limit is reset
    // by resetWriteLimit, under the queue's lock.
    bool allocate(uint32_t ringSize, uint16_t voltageChannels);
    // Frees the ring; under the message queue's lock, the consumer's claim
    // released.
    void free() { rxDataBuffer_.reset(); }
    // Nothing written yet: under the message queue's lock, since the
    // consumer reads the limit under it.
    void resetWriteLimit() { rxDataWriteLimit_ = 0; }

    // rxDataRingSize() + 1 values; the last mirrors the first. nullptr while
    // freed.
    const int16_t* rxDataBuffer() const { return rxDataBuffer_.get(); }
    int16_t* rxDataBuffer() { return rxDataBuffer_.get(); }
    uint32_t rxDataRingSize() const { return rxDataRingSize_; }
    uint32_t rxDataRingMask() const { return rxDataRingMask_; }
    // Where the next frame's words go. Set only by tests (and the fuzzer)
    // that place the words near the ring's end.
    uint32_t rxDataBufferWriteOffset() const { return rxDataBufferWriteOffset_; }
    void setRxDataBufferWriteOffset(uint32_t offset) { rxDataBufferWriteOffset_ = offset; }
    // The voltages of the last voltage-only frame, which current-only rows
    // repeat.
    std::vector<int16_t>& lastVoltageSamples() { return lastVoltageSamples_; }

    // Whether the parser may have overwritten the words of entry; under the
    // queue's lock, after an acquire fence where words were copied outside
    // it.
    bool rxEntryOverwritten(const RxMsgQueueEntry& entry) const
    {
        return rxDataWriteLimit_.load(std::memory_order_relaxed)
            > entry.dataPosition + rxDataRingSize_;
    }
    // Word k of a queued entry's words.
    uint16_t queuedSample(const RxMsgQueueEntry& entry, uint32_t k) const;

    // ---- parsing ---------------------------------------------------------------

    // A new stream of this format, whose frames carry headerBytes before
    // their payload: the state machine seeks a sync word.
    void beginFrameParsing(const RxFrameFormat& format, uint32_t headerBytes);
    // One pass over the available bytes of the byte ring (bytes, mask) from
    // readOffset on (advanced past what is consumed): unpacks every complete
    // frame into the sample ring and queues its entry. streamPosition is the
    // place of readOffset in the received stream, for the range marks. An
    // incomplete frame is left for the next pass. False, doing nothing,
    // while the byte ring, the sample ring or the queue is not allocated.
    bool parsePass(const uint8_t* bytes, uint32_t mask, uint32_t& readOffset, uint32_t available,
        uint64_t streamPosition);
    // The bytes of the last pass: available at its start, and not consumed
    // (the start of an incomplete frame).
    uint32_t rxRawBytesAvailable() const { return rxRawBytesAvailable_; }
    uint32_t rxRawBytesToParse() const { return rxRawBytesToParse_; }

    // Stores n words into the sample ring at the write offset, as the parser
    // does, and answers the entry that carries them (typeId unset).
    RxMsgQueueEntry storeWords(const int16_t* words, uint32_t n);
    // Before up to words values are stored into the sample ring from the
    // write offset: raises the write limit over them, so that a reader can
    // tell which queued samples they overwrite. Answers their position, the
    // dataPosition of their entry.
    uint64_t reserveRxData(uint32_t words);

private:
    // Unpacks one accepted frame into the sample ring and queues its entry
    // when that type is enabled.
    void storeFrameAsMessage(uint16_t messageType, const RxFrame& frame);
    // The values the frame stores into the sample ring, for an entry of
    // dataLength values.
    inline uint32_t frameStoredWords(const RxFrame& frame, uint32_t dataLength) const;
    // Store the rows of a blocked or a current-only data frame, whose
    // payloadWords words start at byte payload of the byte ring, into the
    // sample ring from sample position w on; each answers the values stored.
    uint32_t storeBlockedFrame(uint32_t payload, uint32_t w, uint32_t payloadWords);
    uint32_t storeCurrentOnlyFrame(uint32_t payload, uint32_t w, uint32_t payloadWords);
    // Stores words big-endian words of the byte ring from byte bytePos on
    // into the sample ring from sample on, in its order.
    inline void copyPayloadToSamples(uint32_t bytePos, uint32_t sample, uint32_t words);
    // Stores words values of rows into the sample ring from sample on, the
    // ring's end wrapping round.
    void storeRowsToSamples(uint32_t sample, const int16_t* rows, uint32_t words);
    // Stores rows current-only rows of a frame whose payload starts at byte
    // payload of the byte ring, each the last voltage readings and the
    // row's currents, from sample position sample on, a word of four values
    // at a time; false (nothing stored) where the channel counts, the
    // position or either ring's end do not allow it.
    bool storeCurrentOnlyRowsByWords(uint32_t payload, uint32_t sample, uint32_t rows);
    // The same for the rows of a blocked frame of one voltage and one
    // current channel (all the voltages, then all the currents), eight rows
    // at a time.
    bool storeBlockedPairsByWords(uint32_t payload, uint32_t sample, uint32_t rows);
    // After a write that wrapped: the element past the end of the sample
    // ring takes the value of the first.
    void mirrorFirstSample();
    // Queues a data-loss message carrying the loss count.
    void storeDataLoss(int32_t lost);
    bool typeEnabled(uint16_t messageType) const
    {
        return rxTypeEnabled(link_.enabledTypes, messageType);
    }

    Link link_;
    FrameParser frameParser_;
    // Sync, type and length bytes before a frame's payload.
    uint32_t rxFrameHeaderBytes_ = 6;
    // The byte ring of the pass under way.
    const uint8_t* rxRawBuffer_ = nullptr;
    uint32_t rxRawBufferMask_ = 0;
    uint32_t rxRawBytesAvailable_ = 0;
    uint32_t rxRawBytesToParse_ = 0;

    // The sample ring, resident from its allocation on (allocateResidentRing):
    // no page fault while the stream runs.
    std::unique_ptr<int16_t[], ResidentRingDeleter> rxDataBuffer_;
    uint32_t rxDataRingSize_ = 0;
    uint32_t rxDataRingMask_ = 0;
    uint32_t rxDataBufferWriteOffset_ = 0;
    // Words stored into the sample ring since it was allocated: the
    // position of the next entry's words.
    uint64_t rxDataWrittenTotal_ = 0;
    // How far the parser has stored or is storing into the sample ring,
    // counted as rxDataWrittenTotal_; raised before it stores, followed by a
    // release fence, so that a reader that copied an overwritten word and
    // then passes an acquire fence sees the raised limit. The words of an
    // entry whose dataPosition lies more than the ring's size behind it may
    // have been overwritten: the queue can hold far more samples than the
    // ring when its messages are long.
    std::atomic<uint64_t> rxDataWriteLimit_{0};
    std::vector<int16_t> lastVoltageSamples_;
};

#endif
