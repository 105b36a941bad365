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

void TravikDevice::acknowledgementReceived()
{
    // Where the next record goes: everything queued so far was received
    // before this acknowledgement. Only this thread adds records.
    const uint64_t nextRecord = rxQueue.nextRecordNum();
    commandChannel.acknowledge(
        [&](uint64_t acksNum) { rangeChanges.acknowledgedLocked(acksNum, nextRecord); });
}

void TravikDevice::markRangeChangeNow(const RangeResolutions_t& to)
{
    const uint64_t nextRecord = rxQueue.nextRecordNum();
    commandChannel.atAckCount(
        [&](uint64_t acksNum) { rangeChanges.markNowLocked(to, acksNum, nextRecord); });
}
