/*
 * Recovers frames from a byte stream held in a ring that the caller owns. The caller passes read
 * position and unparsed count to each call, while the state, the current frame's header, its CRC
 * and the loss count stay here between calls. next loops through sync, header and payload until
 * bytes run out or there is something to report. A good frame remains unconsumed until accept
 * steps over it or reject goes back into it.
 */
#include "devicelib/ftdi/wire/TravikFrameParser.h"

namespace {

// Message id, opcode, length and header CRC.
constexpr uint32_t HeaderFieldsBytes = 8;

} // namespace

TravikFrameParser::TravikFrameParser(
    uint32_t maxPayloadWords, const std::array<uint8_t, 2>& syncBytes, uint16_t crcInit)
    : maxPayloadWords_(maxPayloadWords)
    , sync_(syncBytes)
    , crcInit_(crcInit)
{ }

void TravikFrameParser::reset()
{
    state_ = SeekingSync;
    frame_ = Frame_t();
    headerCrc_ = 0;
    loss_ = InitialLossCount;
}

void TravikFrameParser::countLoss()
{
    // Stops at the largest value, because a signed overflow would be undefined.
    if (loss_ < std::numeric_limits<int32_t>::max()) {
        ++loss_;
    }
}

void TravikFrameParser::advance(uint32_t mask, uint32_t& readPos, uint32_t& unparsed, uint32_t n)
{
    // unparsed is unsigned, so callers must first have checked that n bytes are there.
    readPos = (readPos + n) & mask;
    unparsed -= n;
}

void TravikFrameParser::rewindToMessageId(uint32_t mask, uint32_t& readPos, uint32_t& unparsed)
{
    // The header fields were consumed; the payload was not.
    readPos = (readPos - HeaderFieldsBytes) & mask;
    // The unsigned subtraction may wrap, which the mask puts right: with mask 1023, position 3
    // goes back to 1019.
    unparsed += HeaderFieldsBytes;
    state_ = SeekingSync;
}

uint32_t TravikFrameParser::heldBytes() const
{
    // While the header is being read nothing is held, since readPos still stands at the message
    // id.
    return state_ == ReadingPayload || state_ == FramePending ? HeaderFieldsBytes : 0;
}

TravikFrameParser::Result_t TravikFrameParser::next(
    const uint8_t* ring, uint32_t mask, uint32_t& readPos, uint32_t& unparsed, Frame_t& frame)
{
    for (;;) {
        switch (state_) {
        case FramePending:
            // The owner did not decide: the frame is taken as it is.
            accept(mask, readPos, unparsed);
            break;

        case SeekingSync:
            if (unparsed < 2) {
                return NeedMoreBytes;
            }
            if (ring[readPos & mask] != sync_[0] || ring[(readPos + 1) & mask] != sync_[1]) {
                advance(mask, readPos, unparsed, 1);
                countLoss();
                break;
            }
            advance(mask, readPos, unparsed, 2);
            state_ = ReadingHeader;
            break;

        case ReadingHeader: {
            if (unparsed < HeaderFieldsBytes) {
                return NeedMoreBytes;
            }
            uint16_t crc = crcInit_;
            for (uint32_t i = 0; i < 6; ++i) {
                crc = TravikCrc::update(crc, ring[(readPos + i) & mask]);
            }
            // readPos has not moved past the header yet, so resuming needs no rewind.
            if (crc != readLittleEndian16(ring, mask, readPos + 6)) {
                // Not a frame: the search goes on after the sync bytes.
                state_ = SeekingSync;
                break;
            }
            const uint16_t words = readLittleEndian16(ring, mask, readPos + 4);
            // Checked before the payload is awaited, or a false length could hold the search up
            // for as much as 131,072 bytes.
            if (words > maxPayloadWords_) {
                // A length no frame of this link has: corrupt.
                state_ = SeekingSync;
                countLoss();
                break;
            }
            frame_.msgId = readLittleEndian16(ring, mask, readPos);
            frame_.opcode = readLittleEndian16(ring, mask, readPos + 2);
            frame_.words = words;
            headerCrc_ = crc;
            advance(mask, readPos, unparsed, HeaderFieldsBytes);
            frame_.payloadPos = readPos;
            state_ = ReadingPayload;
            break;
        }

        case ReadingPayload: {
            const uint32_t payloadBytes = 2u * frame_.words;
            // Three words need 8 bytes here, 6 of payload and 2 of CRC. The CRC is computed only
            // once all have arrived.
            if (unparsed < payloadBytes + 2) {
                return NeedMoreBytes;
            }
            uint16_t crc = headerCrc_;
            for (uint32_t i = 0; i < payloadBytes; ++i) {
                crc = TravikCrc::update(crc, ring[(readPos + i) & mask]);
            }
            // Filled in before the check, so that the owner also learns the message id of a
            // damaged frame.
            frame = frame_;
            if (crc != readLittleEndian16(ring, mask, readPos + payloadBytes)) {
                rewindToMessageId(mask, readPos, unparsed);
                countLoss();
                return PayloadCorrupt;
            }
            state_ = FramePending;
            return FrameReady;
        }
        }
    }
}

int32_t TravikFrameParser::accept(uint32_t mask, uint32_t& readPos, uint32_t& unparsed)
{
    if (state_ != FramePending) {
        return 0;
    }
    // next left the payload and its CRC counted in unparsed, so they are stepped over only now.
    advance(mask, readPos, unparsed, 2u * frame_.words + 2);
    state_ = SeekingSync;
    // Before the first good frame this is still hugely negative, even after some dropped bytes.
    const int32_t lost = loss_;
    loss_ = 0;
    return lost;
}

void TravikFrameParser::reject(uint32_t mask, uint32_t& readPos, uint32_t& unparsed)
{
    if (state_ != FramePending) {
        return;
    }
    rewindToMessageId(mask, readPos, unparsed);
    countLoss();
}
