#ifndef TAVU_DEVICELIB_FPGA_TAVURXFRAMING_H
#define TAVU_DEVICELIB_FPGA_TAVURXFRAMING_H

#include "devicelib/core/ErrorCodes.h"
#include "devicelib/fpga/FrameParser.h"
#include "devicelib/fpga/TavuFrameReader.h"

#include <cstdint>
#include <vector>

// How an FPGA-board device's measurement stream is framed, and which of its
// message types are queued: the model's framing tables (per frame kind, the
// word of its type and its payload length), its sync word and longest
// payload, and one bit per message type for the parser and the consumer.
//
// The model fills the tables and constants while it is constructed; the
// parser reads them when it begins a stream. The type bits are atomic: the
// parser and the consumer read them while the application changes them.
// Owns no lock.
class TavuRxFraming {
public:
    // Every kind absent, sync word 0x5AA5, no payload; the message types of
    // a new device queued.
    TavuRxFraming();
    TavuRxFraming(const TavuRxFraming&) = delete;
    TavuRxFraming& operator=(const TavuRxFraming&) = delete;

    // Per frame kind, the word that names its type (RxFrameTypeAbsent: the
    // model has no such frame) and its payload length in words.
    std::vector<uint16_t>& wordOffsets() { return wordOffsets_; }
    std::vector<uint16_t>& wordLengths() { return wordLengths_; }
    // 0x5AA5 on Opal Kelly modules (compared on 16 bits), 0x5AA55AA5 on the
    // USB data board.
    uint32_t& syncWord() { return syncWord_; }
    // The longest payload of a frame of the model.
    uint32_t& maxPayloadBytes() { return maxPayloadBytes_; }

    // Sets or clears the queuing of a message type; the type is taken with
    // bit 15 set, so 0x1401 and 0x9401 are the same type.
    ErrorCodes_t setTypeEnabled(uint16_t messageType, bool enabled);
    bool typeEnabled(uint16_t messageType) const
    {
        return rxTypeEnabled(enabledTypes_, messageType);
    }
    // The bits the parser and the consumer read.
    const TavuRxTypeBits& enabledTypes() const { return enabledTypes_; }

    // The format the frame reader parses a stream in: the sync word of
    // syncBytes bytes, the kinds (blockedDataKind: data frames of blocked
    // samples are recognised), the tables (a kind beyond them absent) and
    // the channel counts.
    RxFrameFormat format(uint32_t syncBytes, bool blockedDataKind, uint16_t voltageChannels,
        uint16_t currentChannels) const;

    // The bytes put into the stream where it broke (after the board was
    // lost): as many as the longest frame, none of which can start a sync
    // word.
    struct BreakMark_t {
        uint32_t bytes;
        uint8_t value;
    };
    BreakMark_t breakMark() const;

private:
    std::vector<uint16_t> wordOffsets_;
    std::vector<uint16_t> wordLengths_;
    uint32_t syncWord_ = 0x5AA5;
    uint32_t maxPayloadBytes_ = 0;
    TavuRxTypeBits enabledTypes_;
};

#endif
