/*
 * Creates the drop item that belongs to a list-item type or to a palette drag. A static table
 * pairs each palette code with a function that builds one concrete item class, and the first
 * overload searches it for the code that matches the type after the offset is added. The drag
 * overload only extracts the code, adds the same offset and hands over to the first, so both
 * routes share one table. The caller owns the result and must expect null when nothing matches.
 */
#include "view/protocol/ProtocolDropItemFactory.h"

#include "protocol/ProtocolPaletteCodes.h"
#include "view/protocol/ProtocolDropAnalysisItem.h"
#include "view/protocol/ProtocolDropControlItem.h"
#include "view/protocol/ProtocolDropIvGraphItem.h"
#include "view/protocol/ProtocolDropXConstItem.h"
#include "view/protocol/ProtocolDropXHoldItem.h"
#include "view/protocol/ProtocolDropXInfRepSeqItem.h"
#include "view/protocol/ProtocolDropXRampItem.h"
#include "view/protocol/ProtocolDropXRepSeqItem.h"
#include "view/protocol/ProtocolDropXRepSeqScaledItem.h"
#include "view/protocol/ProtocolDropXRepSeqWithStepsItem.h"
#include "view/protocol/ProtocolDropXRestItem.h"
#include "view/protocol/ProtocolDropXSinItem.h"
#include "view/protocol/ProtocolDropXStepItem.h"
#include "view/protocol/ProtocolDropXStepTStepItem.h"
#include "view/protocol/ProtocolDropXTStepItem.h"

namespace {

// Gives the differing item constructors one common signature, so that plain function pointers to
// them fit in a table. The type comes first here but goes last to the constructor.
template <typename Item>
std::unique_ptr<ProtocolDropItem> make(int type, const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding)
{
    return std::make_unique<Item>(device, ctrlManager, holding, type);
}

} // namespace

// A new kind needs its own table entry, or its type yields null. Voltage and current variants are
// separate classes, so no modality is passed along; the choice of entry settles it.
std::unique_ptr<ProtocolDropItem> createProtocolDropItem(int listItemType,
    const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager, double holding)
{
    using Maker = std::unique_ptr<ProtocolDropItem> (*)(
        int, const ProtocolDeviceInfo*, ProtocolItemCtrlManager*, double);
    // The code is stored without the list-item offset. Lookup goes by code, so the order of
    // entries has no effect as long as the codes are distinct.
    struct Entry {
        int code;
        Maker maker;
    };
    // clang-format off
    static const Entry entries[] = {
        {PaletteCodeVStepTStep,          &make<ProtocolDropVStepTStepItem>},
        {PaletteCodeIStepTStep,          &make<ProtocolDropIStepTStepItem>},
        {PaletteCodeVStep,               &make<ProtocolDropVStepItem>},
        {PaletteCodeIStep,               &make<ProtocolDropIStepItem>},
        {PaletteCodeVTStep,              &make<ProtocolDropVTStepItem>},
        {PaletteCodeITStep,              &make<ProtocolDropITStepItem>},
        {PaletteCodeVConst,              &make<ProtocolDropVConstItem>},
        {PaletteCodeIConst,              &make<ProtocolDropIConstItem>},
        {PaletteCodeVHold,               &make<ProtocolDropVHoldItem>},
        {PaletteCodeIHold,               &make<ProtocolDropIHoldItem>},
        {PaletteCodeVRest,               &make<ProtocolDropVRestItem>},
        {PaletteCodeIRest,               &make<ProtocolDropIRestItem>},
        {PaletteCodeVRamp,               &make<ProtocolDropVRampItem>},
        {PaletteCodeIRamp,               &make<ProtocolDropIRampItem>},
        {PaletteCodeVSin,                &make<ProtocolDropVSinItem>},
        {PaletteCodeISin,                &make<ProtocolDropISinItem>},
        {PaletteCodeVRepSeqScaled,       &make<ProtocolDropVRepSeqScaledItem>},
        {PaletteCodeIRepSeqScaled,       &make<ProtocolDropIRepSeqScaledItem>},
        {PaletteCodeVRepSeq,             &make<ProtocolDropVRepSeqItem>},
        {PaletteCodeIRepSeq,             &make<ProtocolDropIRepSeqItem>},
        {PaletteCodeVRepSeqWithSteps,    &make<ProtocolDropVRepSeqWithStepsItem>},
        {PaletteCodeIRepSeqWithSteps,    &make<ProtocolDropIRepSeqWithStepsItem>},
        {PaletteCodeVInfRepSeq,          &make<ProtocolDropVInfRepSeqItem>},
        {PaletteCodeIInfRepSeq,          &make<ProtocolDropIInfRepSeqItem>},
        {PaletteCodeVoltageControl,      &make<ProtocolDropVoltageControlItem>},
        {PaletteCodeCurrentControl,      &make<ProtocolDropCurrentControlItem>},
        {PaletteCodeTimeControl,         &make<ProtocolDropTimeControlItem>},
        {PaletteCodeFrequencyControl,    &make<ProtocolDropFrequencyControlItem>},
        {PaletteCodeNaturalNumControl,   &make<ProtocolDropNaturalNumControlItem>},
        {PaletteCodeNoiseReport,         &make<ProtocolDropNoiseReportItem>},
        {PaletteCodeHistogram,           &make<ProtocolDropHistogramItem>},
        {PaletteCodeSpectrum,            &make<ProtocolDropSpectrumItem>},
        {PaletteCodeResistanceEstimation, &make<ProtocolDropResistanceEstimationItem>},
        {PaletteCodeMembraneTest,        &make<ProtocolDropMembraneTestItem>},
        {PaletteCodeIvGraph,             &make<ProtocolDropIvGraphItem>},
        {PaletteCodeVoltageTracking,     &make<ProtocolDropVoltageTrackingItem>},
        {PaletteCodeApThreshold,         &make<ProtocolDropApThresholdItem>},
        {PaletteCodeApStatistics,        &make<ProtocolDropApStatisticsItem>},
    };
    // clang-format on
    for (const Entry& entry : entries) {
        // A list-item type of 1102, for example, matches the entry with code 1002, since the
        // offset is 100.
        if (entry.code + DropItemTypeOffset == listItemType) {
            // The item receives the full list-item type, offset included, so its type() can be
            // passed to this function again to make another item of the same kind.
            return entry.maker(listItemType, device, ctrlManager, holding);
        }
    }
    return nullptr;
}

// Null has two sources here, a drag without a readable code and a code without a table entry, and
// the caller cannot tell them apart.
std::unique_ptr<ProtocolDropItem> createProtocolDropItem(const QMimeData& drag,
    const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager, double holding)
{
    const std::optional<int> code = paletteCodeFromMimeData(drag);
    // Tests whether a code is present, not whether it is nonzero.
    if (!code) {
        return nullptr;
    }
    // The drag carries the bare palette code, so the offset must be added before the lookup;
    // without it the search would compare different numbering schemes.
    return createProtocolDropItem(*code + DropItemTypeOffset, device, ctrlManager, holding);
}
