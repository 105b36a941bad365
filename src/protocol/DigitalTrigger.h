#ifndef TAVU_PROTOCOL_DIGITALTRIGGER_H
#define TAVU_PROTOCOL_DIGITALTRIGGER_H

#include <cstdint>

// One output trigger event of a protocol: an edge on a digital output at a
// time in seconds from the start of the protocol. Every trigger list ends
// with the end marker, the default element {0, false, 0.0, true}.
struct DigitalTrigger {
    int32_t outputIdx = 0; // from 0
    bool rising = false; // false: falling edge
    double time = 0.0; // seconds
    bool endMarker = true;

    // The end marker.
    DigitalTrigger() = default;
    // An event; never the end marker.
    DigitalTrigger(int32_t outputIdx, bool rising, double time)
        : outputIdx(outputIdx)
        , rising(rising)
        , time(time)
        , endMarker(false)
    { }
};

#endif
