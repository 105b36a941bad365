#ifndef TAVU_PIPELINE_PLOTHANDOVER_H
#define TAVU_PIPELINE_PLOTHANDOVER_H

class QObject;

// Orders a plot message sent from a consumer thread before its receiver's
// reading of it, in a way the thread checker can see. Qt hands a queued
// signal's arguments to the receiving thread through its event queue, whose
// lock lives in the Qt library where the checker does not look; the message
// (built and copied in the consumer thread) then looks unordered with the
// slot that reads it in the GUI thread.
//
// The sender holds the handover lock while it emits (plotHandoverWhileSending)
// and the receiving slot takes it before it reads the message
// (plotHandoverReceived): the slot then runs after the emit has queued the
// message. The slot takes the message by reference, so that nothing reads
// the queued copy before the lock is taken. The lock is held only while the
// emit runs in a thread other than the sender object's own; a message sent
// in the object's thread goes straight to its receivers there, with nothing
// to order.
//
// A receiver called directly from the emit runs in the sending thread, after
// the message is built: it neither takes the lock again nor waits for it, and
// a message it sends in turn is ordered by the lock already held. The lock is
// never taken twice by one thread.
class PlotHandoverLock {
public:
    explicit PlotHandoverLock(bool take);
    ~PlotHandoverLock();
    PlotHandoverLock(const PlotHandoverLock&) = delete;
    PlotHandoverLock& operator=(const PlotHandoverLock&) = delete;

private:
    bool owns_ = false;
};

PlotHandoverLock plotHandoverWhileSending(const QObject& sender);
void plotHandoverReceived();

#endif
