#ifndef TAVU_PROTOCOL_PROTOCOLEXPANSION_H
#define TAVU_PROTOCOL_PROTOCOLEXPANSION_H

#include "protocol/ProtocolApplicationStatus.h"
#include "protocol/ProtocolItem.h"
#include "protocol/ProtocolPhase.h"

#include <memory>
#include <string>
#include <vector>

// A protocol's phase list expanded into the flat segment list the device
// runs, and whether the list obeys the sequence rules.
//
// A loop acts on the segments of the items just before it: the block's last
// segment points back to the block's first one and every segment of the
// block carries the loop's repetition count (0: endless). A P/N loop adds
// scaled copies of its block, looping on their own, after the block or, when
// preceding, before it.
struct ProtocolExpansion {
    std::vector<std::unique_ptr<ProtocolItem>> segments;
    // 0 expanded; 1 a loop asks for more items than there are segments (or
    // its fields are unusable: a negative number of items, a repeat count
    // below -1, a P/N scale factor or repetition count below 1); 2 a loop
    // reaches into the block of an earlier loop; 3 an infinite repeat that
    // is not the last item; 4 more segments than the device takes; 5 none.
    ProtocolApplicationStatus_t status = ProtocolStarted;
};

// Expands phases in list order. The holding offset added to stimulus values
// is `holding` when holdingReferenced is set, else 0; holds never take it.
// P/N copies are rescaled around `holding` whatever the flag. Segments past
// a failed loop are not made. The item count checked against maxItemsNum
// counts every segment the device would get, P/N copies included.
ProtocolExpansion expandProtocolPhases(const std::vector<ProtocolPhase>& phases, double holding,
    bool holdingReferenced, int maxItemsNum);

// The text the protocol preview shows for an expansion status: the rule
// broken for 1 to 4; empty for 0 (the text is hidden) and for 5 (the text
// is left as it was).
std::string protocolExpansionLabel(ProtocolApplicationStatus_t status);

#endif
