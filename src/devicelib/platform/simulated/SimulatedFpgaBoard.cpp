/*
 * Runs the parts shared by the simulated FPGA boards: a frame stream made on demand, its counters
 * and faults, and the waiting of reads. Public calls that touch changing state take the mutex and
 * then use the protected helpers, which expect it to be held. Frames are made up to the clock's
 * time either inside a read, through takeStreamBytes, or by another thread through produceNow. A
 * call that can end a wait uses changed, which raises a counter the waiting transfers compare.
 */
#include "devicelib/platform/simulated/SimulatedFpgaBoard.h"

#include "devicelib/core/Clock.h"

#include <algorithm>

namespace sim {

// The serial is copied into the base, not moved, because seedOf still reads it afterwards for the
// stream.
SimulatedFpgaBoard::SimulatedFpgaBoard(std::string serial, SimulatedBackEnd backEnd,
    const SimulatedFpgaBoardModel& model, std::size_t fifoBytes)
    : SimulatedDevice(serial, backEnd)
    , model_(model)
    , stream_(model, seedOf(serial), fifoBytes)
{ }

SimulatedFpgaBoard::~SimulatedFpgaBoard() = default;

// Mixes in one byte at a time, with the product wrapping at 64 bits. Reading the text as unsigned
// char gives bytes above 127 the same value whether or not char is signed.
uint64_t SimulatedFpgaBoard::seedOf(const std::string& text)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

// Overrides run with the mutex held and must not lock it again; the same goes for readyNow.
bool SimulatedFpgaBoard::streamLive(Clock::time_point /*now*/)
{
    return true;
}

bool SimulatedFpgaBoard::readyNow(Clock::time_point /*now*/)
{
    return true;
}

// The count rises before the notification and under the lock, so a waiter that wakes sees a new
// value.
void SimulatedFpgaBoard::changed()
{
    ++changes_;
    deviceClock().notifyAll(cv_);
}

void SimulatedFpgaBoard::waitForChangeUntil(
    std::unique_lock<std::mutex>& lock, Clock::time_point now, Clock::time_point until)
{
    // Comparing with the count at entry ignores spurious wake-ups. The wait ends on any change,
    // not a particular one, so the caller must check again what it waits for.
    const uint64_t seen = changes_;
    // A time already reached would give a zero or negative wait; it becomes one tick.
    const Clock::duration wait = std::max<Clock::duration>(until - now, Clock::duration(1));
    deviceClock().waitFor(lock, cv_, wait, [&] { return changes_ != seen; });
}

bool SimulatedFpgaBoard::produceUpToNow()
{
    const Clock::time_point now = deviceClock().now();
    // Asked first because streamLive also brings the board up to now, which may decide whether
    // frames are due.
    if (!streamLive(now)) {
        return false;
    }
    stream_.produceUntil(now);
    return true;
}

int64_t SimulatedFpgaBoard::takeStreamBytes(uint8_t* data, int64_t done, int64_t target,
    Clock::time_point now, Clock::time_point deadline, Clock::time_point& wake)
{
    // Each attempt starts without a registered wait, so one left by an earlier read cannot cause a
    // wake-up.
    readWaitsFor_ = 0;
    if (!producedElsewhere_) {
        stream_.produceUntil(now);
    }
    done
        += static_cast<int64_t>(stream_.take(data + done, static_cast<std::size_t>(target - done)));
    if (done < target) {
        // The FIFO cannot hold more than its capacity, so waiting for more would last until the
        // deadline. With 100 bytes missing and room for 64, the read waits for 64, takes them and
        // comes back for the rest.
        const std::size_t wanted = std::min<std::size_t>(
            static_cast<std::size_t>(target - done), stream_.fifoCapacity());
        if (producedElsewhere_) {
            // produceNow wakes the read once the bytes are there.
            readWaitsFor_ = wanted;
            wake = deadline;
        } else {
            wake = std::min(stream_.timeWhenAvailable(wanted), deadline);
        }
    }
    return done;
}

void SimulatedFpgaBoard::setProducedElsewhere(bool elsewhere)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    producedElsewhere_ = elsewhere;
    // A read that waits for a time the stream would have made its bytes by
    // computes it again.
    changed();
}

void SimulatedFpgaBoard::produceNow()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!produceUpToNow()) {
        return;
    }
    // Wakes the read once its full amount is there, not after each frame. Clearing the amount
    // keeps later calls from signalling again until another read registers one.
    if (readWaitsFor_ > 0 && stream_.available() >= readWaitsFor_) {
        readWaitsFor_ = 0;
        changed();
    }
}

// ---- the stream ------------------------------------------------------------------

double SimulatedFpgaBoard::samplingRateHz()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // streamLive comes first, as it may change the board's state before running is read.
    return streamLive(deviceClock().now()) && stream_.running() ? stream_.samplingRateHz() : 0.0;
}

std::size_t SimulatedFpgaBoard::dataFrameBytes() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return stream_.dataFrameBytes();
}

// Reports what has been made so far without advancing the stream, so it can lag behind the clock;
// pendingBytes advances it first.
uint64_t SimulatedFpgaBoard::producedBytes() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return stream_.producedBytes();
}

uint64_t SimulatedFpgaBoard::producedSamples() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return stream_.producedSamples();
}

void SimulatedFpgaBoard::setRepeatedPeriod(uint32_t frames)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    stream_.setRepeatedPeriod(frames);
}

uint64_t SimulatedFpgaBoard::overflowBytes() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return stream_.overflowBytes();
}

void SimulatedFpgaBoard::markOverflowNow()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // The result is not needed: the mark is set even while the FPGA does not stream.
    produceUpToNow();
    stream_.markOverflow();
}

uint64_t SimulatedFpgaBoard::overflowBytesAfterMark() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return stream_.overflowBytesAfterMark();
}

bool SimulatedFpgaBoard::lossAfterRowsMadeBeforeMark(uint64_t rows) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return stream_.lossAfterRowsMadeBeforeMark(rows);
}

uint64_t SimulatedFpgaBoard::deliveredBytes() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return stream_.deliveredBytes();
}

std::size_t SimulatedFpgaBoard::fifoStorageBytes() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return stream_.fifoStorageBytes();
}

std::size_t SimulatedFpgaBoard::pendingBytes()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // While the FPGA does not stream the answer is 0, whatever the FIFO holds.
    return produceUpToNow() ? stream_.available() : 0;
}

// ---- stream faults ------------------------------------------------------------------

void SimulatedFpgaBoard::corruptStreamBytes(uint64_t offset, uint64_t count)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    stream_.corruptBytes(offset, count);
}

void SimulatedFpgaBoard::dropStreamBytes(uint64_t offset, uint64_t count)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    stream_.dropBytes(offset, count);
}

void SimulatedFpgaBoard::injectFrame(SimulatedFrameKind kind, const std::vector<uint16_t>& payload)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Frames due by now are made first, so the injected one follows them in the stream.
    if (!produceUpToNow()) {
        return;
    }
    stream_.injectFrame(kind, payload);
    changed();
}

void SimulatedFpgaBoard::setReadyAtOnce(bool ready)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    readyAtOnce_ = ready;
    changed();
}

bool SimulatedFpgaBoard::reportsReady()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // readyNow is not asked while the board keeps its hardware timing, so the answer is then
    // false.
    return readyAtOnce_ && readyNow(deviceClock().now());
}

} // namespace sim
