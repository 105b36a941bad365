#ifndef TAVU_TESTS_DEVICELIB_FPGA_MODELS_OPENFPGAMODEL_H
#define TAVU_TESTS_DEVICELIB_FPGA_MODELS_OPENFPGAMODEL_H

// Any FPGA-board model class with its protected members opened up for
// tests: the tables, the register image and its coders, and a queue whose
// messages the test takes instead of a module.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavu_test {

template <typename Model> class OpenFpgaModel : public Model {
public:
    // One message taken from the queue.
    struct Message {
        uint16_t offsetWord = 0;
        std::vector<uint16_t> words;
        int32_t type = 0;
    };

    explicit OpenFpgaModel(std::string id = "TESTSERIAL")
        : Model(std::move(id))
    { }
    // The device threads stop before this object goes.
    ~OpenFpgaModel() override { this->deinitialize(); }

    // The messages queued since the last call, oldest first.
    std::vector<Message> takeMessages()
    {
        taken_.clear();
        this->sendQueuedMessages();
        return std::move(taken_);
    }

    // The value of `bits` bits of the image from bit `bit` of word `word`.
    uint32_t field(uint16_t word, uint16_t bit, uint16_t bits) const
    {
        uint32_t value = 0;
        for (uint16_t i = 0; i < bits; ++i) {
            const uint32_t b = static_cast<uint32_t>(bit) + i;
            if ((this->txWords.at(word + b / 16) >> (b % 16)) & 1u) {
                value |= 1u << i;
            }
        }
        return value;
    }

    // ---- state
    using Model::allocateBuffers;
    using Model::applyDefaultConfiguration;
    using Model::bitstreamFileName;
    using Model::bootWaitSeconds;
    using Model::coders;
    using Model::createChannelData;
    using Model::currentChannelsNum;
    using Model::freeBuffers;
    using Model::runResetSequence;
    using Model::rxMaxPayloadBytes;
    using Model::rxSamplesPerMessage;
    using Model::rxStartDelaySeconds;
    using Model::rxSyncWord;
    using Model::rxTransferBytes;
    using Model::rxWordLengths;
    using Model::rxWordOffsets;
    using Model::totalBoardsNum;
    using Model::totalChannelsNum;
    using Model::txDataWords;
    using Model::txMaxRegisters;
    using Model::txMaxWords;
    using Model::txModifiedEndingWord;
    using Model::txModifiedStartingWord;
    using Model::txWords;
    using Model::voltageChannelsNum;

    // ---- tables
    using Model::calibShConductanceRanges;
    using Model::calibVcCurrentGainRange;
    using Model::calibVcCurrentOffsetRanges;
    using Model::calibVcVoltageGainRange;
    using Model::calibVcVoltageOffsetRanges;
    using Model::clampingModalitiesArray;
    using Model::clockFrequency;
    using Model::compensationControls;
    using Model::currentProtocolRampImplemented;
    using Model::currentProtocolSinImplemented;
    using Model::currentProtocolStepImplemented;
    using Model::currentRange;
    using Model::currentResolution;
    using Model::defaultVoltageHoldTuner;
    using Model::gateVoltageRange;
    using Model::integrationStep;
    using Model::liquidJunctionRangesArray;
    using Model::liquidJunctionSameRangeAsVcDac;
    using Model::positiveProtocolTimeRange;
    using Model::protocolMaxItemsNum;
    using Model::protocolTimeRange;
    using Model::realSamplingRatesArray;
    using Model::samplingRate;
    using Model::samplingRateCurrentFilterMap;
    using Model::samplingRatesArray;
    using Model::samplingRateVoltageFilterMap;
    using Model::selectedGateVoltageVector;
    using Model::selectedLiquidJunctionRangeIdx;
    using Model::selectedSamplingRateIdx;
    using Model::selectedSourceVoltageVector;
    using Model::selectedVcCurrentFilterIdx;
    using Model::selectedVcCurrentRangeIdx;
    using Model::selectedVcVoltageFilterIdx;
    using Model::selectedVcVoltageRangeIdx;
    using Model::sourceVoltageRange;
    using Model::vcCurrentFiltersArray;
    using Model::vcCurrentRangesArray;
    using Model::vcVoltageFiltersArray;
    using Model::vcVoltageRangesArray;
    using Model::voltageProtocolRampImplemented;
    using Model::voltageProtocolSinImplemented;
    using Model::voltageProtocolStepImplemented;
    using Model::voltageRange;
    using Model::voltageResolution;
    using Model::zapDurationRange;

    // ---- coders
    using Model::calibCcCurrentGainCoders;
    using Model::calibCcCurrentOffsetCoders;
    using Model::calibCcVoltageGainCoders;
    using Model::calibCcVoltageOffsetCoders;
    using Model::calibResistorCoders;
    using Model::calibShConductanceCoders;
    using Model::calibVcCurrentGainCoders;
    using Model::calibVcCurrentOffsetCoders;
    using Model::calibVcVoltageGainCoders;
    using Model::calibVcVoltageOffsetCoders;
    using Model::ccCurrentFilterCoder;
    using Model::ccCurrentRangeCoder;
    using Model::ccStimulusOnOffCoders;
    using Model::ccVoltageFilterCoder;
    using Model::ccVoltageRangeCoder;
    using Model::ccVoltageReaderOnOffCoders;
    using Model::cHalfTunerCoders;
    using Model::channelOnOffCoders;
    using Model::cHoldTunerCoders;
    using Model::clampingModalityCoder;
    using Model::currentProtocolRestCoders;
    using Model::currentProtocolStim0Coders;
    using Model::currentProtocolStim0StepCoders;
    using Model::currentProtocolStim1Coders;
    using Model::currentProtocolStim1StepCoders;
    using Model::currentReadoutCoder;
    using Model::customDoublesCoders;
    using Model::customFlagsCoders;
    using Model::customOptionsCoders;
    using Model::deviceResetCoder;
    using Model::digitalOffsetCompensationCoders;
    using Model::fpgaResetCoder;
    using Model::gateVoltageCoders;
    using Model::liquidJunctionVoltageCoders;
    using Model::membraneCapEnCompensationCoders;
    using Model::membraneCapTauValCompensationMultiCoders;
    using Model::membraneCapValCompensationMultiCoders;
    using Model::pipetteCapCcEnCompensationCoders;
    using Model::pipetteCapCcValCompensationMultiCoders;
    using Model::pipetteCapEnCompensationCoders;
    using Model::pipetteCapValCompensationMultiCoders;
    using Model::protocolApplyStepsCoders;
    using Model::protocolFrequency0Coders;
    using Model::protocolFrequency0StepCoders;
    using Model::protocolIdCoder;
    using Model::protocolItemIdxCoders;
    using Model::protocolItemsNumberCoder;
    using Model::protocolItemTypeCoders;
    using Model::protocolLoopRepetitionsCoders;
    using Model::protocolNextItemIdxCoders;
    using Model::protocolResetCoder;
    using Model::protocolStimHalfCoders;
    using Model::protocolSweepsNumberCoder;
    using Model::protocolTime0Coders;
    using Model::protocolTime0StepCoders;
    using Model::rsCorrBwCompensationCoders;
    using Model::rsCorrEnCompensationCoders;
    using Model::rsCorrValCompensationCoders;
    using Model::rsPredEnCompensationCoders;
    using Model::rsPredGainCompensationCoders;
    using Model::rsPredTauCompensationCoders;
    using Model::samplingRateCoder;
    using Model::sourceVoltageCoders;
    using Model::stateArrayEnableCoders;
    using Model::stateArrayInitialStateCoder;
    using Model::stateArrayReactionTimeCoder;
    using Model::stateArrayStatesNumCoder;
    using Model::stateDeltaFlagCoders;
    using Model::stateMaxTriggerCoders;
    using Model::stateMinTriggerCoders;
    using Model::stateTimeoutFlagCoders;
    using Model::stateTimeoutNextStateCoders;
    using Model::stateTimeoutValueCoders;
    using Model::stateTriggerFlagCoders;
    using Model::stateTriggerNextStateCoders;
    using Model::stateVoltageCoders;
    using Model::stimulusOnOffCoders;
    using Model::vcCurrentFilterCoder;
    using Model::vcCurrentRangeCoder;
    using Model::vcCurrentReaderOnOffCoders;
    using Model::vcSwitchCoders;
    using Model::vcVoltageFilterCoder;
    using Model::vcVoltageRangeCoder;
    using Model::vHalfTunerCoders;
    using Model::vHoldTunerCoders;
    using Model::voltageProtocolRestCoders;
    using Model::voltageProtocolStim0Coders;
    using Model::voltageProtocolStim0StepCoders;
    using Model::voltageProtocolStim1Coders;
    using Model::voltageProtocolStim1StepCoders;
    using Model::voltageReadoutCoder;
    using Model::zapCoders;
    using Model::zapDurationCoder;

protected:
    // The queued message goes to the test instead of a module.
    void sendQueuedMessage(uint32_t entryIdx) override
    {
        Message m;
        m.offsetWord = this->txMsgOffsetWord[entryIdx];
        m.words = this->txMsgBuffer[entryIdx];
        m.words.resize(this->txMsgLength[entryIdx]);
        m.type = this->txMsgTypes[entryIdx];
        taken_.push_back(std::move(m));
    }

private:
    std::vector<Message> taken_;
};

} // namespace tavu_test

#endif
