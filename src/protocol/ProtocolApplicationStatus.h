#ifndef TAVU_PROTOCOL_PROTOCOLAPPLICATIONSTATUS_H
#define TAVU_PROTOCOL_PROTOCOLAPPLICATIONSTATUS_H

#include <cstdint>

// The outcome of a protocol start: 0 started; 1 to 5 from the phase
// expansion; 6 to 8 from the preview's checks against the device limits; 9 a
// protocol that was not processed (never previewed, or refused by the
// device); 10 an inhibited protocol. The error boxes show a message and a
// hint for each value.
enum ProtocolApplicationStatus_t : uint32_t {
    ProtocolStarted = 0,
    ProtocolNotEnoughItems = 1,
    ProtocolOverlappingSequences = 2,
    ProtocolMidInfiniteSequence = 3,
    ProtocolTooManyItems = 4,
    ProtocolNoItems = 5,
    ProtocolStimulusTooHigh = 6,
    ProtocolStimulusTooLow = 7,
    ProtocolDurationTooLow = 8,
    ProtocolNotProcessed = 9,
    ProtocolInhibited = 10
};

#endif
