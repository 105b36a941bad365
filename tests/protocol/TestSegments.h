/*
 * Builds lists of protocol items for tests from plain numbers. Each builder of SegmentList packs
 * its arguments into a SegmentValues, constructs the matching item from it and hands that to add,
 * which sets the repetitions and takes ownership. Items keep the order of the builder calls, and
 * next is passed on without a check against the list's length.
 */
#ifndef TAVU_TESTS_PROTOCOL_TESTSEGMENTS_H
#define TAVU_TESTS_PROTOCOL_TESTSEGMENTS_H

// Device segment lists written out by hand: steps, ramps and sines with
// their next index and loop repetitions, owned by the list.

#include "protocol/ProtocolStimulusSource.h"
#include "protocol/ProtocolXRampItem.h"
#include "protocol/ProtocolXSinItem.h"
#include "protocol/ProtocolXStepTStepItem.h"

#include <memory>
#include <vector>

namespace tavu_test {

// The same four numbers serve every segment kind, so their meaning depends on the item that reads
// them.
struct SegmentValues : ProtocolStimulusSource {
    SegmentValues(double x0, double xStep, double t0, double tStep, bool receiveData)
        : x0(x0)
        , xStep(xStep)
        , t0(t0)
        , tStep(tStep)
        , receiveData(receiveData)
    { }
    double getX0() const override { return x0; }
    double getXStep() const override { return xStep; }
    double getT0() const override { return t0; }
    double getTStep() const override { return tStep; }
    bool getReceiveData() const override { return receiveData; }
    bool isStimulusHalfOn() const override { return false; }
    double x0, xStep, t0, tStep;
    bool receiveData;
};

class SegmentList {
public:
    // A step of value v (+ dv per sweep) for t ms (+ dt per sweep).
    ProtocolItem& step(double v, double t, int next, int repetitions = 1, double dv = 0.0,
        double dt = 0.0, bool receiveData = true)
    {
        return add(std::make_unique<ProtocolXStepTStepItem>(
                       SegmentValues(v, dv, t, dt, receiveData), 0.0, next),
            repetitions);
    }
    ProtocolItem& ramp(double from, double to, double t, int next, int repetitions = 1)
    {
        // The end value travels in the xStep slot: ramp(-70, 30, 100, 1) gives x0 -70, xStep 30,
        // t0 100 and tStep 0.
        return add(
            std::make_unique<ProtocolXRampItem>(SegmentValues(from, to, t, 0.0, true), 0.0, next),
            repetitions);
    }
    ProtocolItem& sine(double offset, double amplitude, double hz, int next, int repetitions = 1)
    {
        // Here xStep carries the amplitude and t0 the frequency.
        return add(std::make_unique<ProtocolXSinItem>(
                       SegmentValues(offset, amplitude, hz, 0.0, true), 0.0, next),
            repetitions);
    }

    // The pointers don't own their items, so the list must outlive them.
    std::vector<ProtocolItem*> pointers() const
    {
        std::vector<ProtocolItem*> out;
        for (const auto& s : owned_) {
            out.push_back(s.get());
        }
        return out;
    }

private:
    ProtocolItem& add(std::unique_ptr<ProtocolItem> segment, int repetitions)
    {
        // Must come before the move, which leaves segment null.
        segment->repetitions = repetitions;
        owned_.push_back(std::move(segment));
        // The reference survives later additions, because a growing vector moves the unique_ptrs
        // and not the items.
        return *owned_.back();
    }

    std::vector<std::unique_ptr<ProtocolItem>> owned_;
};

} // namespace tavu_test

#endif
