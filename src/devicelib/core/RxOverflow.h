#ifndef TAVU_DEVICELIB_CORE_RXOVERFLOW_H
#define TAVU_DEVICELIB_CORE_RXOVERFLOW_H

#include "devicelib/core/MsgTypeId.h"
#include "devicelib/core/RxOutput.h"

#include <cstdint>

// The message both device families hand out when their receive queue was
// lapped: rxOutput carries the count the queue held (queuedNum), data the
// count of messages dropped (lost), low word first.
inline void fillOverflowMessage(
    RxOutput_t& rxOutput, int16_t* data, uint32_t queuedNum, uint32_t lost)
{
    rxOutput.msgTypeId = MsgTypeIdAcquisitionDataOverflow;
    rxOutput.value = queuedNum;
    rxOutput.dataLen = 2;
    data[0] = static_cast<int16_t>(lost & 0xFFFFu);
    data[1] = static_cast<int16_t>(lost >> 16);
}

#endif
