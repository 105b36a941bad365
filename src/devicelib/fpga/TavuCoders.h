#ifndef TAVU_DEVICELIB_FPGA_TAVUCODERS_H
#define TAVU_DEVICELIB_FPGA_TAVUCODERS_H

#include "devicelib/core/BoolCoder.h"
#include "devicelib/core/CommandCoder.h"
#include "devicelib/core/DoubleCoder.h"
#include "devicelib/core/MultiRangeCoder.h"

#include <memory>
#include <vector>

// Where the commands of an FPGA-board device find the coders of its model's
// register map, one member per field of the map (null, or empty, where the
// model has none). Per range and channel means [range][channel]. The
// protocol and state-array coders are the protocol encoder's.
struct TavuCoderRecord_t {
    BoolCoder* deviceResetCoder = nullptr;
    BoolCoder* fpgaResetCoder = nullptr;
    BoolCoder* clampingModalityCoder = nullptr;
    BoolCoder* vcCurrentRangeCoder = nullptr;
    BoolCoder* vcVoltageRangeCoder = nullptr;
    BoolCoder* ccCurrentRangeCoder = nullptr;
    BoolCoder* ccVoltageRangeCoder = nullptr;
    BoolCoder* vcCurrentFilterCoder = nullptr;
    BoolCoder* vcVoltageFilterCoder = nullptr;
    BoolCoder* ccCurrentFilterCoder = nullptr;
    BoolCoder* ccVoltageFilterCoder = nullptr;
    std::vector<BoolCoder*> stimulusOnOffCoders;
    std::vector<BoolCoder*> channelOnOffCoders;
    BoolCoder* samplingRateCoder = nullptr;
    std::vector<std::vector<DoubleCoder*>> vHoldTunerCoders;
    std::vector<std::vector<DoubleCoder*>> vHalfTunerCoders;
    std::vector<std::vector<DoubleCoder*>> cHoldTunerCoders;
    std::vector<std::vector<DoubleCoder*>> cHalfTunerCoders;
    std::vector<std::vector<DoubleCoder*>> liquidJunctionVoltageCoders;
    std::vector<DoubleCoder*> calibCcCurrentGainCoders;
    std::vector<std::vector<DoubleCoder*>> calibCcCurrentOffsetCoders;
    std::vector<DoubleCoder*> calibVcVoltageGainCoders;
    std::vector<std::vector<DoubleCoder*>> calibVcVoltageOffsetCoders;
    std::vector<DoubleCoder*> calibVcCurrentGainCoders;
    std::vector<std::vector<DoubleCoder*>> calibVcCurrentOffsetCoders;
    std::vector<DoubleCoder*> calibCcVoltageGainCoders;
    std::vector<std::vector<DoubleCoder*>> calibCcVoltageOffsetCoders;
    std::vector<std::vector<DoubleCoder*>> calibShConductanceCoders;
    std::vector<DoubleCoder*> gateVoltageCoders;
    std::vector<DoubleCoder*> sourceVoltageCoders;
    std::vector<BoolCoder*> calibResistorCoders;
    std::vector<BoolCoder*> vcCurrentReaderOnOffCoders;
    std::vector<BoolCoder*> ccVoltageReaderOnOffCoders;
    std::vector<BoolCoder*> vcSwitchCoders;
    std::vector<BoolCoder*> ccStimulusOnOffCoders;
    BoolCoder* voltageReadoutCoder = nullptr;
    BoolCoder* currentReadoutCoder = nullptr;
    std::vector<BoolCoder*> zapCoders;
    DoubleCoder* zapDurationCoder = nullptr;
    std::vector<BoolCoder*> digitalOffsetCompensationCoders;
    std::vector<BoolCoder*> pipetteCapEnCompensationCoders;
    std::vector<MultiRangeCoder*> pipetteCapValCompensationMultiCoders;
    std::vector<BoolCoder*> membraneCapEnCompensationCoders;
    std::vector<MultiRangeCoder*> membraneCapValCompensationMultiCoders;
    std::vector<MultiRangeCoder*> membraneCapTauValCompensationMultiCoders;
    std::vector<BoolCoder*> rsCorrEnCompensationCoders;
    std::vector<DoubleCoder*> rsCorrValCompensationCoders;
    std::vector<BoolCoder*> rsCorrBwCompensationCoders;
    std::vector<BoolCoder*> rsPredEnCompensationCoders;
    std::vector<DoubleCoder*> rsPredGainCompensationCoders;
    std::vector<DoubleCoder*> rsPredTauCompensationCoders;
    std::vector<BoolCoder*> pipetteCapCcEnCompensationCoders;
    std::vector<MultiRangeCoder*> pipetteCapCcValCompensationMultiCoders;
    std::vector<BoolCoder*> customFlagsCoders;
    std::vector<BoolCoder*> customOptionsCoders;
    std::vector<DoubleCoder*> customDoublesCoders;
};

// The coders of an FPGA-board device: every coder the model created, owned
// here, and the record of where the commands find them. The model
// constructor builds its register map into owned() and record() (the map's
// records name the record's members by address); from then on the commands
// only read the record.
//
// Filled while the device is constructed, read under the device's
// commandMutex; owns no lock.
class TavuCoders {
public:
    TavuCoders() = default;
    TavuCoders(const TavuCoders&) = delete;
    TavuCoders& operator=(const TavuCoders&) = delete;

    // The list that owns the coders, for RegisterMap::build and for models
    // that create coders of their own.
    std::vector<std::unique_ptr<CommandCoder>>& owned() { return owned_; }
    const std::vector<std::unique_ptr<CommandCoder>>& owned() const { return owned_; }
    // Where each coder is found; its pointers point into owned().
    TavuCoderRecord_t& record() { return record_; }
    const TavuCoderRecord_t& record() const { return record_; }

private:
    std::vector<std::unique_ptr<CommandCoder>> owned_;
    TavuCoderRecord_t record_;
};

#endif
