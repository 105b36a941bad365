#ifndef TAVU_DEVICELIB_FTDI_TRAVIKOPCODES_H
#define TAVU_DEVICELIB_FTDI_TRAVIKOPCODES_H

#include <cstdint>

// Opcodes of the messages an FTDI-family amplifier receives, and the codes of
// the messages it sends: a received code is the opcode of the matching
// command with bit 15 set (the device's answer to a firmware reset, 0x0803,
// is 0x8803; its own ping is 0x8003).
// clang-format off
enum TravikOpcode_t : uint16_t {
    TravikOpAck                   = 0x0001, // payload: the acknowledged message id
    TravikOpNack                  = 0x0002, // payload: the refused message id
    TravikOpPing                  = 0x0003,
    TravikOpSamplingRate          = 0x0401, // payload: index into the model's rate list
    TravikOpSwitchWords           = 0x0801, // payload: the whole switch-word image
    TravikOpRegisters             = 0x0802, // payload: pairs (register address, value)
    TravikOpFwReset               = 0x0803,
    TravikOpVoltageProtocolStruct = 0x0C01,
    TravikOpVoltageProtocolStep   = 0x0C02,
    TravikOpVoltageProtocolRamp   = 0x0C03,
    TravikOpVoltageProtocolSine   = 0x0C04,
    TravikOpStartProtocol         = 0x0C05,
    TravikOpCurrentProtocolStruct = 0x1001,
    TravikOpCurrentProtocolStep   = 0x1002,
    TravikOpCurrentProtocolRamp   = 0x1003,
    TravikOpCurrentProtocolSine   = 0x1004,
    TravikOpSelectChannel         = 0x1801,
    TravikOpOutputTrigger         = 0x1804,
    TravikOpRepetitiveTriggers    = 0x1806,
    // Stands for "no message" where a message type is remembered.
    TravikOpNone                  = 0x1BFF
};

enum TravikRxCode_t : uint16_t {
    TravikRxAck             = 0x8001,
    TravikRxNack            = 0x8002,
    TravikRxPing            = 0x8003,
    TravikRxFwResetAnswer   = 0x8803,
    TravikRxHeader          = 0x9401,
    TravikRxData            = 0x9402,
    TravikRxTail            = 0x9403,
    TravikRxSaturation      = 0x9404,
    TravikRxDataLoss        = 0x9405,
    TravikRxOverflow        = 0x9406,
    TravikRxVoltageOffset   = 0x9801
};
// clang-format on

// The bit that turns an opcode into the code of the device's answer.
constexpr uint16_t TravikRxCodeBit = 0x8000;

#endif
