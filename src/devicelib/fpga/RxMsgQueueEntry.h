#ifndef TAVU_DEVICELIB_FPGA_RXMSGQUEUEENTRY_H
#define TAVU_DEVICELIB_FPGA_RXMSGQUEUEENTRY_H

#include <cstdint>

// One entry of an FPGA-board device's received-message queue: a message
// type and where its words lie in the sample ring.
struct RxMsgQueueEntry {
    // A MsgTypeId_t.
    uint16_t typeId = 0;
    // Words of the message in the sample ring.
    uint32_t dataLength = 0;
    // Sample-ring index of the first word.
    uint32_t dataStart = 0;
    // Words the parser had stored into the sample ring before the first
    // word, counted since the buffers were allocated: a reader compares it
    // with how far the parser has written since, to tell whether the words
    // were overwritten.
    uint64_t dataPosition = 0;
};

#endif
