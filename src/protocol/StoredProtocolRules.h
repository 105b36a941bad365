#ifndef TAVU_PROTOCOL_STOREDPROTOCOLRULES_H
#define TAVU_PROTOCOL_STOREDPROTOCOLRULES_H

// The rules of a stored protocol's row and of its output trigger events,
// apart from the widget that shows them.

#include "protocol/DigitalTrigger.h"

#include <cstddef>
#include <vector>

struct RowColour {
    int red;
    int green;
    int blue;
    bool operator==(const RowColour& other) const
    {
        return red == other.red && green == other.green && blue == other.blue;
    }
};

// Red (255, 191, 191) for an invalid or inhibited protocol; green
// (191, 255, 191) when its analyses are valid and its trigger events within
// the device's limit; yellow (255, 255, 191) otherwise.
RowColour protocolRowColour(
    bool valid, bool inhibited, bool analysisValid, bool triggersWithinLimit);

// Events of a trigger list that are not the end marker.
std::size_t countTriggerEvents(const std::vector<const DigitalTrigger*>& events);

// Whether the device applies every event of the list: a list without events
// always fits; otherwise the events and the closing end marker must fit into
// the device's maximum.
bool triggersWithinLimit(const std::vector<const DigitalTrigger*>& events, int maximum);

// Which entries of a trigger list of n entries (its last entry is the end
// marker) the device takes with maximum m: all when n <= m; otherwise the
// first m - 1 and the last one (for m <= 1, the last one alone). Indexes in
// list order.
std::vector<std::size_t> selectTriggerEvents(std::size_t n, int maximum);

#endif
