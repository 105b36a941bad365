/*
 * Turns running totals of rows and messages into a rate. Each arrival only moves the latest totals
 * on; an estimate keeps them as a mark if they changed, then divides the rows between its oldest
 * and newest marks by the time between them. Marks therefore grow with estimates, not with
 * messages.
 */
#include "pipeline/ArrivalRate.h"

#include <algorithm>
#include <chrono>

void ArrivalRate::arrived(Clock::time_point at, uint64_t rows)
{
    latest.at = at;
    latest.rowsSoFar += rows;
    ++latest.messagesSoFar;
    if (!any) {
        any = true;
        // The first arrival opens the window: the rows after it count.
        marks.clear();
        marks.push_back(latest);
    }
}

std::optional<double> ArrivalRate::estimate(Clock::time_point now)
{
    if (!any) {
        return 0.0;
    }
    if (marks.back().messagesSoFar != latest.messagesSoFar) {
        marks.push_back(latest);
    }
    // The oldest mark goes while the next one still leaves the whole span.
    while (marks.size() > 2 && marks.back().at - marks[1].at >= WindowSpan) {
        // With marks at 0, 4, 11 and 15 s, the one at 0 goes (15 - 4 is 11 s) and the one at 4
        // stays (15 - 11 is only 4 s).
        marks.pop_front();
    }
    const Arrival& first = marks.front();
    const Arrival& last = marks.back();
    const uint64_t messages = last.messagesSoFar - first.messagesSoFar;
    const Clock::duration span = last.at - first.at;
    Clock::duration stopAfter = StopAfter;
    if (messages > 0) {
        // Five messages over 10 s give 6 s; twenty give 1.5 s, so StopAfter holds.
        stopAfter = std::max(stopAfter, span * 3 / static_cast<int64_t>(messages));
    }
    if (now - last.at > stopAfter) {
        any = false;
        marks.clear();
        latest = Arrival{};
        return 0.0;
    }
    if (messages == 0 || span < MinimumSpan) {
        return std::nullopt;
    }
    const double seconds = std::chrono::duration<double>(span).count();
    return static_cast<double>(last.rowsSoFar - first.rowsSoFar) / seconds;
}
