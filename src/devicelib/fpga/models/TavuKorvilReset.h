#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUKORVILRESET_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUKORVILRESET_H

#include "devicelib/core/BoolCoder.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/MessageDispatcher.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// The reset sequence of the 10 MHz boards on an Opal Kelly module (the
// four-channel and the dual-channel lines), with no boot wait: the
// pre-reset set and cleared, the firmware reset set and cleared, the
// post-reset pulse set together with its enable, the pulse cleared; every
// step one command, followed by 100 ms on the device clock but the last.
// The enable stays set.
class TavuKorvilReset {
public:
    // Sets fields to values under the device's command lock and queues the
    // changed words as one command.
    using Queue = std::function<void(const std::vector<std::pair<BoolCoder*, uint32_t>>& fields)>;

    // Success.
    static ErrorCodes_t run(MessageDispatcher& device, const Queue& queue, BoolCoder* preReset,
        BoolCoder* postResetPulse, BoolCoder* postResetEnable);
};

#endif
