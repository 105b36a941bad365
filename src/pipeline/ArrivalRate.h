#ifndef TAVU_PIPELINE_ARRIVALRATE_H
#define TAVU_PIPELINE_ARRIVALRATE_H

#include "devicelib/core/Clock.h"

#include <cstdint>
#include <deque>
#include <optional>

// The rate at which rows arrive, from the arrival times of the messages that
// carry them. A device hands out its rows in messages of hundreds or
// thousands of rows; counting the rows that came in during each second
// reads a whole message more or less depending on where the second's edges
// fall (a 5 kHz stream then reads 4.76 or 5.44 ksps, a stream slower than
// one message a second reads 0 in every other second). Here the rows that
// arrived after a message, up to a later message, are divided by the time
// between the two arrivals, over the last WindowSpan or more: the edges sit
// on arrivals, so no part of a message is counted or left out.
//
// One thread reports arrivals (arrived), one asks for the rate (estimate);
// the caller guards the two against each other.
class ArrivalRate {
public:
    // How far back the estimate reaches, at least, once the stream has run
    // that long.
    static constexpr Clock::duration WindowSpan = std::chrono::seconds(10);
    // No arrival for this long, or for three times the usual time between
    // messages when that is longer, means the stream has stopped.
    static constexpr Clock::duration StopAfter = std::chrono::seconds(3);
    // No rate is told before the arrivals span this long: the first
    // messages of a stream come late or early by some tens of
    // milliseconds (the start of the connection), which over a shorter
    // span would read a few percent off.
    static constexpr Clock::duration MinimumSpan = std::chrono::milliseconds(1500);

    // Rows came in one message at time at.
    void arrived(Clock::time_point at, uint64_t rows);

    // Rows per second at time now: empty while the arrivals span less than
    // MinimumSpan, 0 when none has arrived or the stream has stopped.
    // A stopped stream starts afresh with its next message.
    std::optional<double> estimate(Clock::time_point now);

private:
    struct Arrival {
        Clock::time_point at;
        // Rows of every message up to and including this one.
        uint64_t rowsSoFar = 0;
        uint64_t messagesSoFar = 0;
    };

    // Marks kept: one per estimate, the latest arrival then, and the first
    // arrival of the stream.
    std::deque<Arrival> marks;
    Arrival latest;
    bool any = false;
};

#endif
