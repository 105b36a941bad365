#ifndef TAVU_PROTOCOL_PROTOCOLXSTEPTSTEPITEM_H
#define TAVU_PROTOCOL_PROTOCOLXSTEPTSTEPITEM_H

#include "protocol/ProtocolItem.h"

class ProtocolStimulusSource;

// A step segment: value0 for time0 ms, changing by value1 and lasting tStep ms
// longer with each repetition. Made from the step family of editor items
// (step with time step, step, time step, constant, rest).
class ProtocolXStepTStepItem : public ProtocolItem {
public:
    // value0 = first value + holdingOffset, value1 = value step,
    // time0 = duration, tStep = duration step.
    ProtocolXStepTStepItem(
        const ProtocolStimulusSource& item, double holdingOffset, int nextItemIdx);
    ProtocolXStepTStepItem(const ProtocolXStepTStepItem& other) = default;
    // A copy that continues at another segment.
    ProtocolXStepTStepItem(const ProtocolXStepTStepItem& other, int nextItemIdx);
    ProtocolXStepTStepItem& operator=(const ProtocolXStepTStepItem& other) = default;

    double durationAt(int repetition, bool force) const override;
    double duration(bool force) const override;
    double durationAtIfStepped(int repetition, bool force) const override;
    double totalDuration(int repetitions, bool force) const override;
    void rescale(double sign, double scale, double holding, double leakHolding) override;

    double tStep = 0.0; // duration step in ms

protected:
    // A segment with every value 0, not receiving data.
    explicit ProtocolXStepTStepItem(int nextItemIdx);
};

#endif
