/*
 * Decides a protocol row's colour and how digital trigger events fit a maximum count, using only
 * the arguments passed in.
 */
#include "protocol/StoredProtocolRules.h"

RowColour protocolRowColour(
    bool valid, bool inhibited, bool analysisValid, bool triggersWithinLimit)
{
    // An invalid or inhibited row gets this colour whatever the other two flags say.
    if (!valid || inhibited) {
        return {255, 191, 191};
    }
    if (analysisValid && triggersWithinLimit) {
        return {191, 255, 191};
    }
    return {255, 255, 191};
}

std::size_t countTriggerEvents(const std::vector<const DigitalTrigger*>& events)
{
    std::size_t count = 0;
    for (const DigitalTrigger* event : events) {
        if (event != nullptr && !event->endMarker) {
            ++count;
        }
    }
    return count;
}

bool triggersWithinLimit(const std::vector<const DigitalTrigger*>& events, int maximum)
{
    const std::size_t count = countTriggerEvents(events);
    // One place beyond the counted events is needed: a maximum of 4 admits 3 events, not 4.
    return count == 0 || (maximum > 0 && count + 1 <= static_cast<std::size_t>(maximum));
}

std::vector<std::size_t> selectTriggerEvents(std::size_t n, int maximum)
{
    std::vector<std::size_t> selected;
    if (n == 0) {
        return selected;
    }
    if (maximum >= 0 && n <= static_cast<std::size_t>(maximum)) {
        for (std::size_t i = 0; i < n; ++i) {
            selected.push_back(i);
        }
        return selected;
    }
    // Too many events keep the first maximum - 1 and the last: n = 5 with maximum 3 gives 0, 1, 4.
    const std::size_t head = maximum > 1 ? static_cast<std::size_t>(maximum) - 1 : 0;
    for (std::size_t i = 0; i < head; ++i) {
        selected.push_back(i);
    }
    selected.push_back(n - 1);
    return selected;
}
