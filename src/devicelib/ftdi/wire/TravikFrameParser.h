#ifndef TAVU_DEVICELIB_FTDI_TRAVIKFRAMEPARSER_H
#define TAVU_DEVICELIB_FTDI_TRAVIKFRAMEPARSER_H

#include "devicelib/ftdi/wire/TravikFrame.h"

#include <array>
#include <cstdint>
#include <limits>

// The state machine that finds the frames of the FTDI amplifiers' link (see
// TravikFrame.h) in a byte stream. It walks a byte ring of power-of-two size
// and keeps its state between passes, so a frame may arrive in any number of
// pieces. It knows nothing of threads, queues or opcodes: the device's
// receive loop and the simulated amplifier both feed it.
//
// The search:
// - looking for sync: a byte that is not the first sync byte is dropped; a
//   first sync byte followed by something else than the second is dropped
//   alone (so that in A5 A5 5A the frame at the second A5 is found); each
//   dropped byte counts one loss;
// - the header (message id, opcode, length, header CRC): a wrong header CRC
//   resumes the search at the message id byte, counting nothing (the bytes
//   scanned from there are counted as they are dropped); a length above the
//   largest payload is a corrupt frame: the search resumes at the message id
//   byte and one loss is counted;
// - the payload and its CRC: a wrong payload CRC is reported (the owner may
//   answer it) and the search resumes at the message id byte of the damaged
//   frame, counting one loss, so a frame that starts inside the damaged
//   payload is still found.
// A frame whose two CRCs match is handed to the owner, who takes it whole
// (accept) or finds it corrupt after all (reject).
//
// The loss count starts very negative, so that what precedes the first good
// frame of a stream is never reported, and is 0 after every frame taken.
class TravikFrameParser {
public:
    enum Result_t {
        // The bytes ran out in the middle of what the present state needs.
        NeedMoreBytes,
        // Both CRCs match: call accept or reject before parsing on.
        FrameReady,
        // The payload CRC is wrong; the search has resumed already.
        PayloadCorrupt
    };

    struct Frame_t {
        uint16_t msgId = 0;
        uint16_t opcode = 0;
        uint16_t words = 0;
        // Ring position of the first payload byte.
        uint32_t payloadPos = 0;
    };

    static constexpr int32_t InitialLossCount = std::numeric_limits<int32_t>::min();

    explicit TravikFrameParser(uint32_t maxPayloadWords,
        const std::array<uint8_t, 2>& syncBytes = TravikSyncBytes,
        uint16_t crcInit = TravikSyncWord);

    // Back to looking for sync, with the loss count of a new stream.
    void reset();

    // Walks the ring (positions masked with mask) from readPos over at most
    // unparsed bytes; both are kept up to date. Answers at the first frame
    // found, at a damaged payload, or when the bytes run out. A frame left
    // ready by the previous call is taken first.
    Result_t next(
        const uint8_t* ring, uint32_t mask, uint32_t& readPos, uint32_t& unparsed, Frame_t& frame);
    // Takes the ready frame whole (payload and payload CRC). Answers the loss
    // count before it; the count is 0 afterwards.
    int32_t accept(uint32_t mask, uint32_t& readPos, uint32_t& unparsed);
    // Drops the ready frame as corrupt: the search resumes at its message id
    // byte and one loss is counted.
    void reject(uint32_t mask, uint32_t& readPos, uint32_t& unparsed);

    int32_t lossCount() const { return loss_; }
    // Bytes before readPos that the parser may still go back to (the header
    // of a frame whose payload is awaited or ready). Whoever writes into the
    // ring must leave them, as well as the unparsed bytes, untouched.
    uint32_t heldBytes() const;

private:
    enum State_t { SeekingSync, ReadingHeader, ReadingPayload, FramePending };

    void countLoss();
    static void advance(uint32_t mask, uint32_t& readPos, uint32_t& unparsed, uint32_t n);
    // Back to the message id byte of the present frame, as unparsed bytes.
    void rewindToMessageId(uint32_t mask, uint32_t& readPos, uint32_t& unparsed);

    uint32_t maxPayloadWords_;
    std::array<uint8_t, 2> sync_;
    uint16_t crcInit_;
    State_t state_ = SeekingSync;
    Frame_t frame_;
    uint16_t headerCrc_ = 0;
    int32_t loss_ = InitialLossCount;
};

#endif
