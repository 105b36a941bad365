// The steps of the command link of the FPGA-board devices that the command
// parts call: the queuing of the register image's changed window when a
// command is applied, and the channel models the values are mirrored into.
#include "devicelib/fpga/TavuDevice.h"

#include "devicelib/core/ChannelModel.h"

#include <cstddef>
#include <utility>

// ---- helpers --------------------------------------------------------------------

ErrorCodes_t TavuDevice::queueIfApplied(bool apply)
{
    if (!apply) {
        return Success;
    }
    stackOutgoingMessage(txWords, TxMsgTypeCommand);
    return linkStatus();
}

ChannelModel* TavuDevice::channelModelAt(uint16_t channelIdx) const
{
    return channelIdx < channelGrid.channelModels().size() ? channelGrid.channelModels()[channelIdx]
                                                           : nullptr;
}
