/*
 * Drives the reset bits through the caller's queue and the firmware reset through the dispatcher,
 * with five 100 ms pauses, 500 ms in all.
 */
#include "devicelib/fpga/models/TavuKorvilReset.h"

#include "devicelib/core/Clock.h"

#include <chrono>

ErrorCodes_t TavuKorvilReset::run(MessageDispatcher& device, const Queue& queue,
    BoolCoder* preReset, BoolCoder* postResetPulse, BoolCoder* postResetEnable)
{
    Clock& clock = deviceClock();
    const auto pause = [&clock] { clock.sleepFor(std::chrono::milliseconds(100)); };
    queue({{preReset, 1u}});
    pause();
    queue({{preReset, 0u}});
    pause();
    device.resetFw(true, true);
    pause();
    device.resetFw(false, true);
    pause();
    queue({{postResetPulse, 1u}, {postResetEnable, 1u}});
    pause();
    // Leaves out postResetEnable, so that keeps its 1; the caller regains control without a
    // further pause.
    queue({{postResetPulse, 0u}});
    return Success;
}
