#ifndef TAVU_ANALYSIS_EVENTDETECTIONRESULT_H
#define TAVU_ANALYSIS_EVENTDETECTIONRESULT_H

#include <cstdint>
#include <string>
#include <vector>

namespace tavu {

// The raw samples around one event, as stored in the event file.
struct EventRecord {
    // Index, counted from the first sample the detector received, of the
    // window's first sample.
    uint64_t sampleOffset = 0;
    // Applied voltage when the event ended, truncated to an integer.
    int16_t stimulus = 0;
    // Raw samples minus the baseline, in LSB of the current range.
    std::vector<int16_t> samples;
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

// What one channel's detector collected since it was last asked.
struct EventDetectionResult {
    std::vector<DetectedEvent> events;
    DecimatedSeries baseline; // baseline current, LSB of the current range
    DecimatedSeries stimulus; // applied voltage, unit of the voltage range
    double eventsPerSecond = 0.0;
};

} // namespace tavu

#endif
