// The switch operation of the FTDI amplifiers that reaches beyond the
// switch words: the stimulus switches mirrored into the channel models.
#include "devicelib/core/ChannelModel.h"
#include "devicelib/ftdi/TravikDevice.h"

ErrorCodes_t TravikDevice::turnStimulusOnOff(
    std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool /*apply*/)
{
    const CommandLock lock(commandMutex);
    return switches.switchStimuli(
        channelIndexes, onValues, currentChannelsNum, [this](uint16_t c, bool on) {
            if (ChannelModel* model = channelModel(c)) {
                model->setStimulusOn(on);
            }
        });
}
