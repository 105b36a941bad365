/*
 * Resets firmware, then hardware, through the caller's dispatcher, sleeping 1.011 s in all beyond
 * the boot wait.
 */
#include "devicelib/fpga/models/TavuTimedReset.h"

#include "devicelib/core/Clock.h"
#include "devicelib/core/MessageDispatcher.h"

#include <chrono>

ErrorCodes_t TavuTimedReset::run(MessageDispatcher& device, int32_t bootWaitSeconds)
{
    Clock& clock = deviceClock();
    if (bootWaitSeconds > 0) {
        // The board boots its FPGA design before it takes the resets.
        clock.sleepFor(std::chrono::seconds(bootWaitSeconds));
    }
    device.resetFw(true, true);
    // No sleep precedes this release, so unlike the hardware pulse below, this one has no timed
    // width.
    device.resetFw(false, true);
    clock.sleepFor(std::chrono::seconds(1));
    device.resetHw(true, true);
    clock.sleepFor(std::chrono::milliseconds(1));
    device.resetHw(false, true);
    clock.sleepFor(std::chrono::milliseconds(10));
    return Success;
}
