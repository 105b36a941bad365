#ifndef TAVU_TESTS_DEVICELIB_FTDI_MODELS_TRAVIKBOOTINGCONNECT_H
#define TAVU_TESTS_DEVICELIB_FTDI_MODELS_TRAVIKBOOTINGCONNECT_H

// Connecting a model whose board may boot its FPGA first: until the data
// channel is open only the connecting thread waits on the manual clock (the
// boot's 35 s), afterwards the model's threads count as in the shared
// fixture.

#include "devicelib/ftdi/models/TravikConnectFixture.h"

#include <cstddef>
#include <limits>
#include <mutex>
#include <string>

namespace tavu_test {

inline ErrorCodes_t connectBootingDevice(ScopedManualClock& clock, const SimulatedFtdiChip& chip,
    char dataChannel, MessageDispatcher*& device)
{
    ErrorCodes_t result = ErrorUnknown;
    clock->runDriven(
        [&] { result = MessageDispatcher::connectDevice(chip.serial(), device, "FW/"); },
        [&]() -> std::size_t {
            if (!chip.isChannelOpen(dataChannel)) {
                return 1;
            }
            const std::lock_guard<std::mutex> lock(probeMutex());
            ModelThreadsView* view = latestProbe();
            if (view == nullptr) {
                return 1;
            }
            if (view->threadAboutToRun()) {
                return std::numeric_limits<std::size_t>::max();
            }
            return 1 + view->idleThreads();
        });
    return result;
}

} // namespace tavu_test

#endif
