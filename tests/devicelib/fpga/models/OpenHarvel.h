/*
 * Lets a test drive a real model with no board attached and see exactly what would go out.
 * Messages that the model queues stay in its txMsg tables until takeMessages runs the model's own
 * send loop, whose per-entry step is overridden here to copy each entry into taken_. Tests can
 * also skip the queue and read the register image bit by bit through field, or change the model's
 * state directly through the re-exposed members. There is no configure step here, so a test calls
 * the opened set-up methods, such as allocateBuffers and createChannelData, itself before it
 * relies on the image or the channels.
 */
#ifndef TAVU_TESTS_DEVICELIB_FPGA_MODELS_OPENHARVEL_H
#define TAVU_TESTS_DEVICELIB_FPGA_MODELS_OPENHARVEL_H

// The 384-channel reference model with its protected members opened up for
// tests: the tables, the register image and coders, the compensation state,
// and a queue whose messages the test takes instead of a module.

#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v04.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tavu_test {

// The using declarations below only change access: each names the member that the base already
// has, so a write through one changes the state the model itself works with, and nothing is
// copied. A using declaration on a method name opens all its overloads that are accessible here. A
// name must exist in the base and be at least protected, so renaming or removing a member there
// stops this class from compiling until the list is updated.
class OpenHarvel : public TavuHarvel_prot_v04_fw_v04 {
public:
    // One message taken from the queue.
    struct Message {
        // Taken from txMsgOffsetWord for the same queue entry; the zero initializers here keep a
        // default-built Message from holding indeterminate numbers.
        uint16_t offsetWord = 0;
        // An independent copy holding exactly as many words as the entry's recorded length, so it
        // stays valid after the queue slot is reused or the buffers are freed.
        std::vector<uint16_t> words;
        // The type number as stored in txMsgTypes for the entry, passed on without any
        // translation.
        int32_t type = 0;
    };

    // The default id makes this the default constructor as well, so a test that does not care
    // about the id can declare the model with no arguments. With explicit, a bare string is not
    // silently turned into a whole model. The id is taken by value and moved on, which saves a
    // second copy.
    explicit OpenHarvel(std::string id = "SIMOK_T005")
        : TavuHarvel_prot_v04_fw_v04(std::move(id))
    { }
    // Shutting down here, not only in the base destructor, matters because of virtual dispatch:
    // while this body runs, taken_ is still alive and a call to sendQueuedMessage still reaches
    // the override below. Once the body ends, taken_ is destroyed and the same call would go to
    // the base version.
    ~OpenHarvel() override { deinitialize(); }

    // The messages queued since the last call, oldest first.
    std::vector<Message> takeMessages()
    {
        // The previous call moved the contents out, which leaves the vector valid but with
        // unspecified contents; clearing gives a known empty start, so no message can be reported
        // twice.
        taken_.clear();
        // This is the base's send loop; taken_ is filled from the sendQueuedMessage override and
        // nowhere else in this class. With nothing queued it stays empty and the caller gets an
        // empty vector.
        sendQueuedMessages();
        // A member is not moved implicitly on return, so without std::move the whole list and its
        // word vectors would be copied.
        return std::move(taken_);
    }

    // The value of `bits` bits of the image from bit `bit` of word `word`.
    uint32_t field(uint16_t word, uint16_t bit, uint16_t bits) const
    {
        // Starts at zero and only gains bits, so asking for 0 bits gives 0.
        uint32_t value = 0;
        // The result has 32 bits, so bits must not exceed 32: a shift of 1u by 32 or more is
        // undefined behaviour.
        for (uint16_t i = 0; i < bits; ++i) {
            // Counts from bit 0 of the starting word and may pass 15, which is how a field runs on
            // into later words. For field(3, 14, 4), b goes 14, 15, 16, 17, which means bits 14
            // and 15 of word 3 and then bits 0 and 1 of word 4.
            const uint32_t b = static_cast<uint32_t>(bit) + i;
            // The division picks the word and the remainder the bit within it: b = 17 gives word +
            // 1, bit 1. The checked access throws std::out_of_range when the field reaches past
            // the end of the image, so a wrong address or an image not yet allocated fails the
            // test instead of reading stray memory.
            if ((txWords.at(word + b / 16) >> (b % 16)) & 1u) {
                // Bits are gathered lowest first, so the first bit read is the least significant.
                // In the example above, word 3 = 0xC000 and word 4 = 0x0001 set bits 0, 1 and 2
                // and give 7.
                value |= 1u << i;
            }
        }
        // The raw unsigned pattern: a two's complement field is not sign-extended, so -1 in 16
        // bits reads back as 65535.
        return value;
    }

    // Assigns the model's selection and nothing else: no command runs, so neither the image nor
    // the queue changes. Use it to put the model in a modality without producing messages.
    void setModality(ClampingModality_t modality) { selectedClampingModality = modality; }
    // The checked access throws for an index that has no channel model, including any index before
    // the list is filled. The pointer is the one the model holds, so changes made through it are
    // seen by the model.
    ChannelModel* channel(uint16_t c) const { return channelModels.at(c); }

    using TavuHarvel_prot_v04_fw_v04::allocateBuffers;
    using TavuHarvel_prot_v04_fw_v04::applyDefaultConfiguration;
    using TavuHarvel_prot_v04_fw_v04::bitstreamFileName;
    using TavuHarvel_prot_v04_fw_v04::bootWaitSeconds;
    using TavuHarvel_prot_v04_fw_v04::clockRatio;
    using TavuHarvel_prot_v04_fw_v04::coders;
    using TavuHarvel_prot_v04_fw_v04::createChannelData;
    using TavuHarvel_prot_v04_fw_v04::currentChannelsNum;
    using TavuHarvel_prot_v04_fw_v04::freeBuffers;
    using TavuHarvel_prot_v04_fw_v04::linkStatus;
    using TavuHarvel_prot_v04_fw_v04::membraneCapacitanceBases;
    using TavuHarvel_prot_v04_fw_v04::runResetSequence;
    using TavuHarvel_prot_v04_fw_v04::rxMaxPayloadBytes;
    using TavuHarvel_prot_v04_fw_v04::rxSamplesPerMessage;
    using TavuHarvel_prot_v04_fw_v04::rxStartDelaySeconds;
    using TavuHarvel_prot_v04_fw_v04::rxSyncWord;
    using TavuHarvel_prot_v04_fw_v04::rxTransferBytes;
    using TavuHarvel_prot_v04_fw_v04::rxWordLengths;
    using TavuHarvel_prot_v04_fw_v04::rxWordOffsets;
    using TavuHarvel_prot_v04_fw_v04::totalBoardsNum;
    using TavuHarvel_prot_v04_fw_v04::totalChannelsNum;
    using TavuHarvel_prot_v04_fw_v04::txDataWords;
    using TavuHarvel_prot_v04_fw_v04::txMaxRegisters;
    using TavuHarvel_prot_v04_fw_v04::txMaxWords;
    using TavuHarvel_prot_v04_fw_v04::txModifiedEndingWord;
    using TavuHarvel_prot_v04_fw_v04::txModifiedStartingWord;
    using TavuHarvel_prot_v04_fw_v04::txWords;
    using TavuHarvel_prot_v04_fw_v04::voltageChannelsNum;

    // ---- tables
    using TavuHarvel_prot_v04_fw_v04::calibCcCurrentGainRange;
    using TavuHarvel_prot_v04_fw_v04::calibCcCurrentOffsetRanges;
    using TavuHarvel_prot_v04_fw_v04::calibCcVoltageGainRange;
    using TavuHarvel_prot_v04_fw_v04::calibCcVoltageOffsetRanges;
    using TavuHarvel_prot_v04_fw_v04::calibShConductanceRanges;
    using TavuHarvel_prot_v04_fw_v04::calibVcCurrentGainRange;
    using TavuHarvel_prot_v04_fw_v04::calibVcCurrentOffsetRanges;
    using TavuHarvel_prot_v04_fw_v04::calibVcVoltageGainRange;
    using TavuHarvel_prot_v04_fw_v04::calibVcVoltageOffsetRanges;
    using TavuHarvel_prot_v04_fw_v04::ccCurrentFiltersArray;
    using TavuHarvel_prot_v04_fw_v04::ccCurrentRangesArray;
    using TavuHarvel_prot_v04_fw_v04::ccVoltageFiltersArray;
    using TavuHarvel_prot_v04_fw_v04::ccVoltageRangesArray;
    using TavuHarvel_prot_v04_fw_v04::clampingModalitiesArray;
    using TavuHarvel_prot_v04_fw_v04::currentProtocolRampImplemented;
    using TavuHarvel_prot_v04_fw_v04::currentProtocolSinImplemented;
    using TavuHarvel_prot_v04_fw_v04::currentProtocolStepImplemented;
    using TavuHarvel_prot_v04_fw_v04::currentRange;
    using TavuHarvel_prot_v04_fw_v04::currentResolution;
    using TavuHarvel_prot_v04_fw_v04::defaultCurrentHalfTuner;
    using TavuHarvel_prot_v04_fw_v04::defaultCurrentHoldTuner;
    using TavuHarvel_prot_v04_fw_v04::defaultRsCorrBwIdx;
    using TavuHarvel_prot_v04_fw_v04::defaultVoltageHalfTuner;
    using TavuHarvel_prot_v04_fw_v04::defaultVoltageHoldTuner;
    using TavuHarvel_prot_v04_fw_v04::integrationStep;
    using TavuHarvel_prot_v04_fw_v04::liquidJunctionRangesArray;
    using TavuHarvel_prot_v04_fw_v04::membraneCapacitanceRanges;
    using TavuHarvel_prot_v04_fw_v04::membraneCapTauRanges;
    using TavuHarvel_prot_v04_fw_v04::pipetteCapacitanceRanges;
    using TavuHarvel_prot_v04_fw_v04::positiveProtocolTimeRange;
    using TavuHarvel_prot_v04_fw_v04::protocolMaxItemsNum;
    using TavuHarvel_prot_v04_fw_v04::protocolTimeRange;
    using TavuHarvel_prot_v04_fw_v04::realSamplingRatesArray;
    using TavuHarvel_prot_v04_fw_v04::rsCorrBwArray;
    using TavuHarvel_prot_v04_fw_v04::rsCorrValueRange;
    using TavuHarvel_prot_v04_fw_v04::rsPredGainRange;
    using TavuHarvel_prot_v04_fw_v04::rsPredTauRange;
    using TavuHarvel_prot_v04_fw_v04::samplingRate;
    using TavuHarvel_prot_v04_fw_v04::samplingRateCurrentFilterMap;
    using TavuHarvel_prot_v04_fw_v04::samplingRatesArray;
    using TavuHarvel_prot_v04_fw_v04::samplingRateVoltageFilterMap;
    using TavuHarvel_prot_v04_fw_v04::vcCurrentFiltersArray;
    using TavuHarvel_prot_v04_fw_v04::vcCurrentRangesArray;
    using TavuHarvel_prot_v04_fw_v04::vcVoltageFiltersArray;
    using TavuHarvel_prot_v04_fw_v04::vcVoltageRangesArray;
    using TavuHarvel_prot_v04_fw_v04::voltageProtocolRampImplemented;
    using TavuHarvel_prot_v04_fw_v04::voltageProtocolSinImplemented;
    using TavuHarvel_prot_v04_fw_v04::voltageProtocolStepImplemented;
    using TavuHarvel_prot_v04_fw_v04::voltageRange;
    using TavuHarvel_prot_v04_fw_v04::voltageResolution;

    // ---- compensation state
    using TavuHarvel_prot_v04_fw_v04::areCcCompensationsActivated;
    using TavuHarvel_prot_v04_fw_v04::areVcCompensationsActivated;
    using TavuHarvel_prot_v04_fw_v04::compensationControls;
    using TavuHarvel_prot_v04_fw_v04::compensationOptionStrings;
    using TavuHarvel_prot_v04_fw_v04::compensationsEnableFlags;
    using TavuHarvel_prot_v04_fw_v04::compValueMatrix;
    using TavuHarvel_prot_v04_fw_v04::defaultUserDomainParams;
    using TavuHarvel_prot_v04_fw_v04::selectedClampingModality;
    using TavuHarvel_prot_v04_fw_v04::selectedRsCorrBws;

    // ---- coders
    using TavuHarvel_prot_v04_fw_v04::calibCcCurrentGainCoders;
    using TavuHarvel_prot_v04_fw_v04::calibCcCurrentOffsetCoders;
    using TavuHarvel_prot_v04_fw_v04::calibCcVoltageGainCoders;
    using TavuHarvel_prot_v04_fw_v04::calibCcVoltageOffsetCoders;
    using TavuHarvel_prot_v04_fw_v04::calibResistorCoders;
    using TavuHarvel_prot_v04_fw_v04::calibShConductanceCoders;
    using TavuHarvel_prot_v04_fw_v04::calibVcCurrentGainCoders;
    using TavuHarvel_prot_v04_fw_v04::calibVcCurrentOffsetCoders;
    using TavuHarvel_prot_v04_fw_v04::calibVcVoltageGainCoders;
    using TavuHarvel_prot_v04_fw_v04::calibVcVoltageOffsetCoders;
    using TavuHarvel_prot_v04_fw_v04::ccCurrentFilterCoder;
    using TavuHarvel_prot_v04_fw_v04::ccCurrentRangeCoder;
    using TavuHarvel_prot_v04_fw_v04::ccStimulusOnOffCoders;
    using TavuHarvel_prot_v04_fw_v04::ccVoltageFilterCoder;
    using TavuHarvel_prot_v04_fw_v04::ccVoltageRangeCoder;
    using TavuHarvel_prot_v04_fw_v04::ccVoltageReaderOnOffCoders;
    using TavuHarvel_prot_v04_fw_v04::cHalfTunerCoders;
    using TavuHarvel_prot_v04_fw_v04::channelOnOffCoders;
    using TavuHarvel_prot_v04_fw_v04::cHoldTunerCoders;
    using TavuHarvel_prot_v04_fw_v04::clampingModalityCoder;
    using TavuHarvel_prot_v04_fw_v04::currentProtocolRestCoders;
    using TavuHarvel_prot_v04_fw_v04::currentProtocolStim0Coders;
    using TavuHarvel_prot_v04_fw_v04::currentProtocolStim0StepCoders;
    using TavuHarvel_prot_v04_fw_v04::currentProtocolStim1Coders;
    using TavuHarvel_prot_v04_fw_v04::currentProtocolStim1StepCoders;
    using TavuHarvel_prot_v04_fw_v04::currentReadoutCoder;
    using TavuHarvel_prot_v04_fw_v04::customDoublesCoders;
    using TavuHarvel_prot_v04_fw_v04::customFlagsCoders;
    using TavuHarvel_prot_v04_fw_v04::customOptionsCoders;
    using TavuHarvel_prot_v04_fw_v04::deviceResetCoder;
    using TavuHarvel_prot_v04_fw_v04::digitalOffsetCompensationCoders;
    using TavuHarvel_prot_v04_fw_v04::fpgaResetCoder;
    using TavuHarvel_prot_v04_fw_v04::gateVoltageCoders;
    using TavuHarvel_prot_v04_fw_v04::liquidJunctionVoltageCoders;
    using TavuHarvel_prot_v04_fw_v04::membraneCapEnCompensationCoders;
    using TavuHarvel_prot_v04_fw_v04::membraneCapTauValCompensationMultiCoders;
    using TavuHarvel_prot_v04_fw_v04::membraneCapValCompensationMultiCoders;
    using TavuHarvel_prot_v04_fw_v04::pipetteCapCcEnCompensationCoders;
    using TavuHarvel_prot_v04_fw_v04::pipetteCapCcValCompensationMultiCoders;
    using TavuHarvel_prot_v04_fw_v04::pipetteCapEnCompensationCoders;
    using TavuHarvel_prot_v04_fw_v04::pipetteCapValCompensationMultiCoders;
    using TavuHarvel_prot_v04_fw_v04::protocolApplyStepsCoders;
    using TavuHarvel_prot_v04_fw_v04::protocolFrequency0Coders;
    using TavuHarvel_prot_v04_fw_v04::protocolIdCoder;
    using TavuHarvel_prot_v04_fw_v04::protocolItemIdxCoders;
    using TavuHarvel_prot_v04_fw_v04::protocolItemsNumberCoder;
    using TavuHarvel_prot_v04_fw_v04::protocolItemTypeCoders;
    using TavuHarvel_prot_v04_fw_v04::protocolLoopRepetitionsCoders;
    using TavuHarvel_prot_v04_fw_v04::protocolNextItemIdxCoders;
    using TavuHarvel_prot_v04_fw_v04::protocolResetCoder;
    using TavuHarvel_prot_v04_fw_v04::protocolStimHalfCoders;
    using TavuHarvel_prot_v04_fw_v04::protocolSweepsNumberCoder;
    using TavuHarvel_prot_v04_fw_v04::protocolTime0Coders;
    using TavuHarvel_prot_v04_fw_v04::protocolTime0StepCoders;
    using TavuHarvel_prot_v04_fw_v04::rsCorrBwCompensationCoders;
    using TavuHarvel_prot_v04_fw_v04::rsCorrEnCompensationCoders;
    using TavuHarvel_prot_v04_fw_v04::rsCorrValCompensationCoders;
    using TavuHarvel_prot_v04_fw_v04::rsPredEnCompensationCoders;
    using TavuHarvel_prot_v04_fw_v04::rsPredGainCompensationCoders;
    using TavuHarvel_prot_v04_fw_v04::rsPredTauCompensationCoders;
    using TavuHarvel_prot_v04_fw_v04::samplingRateCoder;
    using TavuHarvel_prot_v04_fw_v04::sourceVoltageCoders;
    using TavuHarvel_prot_v04_fw_v04::stateArrayStatesNumCoder;
    using TavuHarvel_prot_v04_fw_v04::stimulusOnOffCoders;
    using TavuHarvel_prot_v04_fw_v04::vcCurrentFilterCoder;
    using TavuHarvel_prot_v04_fw_v04::vcCurrentRangeCoder;
    using TavuHarvel_prot_v04_fw_v04::vcCurrentReaderOnOffCoders;
    using TavuHarvel_prot_v04_fw_v04::vcSwitchCoders;
    using TavuHarvel_prot_v04_fw_v04::vcVoltageFilterCoder;
    using TavuHarvel_prot_v04_fw_v04::vcVoltageRangeCoder;
    using TavuHarvel_prot_v04_fw_v04::vHalfTunerCoders;
    using TavuHarvel_prot_v04_fw_v04::vHoldTunerCoders;
    using TavuHarvel_prot_v04_fw_v04::voltageProtocolRestCoders;
    using TavuHarvel_prot_v04_fw_v04::voltageProtocolStim0Coders;
    using TavuHarvel_prot_v04_fw_v04::voltageProtocolStim0StepCoders;
    using TavuHarvel_prot_v04_fw_v04::voltageProtocolStim1Coders;
    using TavuHarvel_prot_v04_fw_v04::voltageProtocolStim1StepCoders;
    using TavuHarvel_prot_v04_fw_v04::voltageReadoutCoder;
    using TavuHarvel_prot_v04_fw_v04::zapCoders;

protected:
    // The queued message goes to the test instead of a module.
    void sendQueuedMessage(uint32_t entryIdx) override
    {
        // The four txMsg tables are parallel, so one entryIdx has to be used for all of them to
        // keep the parts of a message together.
        Message m;
        m.offsetWord = txMsgOffsetWord[entryIdx];
        // Copies the slot, so the resize that follows trims the test's copy and leaves the queue's
        // buffer as it was.
        m.words = txMsgBuffer[entryIdx];
        // Cuts off whatever the slot holds beyond this entry's length: a slot of 10 words with
        // length 4 yields 4 words. Without it a test would compare words that are not part of the
        // message.
        m.words.resize(txMsgLength[entryIdx]);
        m.type = txMsgTypes[entryIdx];
        // Appending keeps the order in which the send loop visits the entries, which is the order
        // takeMessages returns.
        taken_.push_back(std::move(m));
    }

private:
    // Holds messages only between the send loop and the return of takeMessages. This class takes
    // no lock around it, so sends and takeMessages must not run on two threads at once.
    std::vector<Message> taken_;
};

} // namespace tavu_test

#endif
