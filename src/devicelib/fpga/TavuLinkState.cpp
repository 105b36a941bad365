/*
 * Merges both link flags without a lock, loading each at most once.
 */
#include "devicelib/fpga/TavuLinkState.h"

ErrorCodes_t TavuLinkState::status() const
{
    const ErrorCodes_t lost = lostCode_.load();
    if (lost != Success) {
        return lost;
    }
    return messageDropped_.load() ? ErrorSendMessageFailed : Success;
}
