#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUTIMEDRESET_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUTIMEDRESET_H

#include "devicelib/core/ErrorCodes.h"

#include <cstdint>

class MessageDispatcher;

// The timed reset sequence of the boards built on the ZQ1c and ZQ3c chips,
// which run it as their reset sequence at connection: wait the boot time,
// pulse the firmware reset (set and cleared in two queued messages), wait
// 1 s, hold the hardware reset for 1 ms and wait 10 ms after releasing it.
// It differs from the Harvel family's sequence (runHarvelResetSequence) in
// the short hardware pulse and the final pause. Every wait is on the device
// clock; the results of the reset calls are not looked at.
class TavuTimedReset {
public:
    // Runs the sequence on device with a boot wait of bootWaitSeconds (0 or
    // less: none). Success.
    static ErrorCodes_t run(MessageDispatcher& device, int32_t bootWaitSeconds);
};

#endif
