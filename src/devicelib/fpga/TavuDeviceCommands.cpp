// The device commands of the FPGA-board devices: values turned into register
// fields through the model's coders, kept for the accessors, mirrored into
// the channel models and queued as the changed window of the register image.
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

ErrorCodes_t TavuDevice::queueMessage(TxMsgType_t type, bool wholeImage)
{
    if (wholeImage) {
        registerImage.changeAll();
    }
    stackOutgoingMessage(txWords, type);
    return linkStatus();
}

ChannelModel* TavuDevice::channelModelAt(uint16_t channelIdx) const
{
    return channelIdx < channelGrid.channelModels().size() ? channelGrid.channelModels()[channelIdx]
                                                           : nullptr;
}
