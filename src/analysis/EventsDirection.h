#ifndef TAVU_ANALYSIS_EVENTSDIRECTION_H
#define TAVU_ANALYSIS_EVENTSDIRECTION_H

#include <cstdint>

// Which excursions of the current count as events. The event-detection view
// passes its combo index unchanged; any other value detects nothing.
enum EventsDirection : int32_t {
    EventsDown = 0, // the current falls below the baseline
    EventsUp = 1 // the current rises above the baseline
};

#endif
