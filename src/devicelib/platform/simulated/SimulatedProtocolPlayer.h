#ifndef TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDPROTOCOLPLAYER_H
#define TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDPROTOCOLPLAYER_H

#include "devicelib/platform/simulated/SimulatedFpgaBoardModel.h"

#include <cstdint>
#include <vector>

namespace sim {

// One protocol item as a board reads it from its registers, in millivolts,
// milliseconds and hertz.
struct SimulatedProtocolItem {
    uint32_t type = 0; // 0 step, 1 ramp, 2 sine; any other plays for no time
    uint32_t nextItem = 0;
    uint32_t repetitions = 1; // executions of the loop the item closes; 0 endless
    bool applySteps = false; // steps advance per repetition instead of per sweep
    double value0 = 0.0;
    double value0Step = 0.0;
    double value1 = 0.0;
    double value1Step = 0.0;
    double time0 = 0.0;
    double time0Step = 0.0;
    double frequency0 = 0.0;
    double frequency0Step = 0.0;
};

// A programmed protocol: its items, its sweeps and the rest value it holds
// after its last sweep.
struct SimulatedProtocol {
    std::vector<SimulatedProtocolItem> items;
    uint32_t sweeps = 0;
    double restMillivolts = 0.0;

    // The protocol the layout describes in image; at most layout.maxItems
    // items. An absent layout gives an empty protocol.
    static SimulatedProtocol read(
        const SimulatedProtocolLayout& layout, const std::vector<uint16_t>& image);
};

// Plays a protocol sample by sample, as a board's sequencer does.
//
// A sweep runs from item 0. An item plays its value for its duration: a step
// holds value0, a ramp goes from value0 to value1, a sine swings value1
// around value0 for one period. An item whose next item is not after it
// closes a loop back to that item: the loop runs `repetitions` times (0:
// for ever), then the item after the closing one follows. A next item
// beyond the list ends the sweep; after the last sweep the rest value holds.
// Each value and duration moves on by its step once per sweep, or once per
// repetition of the enclosing loop when the item applies its steps per
// repetition. Time is kept in whole nanoseconds, so segment boundaries fall
// on exact samples at the boards' rates.
//
// Not thread-safe: its owner serialises the calls.
class SimulatedProtocolPlayer {
public:
    // The time between two samples; a period of 0 stands still.
    void setSamplePeriod(int64_t nanoseconds);
    // Starts protocol: the next sample is its first.
    void start(SimulatedProtocol protocol);
    // Ends the protocol early: the rest value holds from the next sample.
    void stop();

    // Whether a protocol was ever started (its level then applies).
    bool started() const { return started_; }
    // Whether it is still playing its items.
    bool running() const { return running_; }

    // The stimulus (mV) of the next sample; then moves on by one sample.
    double next();
    // Lets n samples pass.
    void skip(uint64_t samples);

    uint32_t sweep() const { return sweep_; }

private:
    // Moves on to item `index`, through loop ends, sweep ends and items that
    // take no time, until an item that takes time or the end.
    void enter(uint32_t index);
    // The item to play after the current one has played.
    uint32_t following();
    void endSweep();
    void finish();
    // Steps taken by the current item: its loop's repetition or the sweep.
    double stepCount(uint32_t index) const;
    int64_t durationOf(uint32_t index) const;
    double levelAt(int64_t elapsed) const;
    void advance(int64_t nanoseconds);

    SimulatedProtocol protocol_;
    // For each item, the item that closes the innermost loop holding it,
    // or -1.
    std::vector<int64_t> loopOf_;
    std::vector<uint32_t> loopCounts_;
    int64_t periodNs_ = 0;
    bool started_ = false;
    bool running_ = false;
    uint32_t sweep_ = 0;
    uint32_t current_ = 0;
    int64_t elapsedNs_ = 0;
    int64_t durationNs_ = 0;
    double steps_ = 0.0;
};

} // namespace sim

#endif
