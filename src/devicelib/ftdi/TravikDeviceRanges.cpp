// Range changes of the FTDI amplifiers carried with the received data: each
// change is marked at the acknowledgement of the switch words that carry it,
// the point in the received stream from which the amplifier's data messages
// are in the new range.
#include "devicelib/core/Clock.h"
#include "devicelib/ftdi/TravikDevice.h"

#include <mutex>

void TravikDevice::resetRangeMarks()
{
    // The data handed out from here on start in the ranges selected now;
    // records, acknowledgements and rows count from here.
    rxQueue.restartCount();
    commandChannel.restartAckCount();
    const RangeResolutions_t now{voltageResolution.load(), currentResolution.load()};
    {
        const std::lock_guard<std::mutex> lock(ljMutex);
        messageDecoder.restartRanges(now);
    }
    rangeMarks.reset(now.voltage, now.current);
    deliveredDataRows = 0;
}
