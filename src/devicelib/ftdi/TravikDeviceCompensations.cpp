// The compensation operations of the FTDI amplifiers take the command lock
// and hand the work to the compensations part (compensationBooks), which
// reaches the model's hooks and the switch words through the parts link.
#include "devicelib/core/ChannelModel.h"
#include "devicelib/ftdi/TravikDevice.h"

#include <utility>

// Compensation requests make a round trip here. A public operation locks commandMutex and calls
// compensationBooks, and the PartsLink methods at the end let that part work on the device's own
// state: the channel count, the selected channel, the registers, the switch words and the channel
// models. Those callbacks take no lock themselves, because they count on the operation that
// started the work still holding it. Initialization takes no lock here either.
void TravikDevice::initializeCompensations()
{
    compensationBooks.initialize();
}

ErrorCodes_t TravikDevice::sendChannelCompensationFlag(std::vector<bool>& flags, bool on)
{
    // The named lock lives until the function returns, so the whole call below, including its
    // callbacks through the link, finishes before another command can start.
    const CommandLock command(commandMutex);
    return compensationBooks.sendChannelFlag(flags, on);
}

ErrorCodes_t TravikDevice::sendCompensationGroupFlag(bool& groupFlag, bool on)
{
    const CommandLock command(commandMutex);
    return compensationBooks.sendGroupFlag(groupFlag, on);
}

ErrorCodes_t TravikDevice::updateRegisters()
{
    const CommandLock command(commandMutex);
    return compensationBooks.updateRegisters();
}

// The last parameter is unnamed, so passing true or false for it changes nothing; the call goes to
// the compensations part either way.
ErrorCodes_t TravikDevice::enableCompensation(std::vector<uint16_t> channelIndexes,
    CompensationTypes_t type, std::vector<bool> onValues, bool /*apply*/)
{
    const CommandLock command(commandMutex);
    return compensationBooks.enable(channelIndexes, type, onValues);
}

ErrorCodes_t TravikDevice::enableVcCompensations(bool enable, bool apply)
{
    const CommandLock command(commandMutex);
    return enableVcCompensationsHeld(enable, apply);
}

// For callers that already hold commandMutex; the public version locks and then comes here. The
// first argument of enableGroup picks the group: true for VC, false for CC.
ErrorCodes_t TravikDevice::enableVcCompensationsHeld(bool enable, bool /*apply*/)
{
    return compensationBooks.enableGroup(true, enable);
}

ErrorCodes_t TravikDevice::enableCcCompensations(bool enable, bool apply)
{
    const CommandLock command(commandMutex);
    return enableCcCompensationsHeld(enable, apply);
}

ErrorCodes_t TravikDevice::enableCcCompensationsHeld(bool enable, bool /*apply*/)
{
    return compensationBooks.enableGroup(false, enable);
}

ErrorCodes_t TravikDevice::setCompensationValue(CompensationControl_t& control, Measurement_t value)
{
    const CommandLock command(commandMutex);
    return compensationBooks.setValue(control, std::move(value));
}

ErrorCodes_t TravikDevice::setCompensationValues(std::vector<uint16_t> channelIndexes,
    CompensationUserParams_t parameter, std::vector<double> values, bool /*apply*/)
{
    const CommandLock command(commandMutex);
    return compensationBooks.setValues(channelIndexes, parameter, values);
}

ErrorCodes_t TravikDevice::setCompensationOptions(std::vector<uint16_t> channelIndexes,
    CompensationTypes_t type, std::vector<uint16_t> optionIdxs, bool /*apply*/)
{
    const CommandLock command(commandMutex);
    return compensationBooks.setOptions(channelIndexes, type, optionIdxs);
}

ErrorCodes_t TravikDevice::getCompensationOptions(
    CompensationTypes_t type, std::vector<std::string>& options)
{
    // Even this query locks, so the names are not read halfway through another command. They come
    // back through options, while the return value carries only the status.
    const CommandLock command(commandMutex);
    return compensationBooks.optionNames(type, options);
}

ErrorCodes_t TravikDevice::getCompensationControl(
    CompensationUserParams_t parameter, CompensationControl_t& control)
{
    const CommandLock command(commandMutex);
    return compensationBooks.control(parameter, control);
}

// ---- what the compensations part reaches ------------------------------------------

uint16_t TravikDevice::PartsLink::compensationChannelsNum() const
{
    return device_.currentChannelsNum;
}

// Returns a reference, not a copy: assigning to it changes the device's selected channel at once.
uint16_t& TravikDevice::PartsLink::compensationChannel()
{
    return device_.selectedChannelIdx;
}

bool TravikDevice::PartsLink::compensationsWithinRanges()
{
    return device_.compensationsWithinRanges();
}

bool TravikDevice::PartsLink::fillCompensationRegisters(std::vector<uint16_t>& payload)
{
    return device_.fillCompensationRegisters(payload);
}

void TravikDevice::PartsLink::storeCompensationRegisters(std::vector<uint16_t>& payload)
{
    device_.storeCompensationRegisters(payload);
}

ErrorCodes_t TravikDevice::PartsLink::commitCompensationSwitches()
{
    // The hook edits a local copy, and the result goes back in one commit, so switch words the
    // hook leaves alone keep their copied values.
    std::vector<uint16_t> words = device_.switches.copy();
    device_.updateCompensationSwitches(words);
    return device_.switches.commit(std::move(words));
}

ErrorCodes_t TravikDevice::PartsLink::setSelectedChannelOption(uint16_t optionIdx)
{
    // The Held variant is used because the lock was taken before the work reached this link.
    return device_.setSelectedChannelOptionHeld(optionIdx);
}

ErrorCodes_t TravikDevice::PartsLink::sendSelectedChannelSwitches()
{
    return device_.sendSelectedChannelSwitchesHeld();
}

void TravikDevice::PartsLink::compensationSwitched(uint16_t c, uint32_t type, bool on)
{
    const std::vector<ChannelModel*>& models = device_.channelGrid.channelModels();
    // An index past the end becomes null, as does an empty slot: with 4 models, c = 4 fails the
    // test and the call returns without touching any model.
    ChannelModel* model = c < models.size() ? models[c] : nullptr;
    if (model == nullptr) {
        return;
    }
    switch (type) {
    case CompCfast:
        model->setCompensatingCfast(on);
        break;
    case CompCslowRs:
        model->setCompensatingCslowRs(on);
        break;
    case CompRsCp:
        model->setCompensatingRsCp(on);
        break;
    case CompRsPg:
        model->setCompensatingRsPg(on);
        break;
    case CompCcCfast:
        model->setCompensatingCcCfast(on);
        break;
    // Types without a case above leave the model's flags as they are, and nothing is reported to
    // the caller.
    default:
        break;
    }
}
