#ifndef TAVU_PROTOCOL_STOREDPROTOCOL_H
#define TAVU_PROTOCOL_STOREDPROTOCOL_H

#include "devicelib/core/Measurement.h"
#include "protocol/ProtocolApplicationStatus.h"

#include <vector>

class ProtocolItem;
class QObject;

// A stored protocol (one row of a protocol list) as the protocol manager
// sees it on the start road: its holding, sweeps and modality, the status
// its last preview computed, and the device copies of its segments. The
// protocol widget implements it.
class StoredProtocol {
public:
    virtual ~StoredProtocol() = default;

    // The holding value with the stimulus range's prefix and "V" or "A".
    virtual Measurement_t getHolding() = 0;
    virtual int getSweeps() const = 0;
    // 0 voltage clamp, 2 current clamp.
    virtual int getClampingModality() const = 0;

    // Latches the computed status and, when it is 0, copies the expanded
    // segments into the device list.
    virtual void prepareDeviceItems() = 0;
    virtual void latchStatus() = 0;
    virtual void buildAnalysisCursors() = 0;
    virtual void prepareTriggerEvents() = 0;
    // The device segment list; the protocol owns the segments.
    virtual std::vector<ProtocolItem*> getDeviceItems() const = 0;
    // The latched status.
    virtual ProtocolApplicationStatus_t getStatus() const = 0;
    virtual bool isInhibited() const = 0;
    // Prefix of the stimulus range, in which the segments' values are.
    virtual int getStimulusRangePrefix() const = 0;
    virtual void clearRunFlags() = 0;

    // The object whose destruction ends the protocol (the widget itself),
    // so that a manager can tell when a protocol it remembers is gone.
    virtual QObject* lifetimeObject() = 0;
};

#endif
