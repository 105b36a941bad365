// The parser's side of the FPGA-board devices' receive path: passes of the
// frame state machine over the transport's byte ring, and the unpacking of
// each frame into the sample ring and the message queue.
#include "devicelib/fpga/TavuFrameReader.h"

#include "devicelib/core/MsgTypeId.h"
#include "devicelib/core/RelaxedAccess.h"
#include "devicelib/core/SampleConversion.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Values of the rows put together on the stack and stored into the sample
// ring in one run, for the frames whose words the byte ring holds in
// another order: pieces of whole rows.
constexpr uint32_t RowPieceWords = 1024;

uint16_t messageTypeOf(RxFrameKind_t kind)
{
    switch (kind) {
    case RxFrameKindData:
    case RxFrameKindDataBlocked:
    case RxFrameKindDataCurrentOnly:
        return MsgTypeIdAcquisitionData;
    case RxFrameKindHeader:
        return MsgTypeIdAcquisitionHeader;
    case RxFrameKindTail:
        return MsgTypeIdAcquisitionTail;
    case RxFrameKindAuxiliary:
        return MsgTypeIdAuxiliary;
    default:
        return MsgTypeIdInvalid;
    }
}

// Copies the n values of one row's channels: four at a time through a
// fixed-size copy (one register), the rest one by one. std::copy_n of a few
// values whose count is not known at compile time becomes a string move
// whose start-up costs more than the copy, once per row.
inline void copyRowValues(int16_t* to, const int16_t* from, uint32_t n)
{
    uint32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        std::memcpy(to + k, from + k, 4 * sizeof(int16_t));
    }
    for (; k < n; ++k) {
        to[k] = from[k];
    }
}

// The sample ring size of the next allocations (setRingSizeSetting).
std::atomic<uint32_t> ringSizeSettingValue{TavuFrameReader::MaxRingSize};

} // namespace

uint32_t TavuFrameReader::setRingSizeSetting(uint32_t values)
{
    uint32_t size = MinRingSize;
    while (size < MaxRingSize && size * 2 <= values) {
        size *= 2;
    }
    return ringSizeSettingValue.exchange(size);
}

uint32_t TavuFrameReader::ringSizeSetting()
{
    return ringSizeSettingValue.load();
}

bool TavuFrameReader::allocate(uint32_t ringSize, uint16_t voltageChannels)
{
    rxDataRingSize_ = ringSize;
    rxDataRingMask_ = ringSize - 1;
    rxDataBuffer_.reset(static_cast<int16_t*>(
        allocateResidentRing((static_cast<std::size_t>(ringSize) + 1) * sizeof(int16_t))));
    if (rxDataBuffer_ == nullptr) {
        return false;
    }
    try {
        lastVoltageSamples_.assign(voltageChannels, 0);
    } catch (const std::bad_alloc&) {
        rxDataBuffer_.reset();
        return false;
    }
    rxDataBufferWriteOffset_ = 0;
    rxDataWrittenTotal_ = 0;
    return true;
}

uint16_t TavuFrameReader::queuedSample(const RxMsgQueueEntry& entry, uint32_t k) const
{
    return static_cast<uint16_t>(
        relaxedLoad(&rxDataBuffer_[(entry.dataStart + k) & rxDataRingMask_]));
}

void TavuFrameReader::beginFrameParsing(const RxFrameFormat& format, uint32_t headerBytes)
{
    frameParser_ = FrameParser(format);
    rxFrameHeaderBytes_ = headerBytes;
}

bool TavuFrameReader::parsePass(const uint8_t* bytes, uint32_t mask, uint32_t& readOffset,
    uint32_t available, uint64_t streamPosition)
{
    rxRawBytesAvailable_ = available;
    rxRawBytesToParse_ = available;
    if (bytes == nullptr || rxDataBuffer_ == nullptr || !link_.queue.allocated()) {
        return false;
    }
    rxRawBuffer_ = bytes;
    rxRawBufferMask_ = mask;

    // Where this pass starts in the received stream.
    const uint32_t passOffset = readOffset;
    RxFrame frame;
    while (frameParser_.nextFrame(bytes, mask, readOffset, rxRawBytesToParse_, frame)) {
        if (frame.lostBefore > 0 && typeEnabled(MsgTypeIdAcquisitionDataLoss)) {
            storeDataLoss(frame.lostBefore);
        }
        const uint16_t messageType = frame.kind < RxFrameKindsNum ? messageTypeOf(frame.kind) : 0;
        const uint64_t markAt = link_.rangeMarks.nextStreamPosition();
        if (markAt != RangeMarks::None && messageType == MsgTypeIdAcquisitionData) {
            // A frame that began before the range change reached the board
            // was made, whole, in the old range.
            // The frame may have begun in the bytes of an earlier pass.
            const uint32_t startOffset = frame.payloadOffset - rxFrameHeaderBytes_;
            const uint32_t ahead = (startOffset - passOffset) & mask;
            const uint64_t frameStart = ahead <= available
                ? streamPosition + ahead
                : streamPosition - ((passOffset - startOffset) & mask);
            if (frameStart >= markAt) {
                link_.rangeMarks.placeAtData(frameStart, rxDataWrittenTotal_);
            }
        }
        if (frame.kind < RxFrameKindsNum) {
            storeFrameAsMessage(messageType, frame);
        }
    }
    link_.queue.flush();
    return true;
}

void TavuFrameReader::storeFrameAsMessage(uint16_t messageType, const RxFrame& frame)
{
    const uint32_t w = rxDataBufferWriteOffset_;
    const uint32_t payload = frame.payloadOffset;

    RxMsgQueueEntry entry;
    entry.typeId = messageType;
    entry.dataLength = frame.kind < link_.wordLengths.size() ? link_.wordLengths[frame.kind]
                                                             : frame.payloadWords;
    entry.dataStart = w;
    // The words stored below, announced before they are.
    entry.dataPosition = reserveRxData(frameStoredWords(frame, entry.dataLength));

    switch (frame.kind) {
    case RxFrameKindDataBlocked:
        entry.dataLength = storeBlockedFrame(payload, w, frame.payloadWords);
        break;
    case RxFrameKindDataCurrentOnly:
        entry.dataLength = storeCurrentOnlyFrame(payload, w, frame.payloadWords);
        break;
    case RxFrameKindVoltageOnly:
        copyBigEndianWords(rxRawBuffer_, rxRawBufferMask_, payload, lastVoltageSamples_.data(),
            std::min<uint32_t>(
                frame.payloadWords, static_cast<uint32_t>(lastVoltageSamples_.size())));
        break;
    default:
        copyPayloadToSamples(payload, w, frame.payloadWords);
        break;
    }

    rxDataBufferWriteOffset_ = (w + entry.dataLength) & rxDataRingMask_;
    rxDataWrittenTotal_ += entry.dataLength;
    if (rxDataBufferWriteOffset_ <= entry.dataLength) {
        // The write wrapped: the element past the end mirrors the first.
        mirrorFirstSample();
    }

    if (typeEnabled(messageType)) {
        link_.queue.pushBatched(entry);
    }
}

inline uint32_t TavuFrameReader::frameStoredWords(const RxFrame& frame, uint32_t dataLength) const
{
    const uint32_t i = link_.currentChannels;
    const uint32_t t = link_.voltageChannels + i;
    switch (frame.kind) {
    case RxFrameKindDataBlocked:
        return t == 0 ? 0 : frame.payloadWords / t * t;
    case RxFrameKindDataCurrentOnly:
        return i == 0 ? 0 : frame.payloadWords / i * t;
    case RxFrameKindVoltageOnly:
        return 0;
    default:
        return std::max(dataLength, frame.payloadWords);
    }
}

inline void TavuFrameReader::copyPayloadToSamples(uint32_t bytePos, uint32_t sample, uint32_t words)
{
    // The payload's words, converted in pieces on the stack and stored
    // into the sample ring one relaxed atomic store each: getNextMessage
    // may be reading the slots while a lapping parser rewrites them.
    // Words whose bytes lie in one run of the byte ring go in one pass.
    const uint8_t* ring = rxRawBuffer_;
    const uint32_t mask = rxRawBufferMask_;
    constexpr uint32_t pieceWords = 256;
    int16_t piece[pieceWords];
    while (words > 0) {
        sample &= rxDataRingMask_;
        bytePos &= mask;
        const uint64_t bytesToEnd = static_cast<uint64_t>(mask) + 1 - bytePos;
        const uint32_t contiguous
            = static_cast<uint32_t>(std::min<uint64_t>(words, bytesToEnd / 2));
        uint32_t n = std::min(words, rxDataRingSize_ - sample);
        if (contiguous > 0) {
            n = std::min(n, contiguous);
            storeBigEndianRunShared(ring + bytePos, rxDataBuffer_.get() + sample, n);
        } else {
            n = std::min(n, pieceWords);
            copyBigEndianWords(ring, mask, bytePos, piece, n);
            relaxedStoreAll(rxDataBuffer_.get() + sample, piece, n);
        }
        bytePos += 2 * n;
        sample += n;
        words -= n;
    }
}

void TavuFrameReader::storeRowsToSamples(uint32_t sample, const int16_t* rows, uint32_t words)
{
    sample &= rxDataRingMask_;
    const uint32_t first = std::min(words, rxDataRingSize_ - sample);
    relaxedStoreAll(rxDataBuffer_.get() + sample, rows, first);
    relaxedStoreAll(rxDataBuffer_.get(), rows + first, words - first);
}

uint32_t TavuFrameReader::storeBlockedFrame(uint32_t payload, uint32_t w, uint32_t payloadWords)
{
    const uint32_t v = link_.voltageChannels;
    const uint32_t i = link_.currentChannels;
    const uint32_t t = v + i;
    const uint32_t n = t == 0 ? 0 : payloadWords / t;
    if (storeBlockedPairsByWords(payload, w, n)) {
        return n * t;
    }
    if (t > RowPieceWords) {
        for (uint32_t s = 0; s < n; ++s) {
            copyPayloadToSamples(payload + 2 * s * v, w + s * t, v);
            copyPayloadToSamples(payload + 2 * (n * v + s * i), w + s * t + v, i);
        }
        return n * t;
    }
    // Every sample's voltages, then every sample's currents: both blocks
    // converted a piece of samples at a time, then interleaved into rows.
    const uint8_t* ring = rxRawBuffer_;
    const uint32_t mask = rxRawBufferMask_;
    const uint32_t perPiece = RowPieceWords / t;
    int16_t voltages[RowPieceWords];
    int16_t currents[RowPieceWords];
    int16_t rows[RowPieceWords];
    for (uint32_t s0 = 0; s0 < n; s0 += perPiece) {
        const uint32_t m = std::min(perPiece, n - s0);
        copyBigEndianWords(ring, mask, payload + 2 * s0 * v, voltages, m * v);
        copyBigEndianWords(ring, mask, payload + 2 * (n * v + s0 * i), currents, m * i);
        for (uint32_t s = 0; s < m; ++s) {
            copyRowValues(rows + s * t, voltages + s * v, v);
            copyRowValues(rows + s * t + v, currents + s * i, i);
        }
        storeRowsToSamples(w + s0 * t, rows, m * t);
    }
    return n * t;
}

uint32_t TavuFrameReader::storeCurrentOnlyFrame(uint32_t payload, uint32_t w, uint32_t payloadWords)
{
    const uint32_t v = link_.voltageChannels;
    const uint32_t i = link_.currentChannels;
    const uint32_t t = v + i;
    const uint32_t n = i == 0 ? 0 : payloadWords / i;
    const int16_t* voltages = lastVoltageSamples_.data();
    if (storeCurrentOnlyRowsByWords(payload, w, n)) {
        return n * t;
    }
    if (t > RowPieceWords) {
        for (uint32_t s = 0; s < n; ++s) {
            const uint32_t sample = w + s * t;
            for (uint32_t j = 0; j < v; ++j) {
                relaxedStore(&rxDataBuffer_[(sample + j) & rxDataRingMask_],
                    j < lastVoltageSamples_.size() ? voltages[j] : int16_t(0));
            }
            copyPayloadToSamples(payload + 2 * s * i, sample + v, i);
        }
        return n * t;
    }
    // Each row: the last voltages, then the sample's currents.
    const uint32_t perPiece = RowPieceWords / t;
    int16_t rows[RowPieceWords];
    for (uint32_t j = 0; j < v; ++j) {
        rows[j] = j < lastVoltageSamples_.size() ? voltages[j] : int16_t(0);
    }
    for (uint32_t s = 1; s < perPiece; ++s) {
        copyRowValues(rows + s * t, rows, v);
    }
    int16_t currents[RowPieceWords];
    for (uint32_t s0 = 0; s0 < n; s0 += perPiece) {
        const uint32_t m = std::min(perPiece, n - s0);
        copyBigEndianWords(rxRawBuffer_, rxRawBufferMask_, payload + 2 * s0 * i, currents, m * i);
        for (uint32_t s = 0; s < m; ++s) {
            copyRowValues(rows + s * t + v, currents + s * i, i);
        }
        storeRowsToSamples(w + s0 * t, rows, m * t);
    }
    return n * t;
}

namespace {

// Big-endian 16-bit words, two or four in one integer, as the same words in
// the processor's order.
inline uint64_t swapWordBytes(uint64_t x)
{
    constexpr uint64_t low = 0x00FF00FF00FF00FFull;
    return ((x & low) << 8) | ((x >> 8) & low);
}

inline uint32_t swapWordBytes(uint32_t x)
{
    constexpr uint32_t low = 0x00FF00FFu;
    return ((x & low) << 8) | ((x >> 8) & low);
}

// Rows of v voltages and i currents from the current words at `from`, each
// row the voltage words followed by the sample's current words swapped in
// a register, stored one relaxed atomic Word at a time from `to` on (v and
// i whole numbers of Words).
template <typename Word>
void storeRowsOfWords(Word* to, const Word* voltageWords, uint32_t vWords, const uint8_t* from,
    uint32_t iWords, uint32_t rows)
{
    if (vWords == 1 && iWords == 1) {
        // Rows of two words (the four-channel boards): no inner loops.
        const Word voltages = voltageWords[0];
        for (uint32_t r = 0; r < rows; ++r, from += sizeof(Word), to += 2) {
            Word word;
            std::memcpy(&word, from, sizeof word);
            __atomic_store_n(to, voltages, __ATOMIC_RELAXED);
            __atomic_store_n(to + 1, swapWordBytes(word), __ATOMIC_RELAXED);
        }
        return;
    }
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t k = 0; k < vWords; ++k) {
            __atomic_store_n(to++, voltageWords[k], __ATOMIC_RELAXED);
        }
        for (uint32_t k = 0; k < iWords; ++k) {
            Word word;
            std::memcpy(&word, from, sizeof word);
            from += sizeof word;
            __atomic_store_n(to++, swapWordBytes(word), __ATOMIC_RELAXED);
        }
    }
}

} // namespace

bool TavuFrameReader::storeCurrentOnlyRowsByWords(uint32_t payload, uint32_t sample, uint32_t rows)
{
    // Rows of whole eight-byte words (voltages and currents in fours) at an
    // eight-byte boundary of the sample ring, or of whole four-byte words
    // (in twos) at a four-byte boundary (a data-loss report of two values
    // moves the rows that follow it off the eight-byte boundary), neither
    // the payload nor the rows running over the end of their ring: each row
    // is then the last voltages' words followed by the sample's current
    // words, byte-swapped in a register and stored one relaxed atomic word
    // at a time, with no staging of the rows on the way.
    const uint32_t v = link_.voltageChannels;
    const uint32_t i = link_.currentChannels;
    const uint32_t t = v + i;
    constexpr uint32_t maxVoltageValues = 16;
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    return false;
#endif
    if (v % 2 != 0 || i % 2 != 0 || i == 0 || v > maxVoltageValues
        || lastVoltageSamples_.size() < v) {
        return false;
    }
    sample &= rxDataRingMask_;
    const uintptr_t at = reinterpret_cast<uintptr_t>(rxDataBuffer_.get() + sample);
    const bool eightBytes = at % 8 == 0 && v % 4 == 0 && i % 4 == 0;
    if (!eightBytes && at % 4 != 0) {
        return false;
    }
    const uint64_t payloadBytes = static_cast<uint64_t>(rows) * i * 2;
    if (static_cast<uint64_t>(payload) + payloadBytes > static_cast<uint64_t>(rxRawBufferMask_) + 1
        || static_cast<uint64_t>(sample) + static_cast<uint64_t>(rows) * t > rxDataRingSize_) {
        return false;
    }
    const uint8_t* from = rxRawBuffer_ + payload;
    if (eightBytes) {
        using Word = SharedWord;
        uint64_t voltageWords[maxVoltageValues / 4];
        std::memcpy(voltageWords, lastVoltageSamples_.data(), v * sizeof(int16_t));
        storeRowsOfWords<Word>(reinterpret_cast<Word*>(rxDataBuffer_.get() + sample), voltageWords,
            v / 4, from, i / 4, rows);
    } else {
        typedef uint32_t __attribute__((may_alias)) HalfWord;
        uint32_t voltageWords[maxVoltageValues / 2];
        std::memcpy(voltageWords, lastVoltageSamples_.data(), v * sizeof(int16_t));
        storeRowsOfWords<HalfWord>(reinterpret_cast<HalfWord*>(rxDataBuffer_.get() + sample),
            voltageWords, v / 2, from, i / 2, rows);
    }
    return true;
}

bool TavuFrameReader::storeBlockedPairsByWords(uint32_t payload, uint32_t sample, uint32_t rows)
{
#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // One voltage and one current channel, rows in eights, at a row
    // boundary of the sample ring, neither the payload nor the rows running
    // over the end of their ring: eight voltages and the eight currents of
    // the same samples are byte-swapped and interleaved in registers into
    // eight rows and stored one relaxed atomic word (two rows) at a time, or
    // one row at a time where the rows start half a word on (a data-loss
    // entry of two values before them puts every later row there).
    if (link_.voltageChannels != 1 || link_.currentChannels != 1 || rows % 8 != 0) {
        return false;
    }
    sample &= rxDataRingMask_;
    const bool wholeWords = sharedWordAligned(rxDataBuffer_.get() + sample);
    if (!wholeWords && reinterpret_cast<uintptr_t>(rxDataBuffer_.get() + sample) % 4 != 0) {
        return false;
    }
    if (static_cast<uint64_t>(payload) + static_cast<uint64_t>(rows) * 4
            > static_cast<uint64_t>(rxRawBufferMask_) + 1
        || static_cast<uint64_t>(sample) + static_cast<uint64_t>(rows) * 2 > rxDataRingSize_) {
        return false;
    }
    const uint8_t* voltages = rxRawBuffer_ + payload;
    const uint8_t* currents = voltages + static_cast<std::size_t>(rows) * 2;
    const auto swapped = [](const uint8_t* at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    };
    // Eight rows at a time, four in each half of the interleaving.
    const auto storeRows = [&](auto&& storeFourRows) {
        for (uint32_t r = 0; r < rows; r += 8) {
            const __m128i v = swapped(voltages + 2 * r);
            const __m128i c = swapped(currents + 2 * r);
            storeFourRows(_mm_unpacklo_epi16(v, c));
            storeFourRows(_mm_unpackhi_epi16(v, c));
        }
    };
    if (wholeWords) {
        auto* to = reinterpret_cast<SharedWord*>(rxDataBuffer_.get() + sample);
        storeRows([&to](__m128i fourRows) {
            __atomic_store_n(
                to++, static_cast<uint64_t>(_mm_cvtsi128_si64(fourRows)), __ATOMIC_RELAXED);
            __atomic_store_n(to++,
                static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(fourRows, fourRows))),
                __ATOMIC_RELAXED);
        });
        return true;
    }
    typedef uint32_t __attribute__((may_alias)) Row;
    auto* to = reinterpret_cast<Row*>(rxDataBuffer_.get() + sample);
    storeRows([&to](__m128i fourRows) {
        __atomic_store_n(
            to++, static_cast<uint32_t>(_mm_cvtsi128_si32(fourRows)), __ATOMIC_RELAXED);
        __atomic_store_n(to++,
            static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(fourRows, 4))),
            __ATOMIC_RELAXED);
        __atomic_store_n(to++,
            static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(fourRows, 8))),
            __ATOMIC_RELAXED);
        __atomic_store_n(to++,
            static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(fourRows, 12))),
            __ATOMIC_RELAXED);
    });
    return true;
#else
    (void)payload;
    (void)sample;
    (void)rows;
    return false;
#endif
}

void TavuFrameReader::mirrorFirstSample()
{
    relaxedStore(&rxDataBuffer_[rxDataRingSize_], relaxedLoad(&rxDataBuffer_[0]));
}

RxMsgQueueEntry TavuFrameReader::storeWords(const int16_t* words, uint32_t n)
{
    RxMsgQueueEntry entry;
    entry.dataLength = n;
    entry.dataStart = rxDataBufferWriteOffset_;
    entry.dataPosition = reserveRxData(n);
    uint32_t w = rxDataBufferWriteOffset_;
    for (uint32_t k = 0; k < n; ++k) {
        // A lapped reader may be copying the slot.
        relaxedStore(&rxDataBuffer_[w], words[k]);
        w = (w + 1) & rxDataRingMask_;
    }
    rxDataBufferWriteOffset_ = w;
    rxDataWrittenTotal_ += n;
    if (n > 0 && w <= n) {
        mirrorFirstSample();
    }
    return entry;
}

void TavuFrameReader::storeDataLoss(int32_t lost)
{
    // The count's low word, then its high word.
    const int16_t words[2] = {static_cast<int16_t>(static_cast<uint32_t>(lost) & 0xFFFFu),
        static_cast<int16_t>(lost >> 16)};
    RxMsgQueueEntry entry = storeWords(words, 2);
    entry.typeId = MsgTypeIdAcquisitionDataLoss;
    link_.queue.pushBatched(entry);
}

uint64_t TavuFrameReader::reserveRxData(uint32_t words)
{
    // Only the parser's thread raises the limit; readers compare with it
    // (rxEntryOverwritten) after an acquire fence. The release fence keeps
    // the raised limit ahead of every word stored after it.
    const uint64_t limit = rxDataWrittenTotal_ + words;
    if (words > 0 && limit > rxDataWriteLimit_.load(std::memory_order_relaxed)) {
        rxDataWriteLimit_.store(limit, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
    }
    return rxDataWrittenTotal_;
}
