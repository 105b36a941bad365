#ifndef TAVU_TESTS_DEVICELIB_FPGA_MODELS_OPENFPGAMODEL_H
#define TAVU_TESTS_DEVICELIB_FPGA_MODELS_OPENFPGAMODEL_H

// Any FPGA-board model class opened up for tests: its tables, register image
// and coders, its compensation state, the messages it queues (taken by the
// test instead of a module) and the steps of a connection that need no
// board. A ModelProbe is the same model seen without its class, so that one
// table of cases can run across several models; a case that needs a member
// of the model reaches it with probeOf<Open>(device).
//
// The members a family adds to the device's are opened by a small class of
// that family's own (OpenHarvelModel, OpenPellinModel below).

#include "devicelib/core/ChannelModel.h"
#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Clock.h"
#include "devicelib/core/MessageDispatcher.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavu_test {

// One message taken from the queue.
struct TakenMessage {
    uint16_t offsetWord = 0;
    std::vector<uint16_t> words;
    int32_t type = 0;
};

class ModelProbe {
public:
    virtual ~ModelProbe() = default;
    virtual MessageDispatcher& device() = 0;
    virtual const std::vector<uint16_t>& image() const = 0;
    // The messages queued since the last call, oldest first.
    virtual std::vector<TakenMessage> takeMessages() = 0;
    // The window of changed words that waits to be sent: [first, end),
    // empty when first >= end.
    virtual std::pair<uint16_t, uint16_t> pendingWindow() const = 0;
    // Buffers, channel data and the default configuration, no threads, the
    // configuration's messages taken: commands encode into the image and
    // queue.
    virtual void configure(ManualClock& clock) = 0;
    virtual void release() = 0;

    // The value of `bits` bits of the image from bit `bit` of word `word`.
    uint32_t field(uint16_t word, uint16_t bit, uint16_t bits) const
    {
        uint32_t value = 0;
        for (uint16_t i = 0; i < bits; ++i) {
            const uint32_t b = static_cast<uint32_t>(bit) + i;
            if ((image().at(word + b / 16) >> (b % 16)) & 1u) {
                value |= 1u << i;
            }
        }
        return value;
    }
};

template <class Model> class OpenFpgaModel : public Model, public ModelProbe {
public:
    using Message = TakenMessage;

    explicit OpenFpgaModel(std::string id = "SIMOK_T000")
        : Model(std::move(id))
    { }
    // The device threads stop before this object goes.
    ~OpenFpgaModel() override { this->deinitialize(); }

    MessageDispatcher& device() override { return *this; }
    const std::vector<uint16_t>& image() const override { return this->txWords; }
    std::vector<TakenMessage> takeMessages() override
    {
        taken_.clear();
        this->sendQueuedMessages();
        return std::move(taken_);
    }
    std::pair<uint16_t, uint16_t> pendingWindow() const override
    {
        return {this->txModifiedStartingWord, this->txModifiedEndingWord};
    }
    void configure(ManualClock& clock) override
    {
        this->allocateBuffers();
        this->createChannelData();
        clock.runDriven([&] { this->applyDefaultConfiguration(); });
        takeMessages();
    }
    void release() override { this->freeBuffers(); }

    void setModality(ClampingModality_t modality) { this->selectedClampingModality = modality; }
    ChannelModel* channel(uint16_t c) const { return this->channelGrid.channelModels().at(c); }

    // ---- state
    using Model::allocateBuffers;
    using Model::applyDefaultConfiguration;
    using Model::bitstreamFileName;
    using Model::bootWaitSeconds;
    using Model::calibValues;
    using Model::coders;
    using Model::createChannelData;
    using Model::currentChannelsNum;
    using Model::freeBuffers;
    using Model::linkStatus;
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
    using Model::ccCurrentFilters;
    using Model::ccCurrentFiltersArray;
    using Model::ccCurrentRanges;
    using Model::ccCurrentRangesArray;
    using Model::ccVoltageFilters;
    using Model::ccVoltageFiltersArray;
    using Model::ccVoltageRanges;
    using Model::ccVoltageRangesArray;
    using Model::clampingModalities;
    using Model::clampingModalitiesArray;
    using Model::clockFrequency;
    using Model::currentProtocolRampImplemented;
    using Model::currentProtocolSinImplemented;
    using Model::currentProtocolStepImplemented;
    using Model::currentRange;
    using Model::currentResolution;
    using Model::defaultCurrentHalfTuner;
    using Model::defaultCurrentHoldTuner;
    using Model::defaultRsCorrBwIdx;
    using Model::defaultVoltageHalfTuner;
    using Model::defaultVoltageHoldTuner;
    using Model::gateVoltageRange;
    using Model::integrationStep;
    using Model::liquidJunctionRanges;
    using Model::liquidJunctionRangesArray;
    using Model::liquidJunctionSameRangeAsVcDac;
    using Model::membraneCapacitanceRanges;
    using Model::membraneCapTauRanges;
    using Model::pipetteCapacitanceRanges;
    using Model::positiveProtocolTimeRange;
    using Model::protocolMaxItemsNum;
    using Model::protocolTimeRange;
    using Model::realSamplingRatesArray;
    using Model::rsCorrBwArray;
    using Model::rsCorrValueRange;
    using Model::rsPredGainRange;
    using Model::rsPredTauRange;
    using Model::samplingRate;
    using Model::samplingRateCurrentFilterMap;
    using Model::samplingRates;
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
    using Model::vcCurrentFilters;
    using Model::vcCurrentFiltersArray;
    using Model::vcCurrentRanges;
    using Model::vcCurrentRangesArray;
    using Model::vcVoltageFilters;
    using Model::vcVoltageFiltersArray;
    using Model::vcVoltageRanges;
    using Model::vcVoltageRangesArray;
    using Model::voltageProtocolRampImplemented;
    using Model::voltageProtocolSinImplemented;
    using Model::voltageProtocolStepImplemented;
    using Model::voltageRange;
    using Model::voltageResolution;
    using Model::zapDurationRange;

    // ---- compensation state
    using Model::areCcCompensationsActivated;
    using Model::areVcCompensationsActivated;
    using Model::compensationControls;
    using Model::compensationOptionStrings;
    using Model::compensationsEnableFlags;
    using Model::compValueMatrix;
    using Model::defaultUserDomainParams;
    using Model::selectedClampingModality;
    using Model::selectedRsCorrBws;

    // ---- coders
    using Model::protocolEncoder;

protected:
    // The queued message goes to the test instead of a module.
    void sendQueuedMessage(uint32_t entryIdx) override
    {
        TakenMessage m;
        m.offsetWord = this->txQueue.at(entryIdx).offsetWord;
        m.words = this->txQueue.at(entryIdx).words;
        m.words.resize(this->txQueue.at(entryIdx).length);
        m.type = this->txQueue.at(entryIdx).type;
        taken_.push_back(std::move(m));
    }

private:
    std::vector<TakenMessage> taken_;
};

// The open model behind a device of a case table.
template <class Open> Open& probeOf(MessageDispatcher& device)
{
    return dynamic_cast<Open&>(device);
}

// A model of the Harvel family, with the family's own members.
template <class Model> class OpenHarvelModel : public OpenFpgaModel<Model> {
public:
    using OpenFpgaModel<Model>::OpenFpgaModel;

    using Model::clockRatio;
    using Model::membraneCapacitanceBases;
};

// A model of the ZQ3c boards, with the readout-select bits.
template <class Model> class OpenZq3cModel : public OpenHarvelModel<Model> {
public:
    using OpenHarvelModel<Model>::OpenHarvelModel;

    using Model::customDoublesDefault;
    using Model::customDoublesNames;
    using Model::customDoublesRanges;
    using Model::customOptionsDescriptions;
    using Model::customOptionsNames;
    using Model::vcReadoutSelectCoders;
};

// A nanopore model, with its start-up coders.
template <class Model> class OpenPellinModel : public OpenFpgaModel<Model> {
public:
    using OpenFpgaModel<Model>::OpenFpgaModel;

    using Model::startupStage1Coder;
    using Model::startupStage2Coder;
};

} // namespace tavu_test

#endif
