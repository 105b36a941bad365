#ifndef TAVU_UI_PROTOCOLLISTERROR_H
#define TAVU_UI_PROTOCOLLISTERROR_H

#include <cstdint>

// Errors of the protocol lists and their files, as shown by ErrorManager.
enum ProtocolListError_t : uint32_t {
    ProtocolListNoError = 0,
    ProtocolListCreationFailed = 1,
    ProtocolListNoProtocolSelected = 2,
    ProtocolListLiquidJunctionNotLoaded = 3,
    ProtocolListRestingPotentialNotLoaded = 4,
    ProtocolListLastExecutedNotLoaded = 5,
    ProtocolListNoLastFile = 6,
    ProtocolListDefaultNotLoaded = 7
};

#endif
