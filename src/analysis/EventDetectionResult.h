#ifndef TAVU_ANALYSIS_EVENTDETECTIONRESULT_H
#define TAVU_ANALYSIS_EVENTDETECTIONRESULT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The raw samples around one event, as stored in the event file.
//
// Sample indexes count the samples of the acquired stream from the first one
// the detectors of a consumer received: samples lost on the way whose number
// is known (a reader that fell behind, a pause of the reader) are counted as
// well, so that index differences are times. Windows of events close to each
// other overlap, so the windows' first samples need not grow from event to
// event; the events' first samples do.
struct EventRecord {
    // Index of the window's first sample.
    uint64_t sampleOffset = 0;
    // Applied voltage when the event ended, truncated to an integer.
    int16_t stimulus = 0;
    // Raw samples minus the baseline, in LSB of the current range.
    std::vector<int16_t> samples;
    // Index of the event's first sample beyond the threshold.
    uint64_t eventOffset = 0;
};

// One accepted event.
struct DetectedEvent {
    double amplitude = 0.0; // peak-to-peak of the window, in the current range's unit
    double duration = 0.0; // seconds
    EventRecord record;
};

// A series decimated to about 500 samples per second.
struct DecimatedSeries {
    double resolution = 0.0; // value of one LSB, in the unit below
    std::string unit;
    std::vector<int16_t> samples;
};

// A place where samples of the stream are missing: the detector saw the
// samples before it and the samples after it, but not those in between. It
// finished the samples before it as the end of the stream (an event still in
// progress there is dropped) and began anew after it (filters restarted, no
// window reaching back across it).
struct DetectedGap {
    // Index of the first sample after the gap.
    uint64_t sampleOffset = 0;
    // Samples missing, when their number is known.
    uint64_t missingSamples = 0;
    bool missingKnown = false;
    // Events and baseline values of the same result that lie before the gap.
    std::size_t eventsBefore = 0;
    std::size_t baselineBefore = 0;
};

// What one channel's detector collected since it was last asked, in stream
// order: events, the decimated series and the gaps between them.
struct EventDetectionResult {
    std::vector<DetectedEvent> events;
    DecimatedSeries baseline; // baseline current, LSB of the current range
    DecimatedSeries stimulus; // applied voltage, unit of the voltage range
    double eventsPerSecond = 0.0;
    std::vector<DetectedGap> gaps;
};

#endif
