/*
 * Turns one compensation request into a single batch of device commands and reports what the
 * device then holds. The clamping modality is read first, because it decides which pipette
 * capacitance is written and later read back. Enables, values and options are queued, sent
 * together, and only then are values and ranges read into a result already sized per channel.
 */
#include "controllers/CompensationCommands.h"

#include "devicelib/core/MessageDispatcher.h"

bool CompensationCommands::hasAnyCompensation(MessageDispatcher* device)
{
    bool any = false;
    for (CompensationUserParams_t parameter : {U_CpVc, U_Cm, U_Rs, U_RsCp, U_RsPg, U_CpCc}) {
        // The device call stands left of the ||, so every parameter is queried even after one has
        // succeeded.
        any = device->hasCompensationControl(parameter) == Success || any;
    }
    return any;
}

CompensationReadBack CompensationCommands::apply(
    MessageDispatcher* device, const CompensationRequest& request)
{
    const std::vector<uint16_t>& channels = request.channelIndexes;
    const std::size_t n = channels.size();

    // The starting value matches neither clamp side. If the device leaves it unchanged, both
    // pipette capacitances are skipped and the other columns still go out.
    ClampingModality_t modality = ClampingModalitiesNum;
    device->getClampingModality(modality);
    const bool voltageClamp = modality == VoltageClamp;
    const bool currentClamp = modality == ZeroCurrentClamp || modality == CurrentClamp;

    CompensationReadBack readBack;
    // Sized before the device is asked, so each channel has a row of zeros to begin with; 3
    // channels give 3 rows of CompensationUserParamsNum values.
    readBack.values.assign(n, std::vector<double>(CompensationUserParamsNum, 0.0));
    for (auto* ranges : {&readBack.cfastRanges, &readBack.cslowRanges, &readBack.rsRanges,
             &readBack.rsCpRanges, &readBack.rsPgRanges, &readBack.ccCfastRanges}) {
        ranges->assign(n, RangedMeasurement_t());
    }

    auto enable = [&](const std::vector<bool>& flags, CompensationTypes_t type) {
        // An empty column means there is nothing to set, so no call is made with a list shorter
        // than the channel list.
        if (!flags.empty()) {
            device->enableCompensation(channels, type, flags, false);
        }
    };
    enable(request.cfastEn, CompCfast);
    enable(request.cslowRsEn, CompCslowRs);
    enable(request.rsCpEn, CompRsCp);
    enable(request.rsPgEn, CompRsPg);
    enable(request.ccCfastEn, CompCcCfast);

    auto setValues = [&](const std::vector<double>& values, CompensationUserParams_t parameter) {
        if (!values.empty()) {
            device->setCompensationValues(channels, parameter, values, false);
        }
    };
    // In voltage clamp cfastValues is written and ccCfastValues is ignored, although both enable
    // columns were queued above.
    if (voltageClamp) {
        setValues(request.cfastValues, U_CpVc);
    } else if (currentClamp) {
        setValues(request.ccCfastValues, U_CpCc);
    }
    setValues(request.cslowValues, U_Cm);
    setValues(request.rsValues, U_Rs);
    setValues(request.rsCpValues, U_RsCp);
    setValues(request.rsPgValues, U_RsPg);
    if (!request.rsBWValueIdxs.empty()) {
        device->setCompensationOptions(channels, CompRsCp, request.rsBWValueIdxs, false);
    }

    // Must follow every queued change and precede the reads, so that the read-back reflects this
    // request.
    device->sendCommands();

    device->getCompValueMatrix(readBack.values);
    // The call needs a second output, which is overwritten each time and not returned.
    double unused = 0.0;
    // Follows the same side as the write; in current clamp cfastRanges keeps its default entries.
    if (voltageClamp) {
        device->getCompensationFeatures(U_CpVc, readBack.cfastRanges, unused);
    } else if (currentClamp) {
        device->getCompensationFeatures(U_CpCc, readBack.ccCfastRanges, unused);
    }
    device->getCompensationFeatures(U_Cm, readBack.cslowRanges, unused);
    device->getCompensationFeatures(U_Rs, readBack.rsRanges, unused);
    device->getCompensationFeatures(U_RsCp, readBack.rsCpRanges, unused);
    device->getCompensationFeatures(U_RsPg, readBack.rsPgRanges, unused);
    return readBack;
}
