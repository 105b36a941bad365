#ifndef TAVU_DEVICELIB_FTDI_TRAVIKRANGECHANGES_H
#define TAVU_DEVICELIB_FTDI_TRAVIKRANGECHANGES_H

#include "devicelib/core/RangeMarks.h"
#include "devicelib/ftdi/TravikCommandChannel.h"
#include "devicelib/ftdi/TravikReceiveQueue.h"

#include <cstdint>

// The range changes of an FTDI amplifier on their way from the range
// setters to the received data, up to the record they apply from.
//
// The amplifier takes a range with the switch words and answers them with
// an acknowledgement that travels in the received stream between its data
// messages: the data messages before it were made in the old range, those
// after it in the new one. So a change is marked where its acknowledgement
// arrives: the sender announces it for the next acknowledgement before the
// last piece of the switch words goes out; the receive loop, as it takes
// that acknowledgement, places it at the next record it queues; the message
// decoder delivers it at the output row of that record's first sample, and
// the filter histories go on in the new codes from there.
//
// Owns no lock. The change being sent is set and read under the device's
// commandMutex; the steps that announce, withdraw and place a change run
// under the command channel's lock (ackMutex), with the count of
// acknowledgements the channel keeps under it, and take the range marks'
// own lock under it. acknowledged and markNow take the receive queue's lock
// (for the next record's number) and then the command channel's, one at a
// time.
class TravikRangeChanges {
public:
    // queue and channel: the device's receive queue, whose next record a
    // change applies from, and its command channel, which counts the
    // acknowledgements.
    TravikRangeChanges(RangeMarks& marks, TravikReceiveQueue& queue, TravikCommandChannel& channel)
        : marks_(marks)
        , queue_(queue)
        , channel_(channel)
    { }
    TravikRangeChanges(const TravikRangeChanges&) = delete;
    TravikRangeChanges& operator=(const TravikRangeChanges&) = delete;

    // Under commandMutex, before a range setter sends its switch words:
    // they carry a change of the data's resolutions to `to` (changes: the
    // resolutions differ from the present ones).
    void stage(bool changes, const RangeResolutions_t& to) { toSend_ = {changes, false, to}; }
    // Under commandMutex, once the switch words went out: forgets the
    // change and answers whether an acknowledgement it waited for marks it
    // (false: it still has to be marked).
    bool unstage()
    {
        const bool announced = toSend_.announced;
        toSend_ = {};
        return announced;
    }

    // On the receive loop: an acknowledgement came. The command channel
    // counts it and ends the wait of the command in flight; a change
    // announced for it applies from the next record queued (everything
    // queued so far was received before it).
    void acknowledged();
    // After a range command the amplifier accepted without an
    // acknowledgement being waited for: the change to `to` applies from the
    // next record queued.
    void markNow(const RangeResolutions_t& to);

    // Under ackMutex, as the last piece of a command goes out (acksNum
    // acknowledgements counted): the change staged, when the command
    // carries it (carriesRangeChange), applies from the next
    // acknowledgement on. Announced once.
    void announceLocked(bool carriesRangeChange, uint64_t acksNum);
    // Under ackMutex, when that command got no acknowledgement: the
    // amplifier did not take the change.
    void withdrawLocked(bool carriesRangeChange);
    // Under ackMutex: acknowledgement number acksNum came, and the records
    // from nextRecord on were received after it; a change announced for it
    // applies from that record on.
    void acknowledgedLocked(uint64_t acksNum, uint64_t nextRecord);
    // Under ackMutex (acksNum acknowledgements counted): a change to `to`
    // the amplifier accepted without an acknowledgement being waited for
    // applies from record nextRecord on.
    void markNowLocked(const RangeResolutions_t& to, uint64_t acksNum, uint64_t nextRecord);

private:
    // The change that the switch words being sent carry.
    struct ToSend_t {
        bool pending = false;
        // Announced for an acknowledgement (false: not carried by one).
        bool announced = false;
        RangeResolutions_t to;
    };

    RangeMarks& marks_;
    TravikReceiveQueue& queue_;
    TravikCommandChannel& channel_;
    // Under commandMutex; announced also under ackMutex.
    ToSend_t toSend_;
};

#endif
