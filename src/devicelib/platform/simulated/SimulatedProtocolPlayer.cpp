/*
 * Decodes a stimulus protocol from a register image and plays it back as one millivolt level per
 * sample. Playback is a state machine over the current item, the nanoseconds elapsed in it, its
 * step count and its duration; the last two are fixed when the item is entered. Reading a sample
 * or skipping some advances the elapsed time, and crossing an item's end picks the following item,
 * which may close a loop or a sweep. A protocol has to be started before levels mean anything, and
 * once it has finished the rest value is returned.
 */
#include "devicelib/platform/simulated/SimulatedProtocolPlayer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace sim {

namespace {

constexpr double Pi = 3.14159265358979323846;
// Moves between items that take no time before the sequencer gives up: a
// loop of such items would otherwise never let a sample pass.
constexpr uint64_t MaxIdleMoves = 1u << 22;

// The values match the raw type code read from the registers, so the switches compare them
// directly.
enum ItemType : uint32_t { StepItem = 0, RampItem = 1, SineItem = 2 };

} // namespace

SimulatedProtocol SimulatedProtocol::read(
    const SimulatedProtocolLayout& layout, const std::vector<uint16_t>& image)
{
    SimulatedProtocol protocol;
    if (!layout.present()) {
        return protocol;
    }
    // A count register above the layout's maximum is cut to it, which bounds the item words read
    // below.
    const uint32_t count = std::min<uint32_t>(layout.itemsNum.read(image), layout.maxItems);
    protocol.sweeps = layout.sweepsNum.read(image);
    protocol.restMillivolts = layout.restValue.readSigned(image) * layout.millivoltsPerCode;
    for (uint32_t j = 0; j < count; ++j) {
        // Field positions are relative to an item's start: with firstItemWord 100 and itemWords
        // 16, item 2 starts at word 132.
        const uint32_t first = layout.firstItemWord + j * static_cast<uint32_t>(layout.itemWords);
        const auto code
            = [&](const SimulatedRegisterField& field) { return field.movedBy(first).read(image); };
        // Levels and all steps are signed, so a step can lower a value or shorten a time; base
        // times and frequencies are unsigned.
        const auto signedCode = [&](const SimulatedRegisterField& field) {
            return static_cast<double>(field.movedBy(first).readSigned(image));
        };
        SimulatedProtocolItem item;
        item.type = code(layout.itemType);
        item.nextItem = code(layout.nextItem);
        item.repetitions = code(layout.repetitions);
        item.applySteps = code(layout.applySteps) != 0;
        item.value0 = signedCode(layout.value0) * layout.millivoltsPerCode;
        item.value0Step = signedCode(layout.value0Step) * layout.millivoltsPerCode;
        item.value1 = signedCode(layout.value1) * layout.millivoltsPerCode;
        item.value1Step = signedCode(layout.value1Step) * layout.millivoltsPerCode;
        item.time0 = code(layout.time0) * layout.millisecondsPerCode;
        item.time0Step = signedCode(layout.time0Step) * layout.millisecondsPerCode;
        item.frequency0 = code(layout.frequency0) * layout.hertzPerCode;
        item.frequency0Step = signedCode(layout.frequency0Step) * layout.hertzPerCode;
        protocol.items.push_back(item);
    }
    return protocol;
}

void SimulatedProtocolPlayer::setSamplePeriod(int64_t nanoseconds)
{
    // Elapsed time is held in nanoseconds, not samples, so a new period can take effect in the
    // middle of an item.
    periodNs_ = std::max<int64_t>(nanoseconds, 0);
}

void SimulatedProtocolPlayer::start(SimulatedProtocol protocol)
{
    protocol_ = std::move(protocol);
    const std::size_t n = protocol_.items.size();
    // The innermost loop of an item is the first closing item at or after it
    // whose loop reaches back over it.
    loopOf_.assign(n, -1);
    // Closing items are visited in ascending order and a slot is filled once, so inner loops win.
    // If item 1 closes on itself and item 2 goes back to 0, loopOf_ becomes {2, 1, 2}.
    for (std::size_t j = 0; j < n; ++j) {
        const uint32_t first = protocol_.items[j].nextItem;
        if (first > j) {
            continue;
        }
        for (std::size_t k = first; k <= j; ++k) {
            if (loopOf_[k] < 0) {
                loopOf_[k] = static_cast<int64_t>(j);
            }
        }
    }
    loopCounts_.assign(n, 0);
    started_ = true;
    // Must be set before enter(), which takes a cleared flag after a sweep end as the end of the
    // protocol.
    running_ = true;
    sweep_ = 0;
    elapsedNs_ = 0;
    if (n == 0 || protocol_.sweeps == 0) {
        finish();
        return;
    }
    enter(0);
}

void SimulatedProtocolPlayer::stop()
{
    finish();
}

void SimulatedProtocolPlayer::finish()
{
    running_ = false;
}

double SimulatedProtocolPlayer::stepCount(uint32_t index) const
{
    const SimulatedProtocolItem& item = protocol_.items[index];
    if (!item.applySteps) {
        return sweep_;
    }
    // The count rises only after the closing item has played, so a loop of 3 repetitions gives its
    // items steps 0, 1 and 2. Outside a loop the step stays 0.
    const int64_t loop = loopOf_[index];
    return loop < 0 ? 0.0 : loopCounts_[static_cast<std::size_t>(loop)];
}

int64_t SimulatedProtocolPlayer::durationOf(uint32_t index) const
{
    const SimulatedProtocolItem& item = protocol_.items[index];
    double nanoseconds = 0.0;
    switch (item.type) {
    case StepItem:
    case RampItem:
        // Milliseconds to nanoseconds: time0 10, time0Step 5 and 2 steps give 20 ms, or 20,000,000
        // ns.
        nanoseconds = (item.time0 + steps_ * item.time0Step) * 1e6;
        break;
    case SineItem: {
        const double hz = item.frequency0 + steps_ * item.frequency0Step;
        nanoseconds = hz > 0.0 ? 1e9 / hz : 0.0;
        break;
    }
    default:
        break;
    }
    // Written as a negation so that NaN also counts as no time, along with negative durations and
    // those that would round to 0.
    if (!(nanoseconds >= 0.5)) {
        return 0;
    }
    return nanoseconds >= 9e18 ? std::numeric_limits<int64_t>::max() / 2
                               : static_cast<int64_t>(std::llround(nanoseconds));
}

double SimulatedProtocolPlayer::levelAt(int64_t elapsed) const
{
    const SimulatedProtocolItem& item = protocol_.items[current_];
    const double first = item.value0 + steps_ * item.value0Step;
    const double second = item.value1 + steps_ * item.value1Step;
    // durationNs_ is above 0 while playing, because enter() stops only on such items. A quarter of
    // the way through, a ramp from -80 to 40 mV is at -50 mV.
    const double phase = static_cast<double>(elapsed) / static_cast<double>(durationNs_);
    switch (item.type) {
    case RampItem:
        return first + (second - first) * phase;
    case SineItem:
        return first + second * std::sin(2.0 * Pi * phase);
    default:
        return first;
    }
}

uint32_t SimulatedProtocolPlayer::following()
{
    const SimulatedProtocolItem& item = protocol_.items[current_];
    if (item.nextItem > current_) {
        return item.nextItem;
    }
    // Counts are kept at the closing item. With 3 repetitions, counts 1 and 2 jump back and 3
    // moves on.
    uint32_t& count = loopCounts_[current_];
    ++count;
    if (item.repetitions == 0 || count < item.repetitions) {
        return item.nextItem;
    }
    // Cleared so that an outer loop coming round again runs this loop in full.
    count = 0;
    return current_ + 1;
}

void SimulatedProtocolPlayer::endSweep()
{
    ++sweep_;
    // A forward jump can leave a loop before its count is cleared, so each sweep starts from zero
    // counts.
    std::fill(loopCounts_.begin(), loopCounts_.end(), 0u);
    if (sweep_ >= protocol_.sweeps) {
        finish();
    }
}

void SimulatedProtocolPlayer::enter(uint32_t index)
{
    uint64_t idle = 0;
    for (;;) {
        if (index >= protocol_.items.size()) {
            endSweep();
            if (!running_) {
                return;
            }
            // Item 0 exists here, as start() never enters an empty protocol.
            index = 0;
        }
        current_ = index;
        // The order matters: durationOf() uses steps_, and following() works from current_.
        steps_ = stepCount(index);
        durationNs_ = durationOf(index);
        if (durationNs_ > 0) {
            return;
        }
        if (++idle > MaxIdleMoves) {
            finish();
            return;
        }
        index = following();
    }
}

void SimulatedProtocolPlayer::advance(int64_t nanoseconds)
{
    elapsedNs_ += nanoseconds;
    // One advance can cross several items: 4 ms from the start of a 3 ms item leaves 1 ms to spend
    // in the next, so boundaries don't drift.
    while (running_ && elapsedNs_ >= durationNs_) {
        const int64_t carry = elapsedNs_ - durationNs_;
        enter(following());
        elapsedNs_ = carry;
    }
}

double SimulatedProtocolPlayer::next()
{
    if (!running_) {
        return protocol_.restMillivolts;
    }
    // The level is taken before time moves, so the first sample after start() is at elapsed time
    // 0.
    const double level = levelAt(elapsedNs_);
    advance(periodNs_);
    return level;
}

void SimulatedProtocolPlayer::skip(uint64_t samples)
{
    if (!running_ || periodNs_ == 0) {
        return;
    }
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / 4);
    // Dividing first keeps the product from wrapping; the zero period that would break the
    // division has already returned.
    const uint64_t nanoseconds = samples > limit / static_cast<uint64_t>(periodNs_)
        ? limit
        : samples * static_cast<uint64_t>(periodNs_);
    advance(static_cast<int64_t>(nanoseconds));
}

} // namespace sim
