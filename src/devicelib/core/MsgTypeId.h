#ifndef TAVU_DEVICELIB_CORE_MSGTYPEID_H
#define TAVU_DEVICELIB_CORE_MSGTYPEID_H

#include <cstdint>

// Type of a received message, as getNextMessage hands it out in
// RxOutput_t::msgTypeId. setRxMessageTypeEnabled takes the same numbers.
enum MsgTypeId_t : uint16_t {
    // Start of an acquisition: header words and, on some boards, a 32-bit
    // value.
    MsgTypeIdAcquisitionHeader = 0x9401,
    // A run of samples: rows of the voltage channels then the current
    // channels.
    MsgTypeIdAcquisitionData = 0x9402,
    // End of an acquisition.
    MsgTypeIdAcquisitionTail = 0x9403,
    MsgTypeIdAcquisitionSaturation = 0x9404,
    // Bytes of the device stream were skipped; two words: the count, low
    // half then high half.
    MsgTypeIdAcquisitionDataLoss = 0x9405,
    // The message queue was lapped; two words: the number of messages lost,
    // low half then high half.
    MsgTypeIdAcquisitionDataOverflow = 0x9406,
    MsgTypeIdVoltageOffset = 0x9801,
    // No message: a frame that carries nothing for the application.
    MsgTypeIdInvalid = 0x9BFF,
    // A model-defined auxiliary frame.
    MsgTypeIdAuxiliary = 0xA001
};

#endif
