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
    {
        const std::lock_guard<std::mutex> lock(ackMutex);
        acksReceivedNum = 0;
    }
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
    {
        const std::lock_guard<std::mutex> lock(ackMutex);
        ackReceived = true;
        ++acksReceivedNum;
        if (rangeMarks.nextStreamPosition() <= acksReceivedNum) {
            rangeMarks.placeAtData(acksReceivedNum, nextRecord);
        }
    }
    deviceClock().notifyAll(ackCv);
}

void TravikDevice::announceRangeChangeLocked(bool carriesRangeChange)
{
    if (!carriesRangeChange || !rangeChangeToSend.pending || rangeChangeToSend.announced) {
        return;
    }
    // Any acknowledgement from now on ends the wait for this command, so
    // the first one marks the change.
    rangeMarks.announce(
        acksReceivedNum + 1, rangeChangeToSend.to.voltage, rangeChangeToSend.to.current);
    rangeChangeToSend.announced = true;
}

void TravikDevice::withdrawRangeChangeLocked(bool carriesRangeChange)
{
    if (!carriesRangeChange || !rangeChangeToSend.announced) {
        return;
    }
    // No acknowledgement came (had one come under this lock, the change
    // would have been placed and the command would have succeeded): the
    // selection stays as it was, and so do the data's resolutions.
    rangeMarks.withdrawAnnounced();
    rangeChangeToSend.announced = false;
}

void TravikDevice::markRangeChangeNow(const RangeResolutions_t& to)
{
    const uint64_t nextRecord = rxQueue.nextRecordNum();
    const std::lock_guard<std::mutex> lock(ackMutex);
    rangeMarks.announce(acksReceivedNum, to.voltage, to.current);
    rangeMarks.placeAtData(acksReceivedNum, nextRecord);
}
