#ifndef TAVU_DEVICELIB_CORE_RANGEMARKS_H
#define TAVU_DEVICELIB_CORE_RANGEMARKS_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>

// A range change as it reaches the data: from output row `row` on (rows of
// the data messages getNextMessage hands out, counted from the connection),
// samples are converted with these resolutions.
struct RangeMark_t {
    uint64_t row = 0;
    double voltageResolution = 1.0;
    double currentResolution = 1.0;
};

// The resolutions of a stretch of rows.
struct RangeResolutions_t {
    double voltage = 1.0;
    double current = 1.0;
};

// The range changes on their way through the received data, in the order
// they were sent. A change travels in three steps, each taken by the
// thread that knows the position:
// 1. announce: the sender, once the command is written to the board, names
//    the position in the received byte stream from which the board's rows
//    are in the new range (the bytes received so far come before it);
// 2. placeAtData: the parser, at the first frame that starts at or beyond
//    that position, names the frame's position in the sample ring;
// 3. deliverAt: the consumer of the message queue, at the entry with that
//    sample position, names the output row its first sample becomes.
// The data producer then takes each mark with take and converts the rows
// before it with the old resolutions, those from it on with the new.
//
// Thread-safe. The positions of steps 1 and 2 pending next are also kept
// as atomics, so that the parser and the consumer look at one word per
// frame or entry while nothing is pending.
class RangeMarks {
public:
    static constexpr uint64_t None = std::numeric_limits<uint64_t>::max();

    // Forgets every mark: rows handed out from now on are converted with
    // these resolutions until the next mark.
    void reset(double voltageResolution, double currentResolution);

    // Step 1.
    void announce(uint64_t streamPosition, double voltageResolution, double currentResolution);
    // The stream position of the oldest announced mark; None when none.
    uint64_t nextStreamPosition() const { return nextStream.load(std::memory_order_relaxed); }
    // Forgets the marks announced and not yet placed (a change the board
    // never took); answers whether there was one.
    bool withdrawAnnounced();
    // Step 2: every announced mark at or before streamPosition applies from
    // sample position dataPosition on.
    void placeAtData(uint64_t streamPosition, uint64_t dataPosition);
    // The sample position of the oldest placed mark; None when none.
    uint64_t nextDataPosition() const { return nextData.load(std::memory_order_relaxed); }
    // Step 3: every placed mark at or before dataPosition applies from
    // output row `row` on.
    void deliverAt(uint64_t dataPosition, uint64_t row);
    // The same, telling the consumer the resolutions of the rows it
    // converted before (from) and of those it converts from the marks
    // delivered now on (to; equal to from when none was delivered).
    void deliverAt(
        uint64_t dataPosition, uint64_t row, RangeResolutions_t& from, RangeResolutions_t& to);
    // A hand-out that was dropped after its marks were delivered: the rows
    // it named never come, so its marks apply from `row` (the next row
    // handed out) on.
    void holdDeliveredAt(uint64_t row);

    // Takes the oldest delivered mark whose row lies before beforeRow;
    // false when there is none. The base resolutions become the mark's.
    bool take(uint64_t beforeRow, RangeMark_t& mark);
    // The resolutions of the rows before the oldest mark not yet taken.
    void baseResolutions(double& voltageResolution, double& currentResolution) const;

private:
    enum class Step { Announced, Placed, Delivered };
    struct Entry {
        Step step;
        uint64_t position; // stream, sample or row position, by step
        double voltageResolution;
        double currentResolution;
    };

    // Under mutex.
    void updateNext();
    // The resolutions of the rows the consumer handed out last: those of
    // the newest delivered mark, or the base ones when none waits.
    RangeResolutions_t deliveredResolutions() const;

    mutable std::mutex mutex;
    // Oldest first: the delivered marks, then the placed, then the
    // announced ones.
    std::deque<Entry> entries;
    double baseVoltageResolution = 1.0;
    double baseCurrentResolution = 1.0;
    std::atomic<uint64_t> nextStream{None};
    std::atomic<uint64_t> nextData{None};
};

#endif
