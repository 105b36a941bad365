// The range changes of the FTDI amplifiers on their way to the data: the
// announcement for the acknowledgement of the switch words that carry one,
// and its place in the received records.
#include "devicelib/ftdi/TravikRangeChanges.h"

void TravikRangeChanges::announceLocked(bool carriesRangeChange, uint64_t acksNum)
{
    if (!carriesRangeChange || !toSend_.pending || toSend_.announced) {
        return;
    }
    // Any acknowledgement from now on ends the wait for this command, so
    // the first one marks the change.
    marks_.announce(acksNum + 1, toSend_.to.voltage, toSend_.to.current);
    toSend_.announced = true;
}

void TravikRangeChanges::withdrawLocked(bool carriesRangeChange)
{
    if (!carriesRangeChange || !toSend_.announced) {
        return;
    }
    // No acknowledgement came (had one come under this lock, the change
    // would have been placed and the command would have succeeded): the
    // selection stays as it was, and so do the data's resolutions.
    marks_.withdrawAnnounced();
    toSend_.announced = false;
}

void TravikRangeChanges::acknowledgedLocked(uint64_t acksNum, uint64_t nextRecord)
{
    if (marks_.nextStreamPosition() <= acksNum) {
        marks_.placeAtData(acksNum, nextRecord);
    }
}

void TravikRangeChanges::markNowLocked(
    const RangeResolutions_t& to, uint64_t acksNum, uint64_t nextRecord)
{
    marks_.announce(acksNum, to.voltage, to.current);
    marks_.placeAtData(acksNum, nextRecord);
}

void TravikRangeChanges::acknowledged()
{
    // Where the next record goes: everything queued so far was received
    // before this acknowledgement. Only this thread adds records.
    const uint64_t nextRecord = queue_.nextRecordNum();
    channel_.acknowledge([&](uint64_t acksNum) { acknowledgedLocked(acksNum, nextRecord); });
}

void TravikRangeChanges::markNow(const RangeResolutions_t& to)
{
    const uint64_t nextRecord = queue_.nextRecordNum();
    channel_.atAckCount([&](uint64_t acksNum) { markNowLocked(to, acksNum, nextRecord); });
}
