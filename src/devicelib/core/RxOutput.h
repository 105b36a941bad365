#ifndef TAVU_DEVICELIB_CORE_RXOUTPUT_H
#define TAVU_DEVICELIB_CORE_RXOUTPUT_H

#include <cstdint>

// The record that MessageDispatcher::getNextMessage fills for each message
// it hands out; the message's samples go to the caller's data buffer.
struct RxOutput_t {
    // Type of the message (for example 0x9402 acquisition data).
    uint16_t msgTypeId = 0;
    // Channel the message belongs to, for per-channel messages.
    uint16_t channelIdx = 0;
    // Words of an acquisition header; the first also carries a tail's word.
    uint16_t headerWords[4] = {0, 0, 0, 0};
    // A 32-bit value carried by the message (a header's value, the queued
    // count of an overflow).
    uint32_t value = 0;
    // 32-bit counter of the first data message of the hand-out.
    uint32_t firstWord = 0;
    // Number of int16 values written to the data buffer.
    uint32_t dataLen = 0;
};

#endif
