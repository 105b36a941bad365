/*
 * Carries each resolution change from a byte position, through a sample position, to the output
 * row where it takes effect. One deque holds the marks of every step, and a step rewrites the
 * mark's position in place, so the number changes meaning with it. Taking a mark removes it and
 * folds its resolutions into the base pair.
 */
#include "devicelib/core/RangeMarks.h"

void RangeMarks::reset(double voltageResolution, double currentResolution)
{
    const std::lock_guard<std::mutex> lock(mutex);
    entries.clear();
    baseVoltageResolution = voltageResolution;
    baseCurrentResolution = currentResolution;
    updateNext();
}

void RangeMarks::announce(
    uint64_t streamPosition, double voltageResolution, double currentResolution)
{
    const std::lock_guard<std::mutex> lock(mutex);
    entries.push_back({Step::Announced, streamPosition, voltageResolution, currentResolution});
    updateNext();
}

bool RangeMarks::withdrawAnnounced()
{
    const std::lock_guard<std::mutex> lock(mutex);
    const std::size_t before = entries.size();
    // Announced marks sit at the back, so popping stops at the first placed or delivered one.
    while (!entries.empty() && entries.back().step == Step::Announced) {
        entries.pop_back();
    }
    updateNext();
    return entries.size() != before;
}

void RangeMarks::placeAtData(uint64_t streamPosition, uint64_t dataPosition)
{
    const std::lock_guard<std::mutex> lock(mutex);
    for (Entry& e : entries) {
        // With marks announced at 100 and 200, a call with streamPosition 150 and dataPosition 40
        // places the first at 40 and leaves the second announced.
        if (e.step == Step::Announced && e.position <= streamPosition) {
            e.step = Step::Placed;
            e.position = dataPosition;
        }
    }
    updateNext();
}

void RangeMarks::deliverAt(uint64_t dataPosition, uint64_t row)
{
    const std::lock_guard<std::mutex> lock(mutex);
    for (Entry& e : entries) {
        if (e.step == Step::Placed && e.position <= dataPosition) {
            e.step = Step::Delivered;
            e.position = row;
        }
    }
    updateNext();
}

void RangeMarks::deliverAt(
    uint64_t dataPosition, uint64_t row, RangeResolutions_t& from, RangeResolutions_t& to)
{
    const std::lock_guard<std::mutex> lock(mutex);
    // Read before the loop, which would otherwise count the newly delivered marks as old.
    from = deliveredResolutions();
    to = from;
    for (Entry& e : entries) {
        if (e.step == Step::Placed && e.position <= dataPosition) {
            e.step = Step::Delivered;
            e.position = row;
            // When several marks are delivered at once, the newest wins.
            to = {e.voltageResolution, e.currentResolution};
        }
    }
    updateNext();
}

RangeResolutions_t RangeMarks::deliveredResolutions() const
{
    RangeResolutions_t r{baseVoltageResolution, baseCurrentResolution};
    for (const Entry& e : entries) {
        if (e.step != Step::Delivered) {
            break;
        }
        r = {e.voltageResolution, e.currentResolution};
    }
    return r;
}

void RangeMarks::holdDeliveredAt(uint64_t row)
{
    const std::lock_guard<std::mutex> lock(mutex);
    for (Entry& e : entries) {
        // Marks at rows 500 and 620 held at 550 end at 500 and 550.
        if (e.step == Step::Delivered && e.position > row) {
            e.position = row;
        }
    }
}

bool RangeMarks::take(uint64_t beforeRow, RangeMark_t& mark)
{
    const std::lock_guard<std::mutex> lock(mutex);
    // A mark exactly at beforeRow stays queued, since it changes no earlier row.
    if (entries.empty() || entries.front().step != Step::Delivered
        || entries.front().position >= beforeRow) {
        return false;
    }
    const Entry& e = entries.front();
    mark.row = e.position;
    mark.voltageResolution = e.voltageResolution;
    mark.currentResolution = e.currentResolution;
    // Once the mark is gone, deliveredResolutions falls back on this pair. The copies must precede
    // pop_front, which invalidates e.
    baseVoltageResolution = e.voltageResolution;
    baseCurrentResolution = e.currentResolution;
    entries.pop_front();
    return true;
}

void RangeMarks::baseResolutions(double& voltageResolution, double& currentResolution) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    voltageResolution = baseVoltageResolution;
    currentResolution = baseCurrentResolution;
}

void RangeMarks::updateNext()
{
    uint64_t stream = None;
    uint64_t data = None;
    for (const Entry& e : entries) {
        // None doubles as "not found yet", so the first, oldest match is kept.
        if (e.step == Step::Announced && stream == None) {
            stream = e.position;
        } else if (e.step == Step::Placed && data == None) {
            data = e.position;
        }
    }
    nextStream.store(stream, std::memory_order_relaxed);
    nextData.store(data, std::memory_order_relaxed);
}
