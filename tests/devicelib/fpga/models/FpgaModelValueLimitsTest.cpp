// Every value setter of the FPGA-board models fed values at and beyond the
// ends of its range, far beyond them, and values that are not numbers, on
// every model that has the setter.
//
// - NaN and the infinities are refused with ErrorValueOutOfRange: the
//   register image and the window of words waiting to be sent stay as they
//   were and nothing is queued. NaN compares false with everything, so a
//   range test lets it through, and a coder given it used to write its
//   minimum: a NaN holding voltage became -512 mV on the channel.
// - A value one step beyond an end of its range, or 1e10 away, is answered
//   as the setter answers a value out of its range (the holding, half,
//   liquid-junction, gate and source values: WarningValueClipped;
//   calibration values, custom numbers, compensations and state-array
//   values: accepted; protocol values: refused). Where it is applied, the
//   coder holds it at its end: 1e10 writes what 1e12 writes.
//
// No model has a zap duration field (the bilayer board has zap switches
// only), so the zap is fed on the command test model.

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Clock.h"
#include "devicelib/core/CompensationUserParams.h"
#include "devicelib/fpga/models/OpenFpgaModel.h"
#include "devicelib/fpga/models/TavuDunsel_PCBV01_V02.h"
#include "devicelib/fpga/models/TavuDunsel_PCBV02_V02.h"
#include "devicelib/fpga/models/TavuHarvel_ZQ3c_prot_v06_fw_v01.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v01_fw_v02.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v03.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v04.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v05.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v05_fw_v06.h"
#include "devicelib/fpga/models/TavuKorvil_PCBV01_V03.h"
#include "devicelib/fpga/models/TavuKorvil_PCBV03_V04.h"
#include "devicelib/fpga/models/TavuKorvil_QuadAnalog_PCBV01_DIGV01_V05.h"
#include "devicelib/fpga/models/TavuKorvil_QuadAnalog_PCBV01_V05.h"
#include "devicelib/fpga/models/TavuKorvil_SB_PCBV01_V05.h"
#include "devicelib/fpga/models/TavuPellin_SR7p5kHz_V01.h"
#include "devicelib/fpga/models/TavuPellin_V01.h"
#include "devicelib/fpga/models/TavuQuarro_ZQ1c_prot_v01_fw_v01.h"
#include "devicelib/fpga/models/TavuSabrel_V01.h"
#include "devicelib/fpga/models/TavuTestBoardZq3ab.h"
#include "devicelib/fpga/models/TavuTestBoardZq3c.h"
#include "devicelib/fpga/models/TavuTestBoardZq3d.h"
#include "devicelib/fpga/models/TavuTormid_prot_v04_fw_v03.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using tavu_test::ModelProbe;
using tavu_test::OpenFpgaModel;
using tavu_test::TakenMessage;

// The 10 MHz model sits on the USB data board: the same probe as
// OpenFpgaModel, without the Opal Kelly members.
class SabrelProbe : public TavuSabrel_V01, public ModelProbe {
public:
    SabrelProbe()
        : TavuSabrel_V01("SIMUSB_FW11")
    { }
    ~SabrelProbe() override { deinitialize(); }

    MessageDispatcher& device() override { return *this; }
    const std::vector<uint16_t>& image() const override { return txWords; }
    std::vector<TakenMessage> takeMessages() override
    {
        taken_.clear();
        sendQueuedMessages();
        return std::move(taken_);
    }
    std::pair<uint16_t, uint16_t> pendingWindow() const override
    {
        return {txModifiedStartingWord, txModifiedEndingWord};
    }
    void configure(ManualClock& clock) override
    {
        allocateBuffers();
        createChannelData();
        clock.runDriven([&] { applyDefaultConfiguration(); });
        takeMessages();
    }
    void release() override { freeBuffers(); }

    using TavuSabrel_V01::calibValues;
    using TavuSabrel_V01::gateVoltageRange;
    using TavuSabrel_V01::liquidJunctionRanges;
    using TavuSabrel_V01::liquidJunctionRangesArray;
    using TavuSabrel_V01::selectedLiquidJunctionRangeIdx;
    using TavuSabrel_V01::sourceVoltageRange;

protected:
    void sendQueuedMessage(uint32_t entryIdx) override
    {
        TakenMessage m;
        m.offsetWord = txQueue.at(entryIdx).offsetWord;
        m.words = txQueue.at(entryIdx).words;
        m.words.resize(txQueue.at(entryIdx).length);
        m.type = txQueue.at(entryIdx).type;
        taken_.push_back(std::move(m));
    }

private:
    std::vector<TakenMessage> taken_;
};

// The calibrated quantities, in slot order.
enum Calib_t {
    VcCurrentGain,
    VcCurrentOffset,
    CcVoltageGain,
    CcVoltageOffset,
    VcVoltageGain,
    VcVoltageOffset,
    CcCurrentGain,
    CcCurrentOffset,
    ShConductance,
    CalibsNum
};

// The ranges of a model's values in its present state (none where the model
// has no such range).
struct Limits {
    std::optional<RangedMeasurement_t> vcVoltage;
    std::optional<RangedMeasurement_t> ccCurrent;
    std::optional<RangedMeasurement_t> liquidJunction;
    std::optional<RangedMeasurement_t> gate;
    std::optional<RangedMeasurement_t> source;
    std::optional<RangedMeasurement_t> customDouble;
    std::optional<RangedMeasurement_t> calib[CalibsNum];
};

std::optional<RangedMeasurement_t> at(const std::vector<RangedMeasurement_t>& ranges, uint32_t i)
{
    if (i < ranges.size()) {
        return ranges[i];
    }
    return std::nullopt;
}

template <class Open> Limits limitsOf(MessageDispatcher& d)
{
    Open& m = dynamic_cast<Open&>(d);
    Limits l;
    uint32_t vcI = 0;
    uint32_t vcV = 0;
    uint32_t ccI = 0;
    uint32_t ccV = 0;
    RangedMeasurement_t r;
    if (d.getVCVoltageRange(r) == Success) {
        l.vcVoltage = r;
    }
    if (d.getCCCurrentRange(r) == Success) {
        l.ccCurrent = r;
    }
    d.getVCCurrentRangeIdx(vcI);
    d.getVCVoltageRangeIdx(vcV);
    d.getCCCurrentRangeIdx(ccI);
    d.getCCVoltageRangeIdx(ccV);
    l.liquidJunction = at(m.liquidJunctionRangesArray(), m.selectedLiquidJunctionRangeIdx());
    l.gate = m.gateVoltageRange;
    l.source = m.sourceVoltageRange;
    std::vector<std::string> names;
    std::vector<RangedMeasurement_t> ranges;
    std::vector<double> defaults;
    if (d.getCustomDoubles(names, ranges, defaults) == Success) {
        l.customDouble = at(ranges, 0);
    }
    l.calib[VcCurrentGain] = m.calibValues.ranges().calibVcCurrentGainRange;
    l.calib[VcCurrentOffset] = at(m.calibValues.ranges().calibVcCurrentOffsetRanges, vcI);
    l.calib[CcVoltageGain] = m.calibValues.ranges().calibCcVoltageGainRange;
    l.calib[CcVoltageOffset] = at(m.calibValues.ranges().calibCcVoltageOffsetRanges, ccV);
    l.calib[VcVoltageGain] = m.calibValues.ranges().calibVcVoltageGainRange;
    l.calib[VcVoltageOffset] = at(m.calibValues.ranges().calibVcVoltageOffsetRanges, vcV);
    l.calib[CcCurrentGain] = m.calibValues.ranges().calibCcCurrentGainRange;
    l.calib[CcCurrentOffset] = at(m.calibValues.ranges().calibCcCurrentOffsetRanges, ccI);
    l.calib[ShConductance] = at(m.calibValues.ranges().calibShConductanceRanges, vcI);
    return l;
}

struct Model {
    const char* name;
    std::function<std::unique_ptr<ModelProbe>()> build;
    std::function<Limits(MessageDispatcher&)> limits;
};

template <class M> Model opalKelly(const char* name)
{
    using Open = OpenFpgaModel<M>;
    return {name, [] { return std::make_unique<Open>(); }, &limitsOf<Open>};
}

// How a setter answers a value beyond an end of its range.
enum class Beyond {
    // WarningValueClipped, applied at the end.
    Clipped,
    // Success, applied at the end.
    Kept,
    // ErrorValueOutOfRange, nothing changed.
    Refused,
};

// In which modality a setter is fed.
enum class Modality { Voltage, Current };

struct Setter {
    const char* name;
    Modality modality;
    // The range the value is given in (none: the model lacks it), or no
    // function for a setter without a range: then only values that are no
    // numbers and far values are fed, in unitRange's prefix and unit.
    std::function<std::optional<RangedMeasurement_t>(const Limits&)> range;
    std::function<ErrorCodes_t(MessageDispatcher&, Measurement_t)> call;
    Beyond above;
    Beyond below;
    RangedMeasurement_t unitRange = RangedMeasurement_t();
};

using Range = std::optional<RangedMeasurement_t>;

const Measurement_t ZeroMs(0.0, PrefixMilli, "s");
const Measurement_t OneMs(1.0, PrefixMilli, "s");

std::vector<Setter> setters()
{
    const auto calib = [](Calib_t q) { return [q](const Limits& l) { return l.calib[q]; }; };
    const auto vcVoltage = [](const Limits& l) { return l.vcVoltage; };
    const auto ccCurrent = [](const Limits& l) { return l.ccCurrent; };
    const std::function<Range(const Limits&)> none;
    using D = MessageDispatcher;
    using M = Measurement_t;
    const Beyond clipped = Beyond::Clipped;
    const Beyond kept = Beyond::Kept;
    const Beyond refused = Beyond::Refused;
    const Modality vc = Modality::Voltage;
    const Modality cc = Modality::Current;
    return {
        {"holding voltage", vc, vcVoltage,
            [](D& d, M v) { return d.setHoldingVoltageTuner({0}, {v}, true); }, clipped, clipped},
        {"voltage stimulus half", vc, vcVoltage,
            [](D& d, M v) { return d.setVoltageStimHalf({0}, {v}, true); }, clipped, clipped},
        {"liquid-junction voltage", vc, [](const Limits& l) { return l.liquidJunction; },
            [](D& d, M v) { return d.setLiquidJunctionVoltage({0}, {v}, true); }, clipped, clipped},
        {"gate voltage", vc, [](const Limits& l) { return l.gate; },
            [](D& d, M v) { return d.setGateVoltages({0}, {v}, true); }, clipped, clipped},
        {"source voltage", vc, [](const Limits& l) { return l.source; },
            [](D& d, M v) { return d.setSourceVoltages({0}, {v}, true); }, clipped, clipped},
        {"holding current", cc, ccCurrent,
            [](D& d, M v) { return d.setHoldingCurrentTuner({0}, {v}, true); }, clipped, clipped},
        {"current stimulus half", cc, ccCurrent,
            [](D& d, M v) { return d.setCurrentStimHalf({0}, {v}, true); }, clipped, clipped},

        {"voltage-clamp current gain", vc, calib(VcCurrentGain),
            [](D& d, M v) { return d.setCalibVcCurrentGain({0}, {v}, true); }, kept, kept},
        {"voltage-clamp current offset", vc, calib(VcCurrentOffset),
            [](D& d, M v) { return d.setCalibVcCurrentOffset({0}, {v}, true); }, kept, kept},
        {"current-clamp voltage gain", vc, calib(CcVoltageGain),
            [](D& d, M v) { return d.setCalibCcVoltageGain({0}, {v}, true); }, kept, kept},
        {"current-clamp voltage offset", vc, calib(CcVoltageOffset),
            [](D& d, M v) { return d.setCalibCcVoltageOffset({0}, {v}, true); }, kept, kept},
        {"voltage-clamp voltage gain", vc, calib(VcVoltageGain),
            [](D& d, M v) { return d.setCalibVcVoltageGain({0}, {v}, true); }, kept, kept},
        {"voltage-clamp voltage offset", vc, calib(VcVoltageOffset),
            [](D& d, M v) { return d.setCalibVcVoltageOffset({0}, {v}, true); }, kept, kept},
        {"current-clamp current gain", vc, calib(CcCurrentGain),
            [](D& d, M v) { return d.setCalibCcCurrentGain({0}, {v}, true); }, kept, kept},
        {"current-clamp current offset", vc, calib(CcCurrentOffset),
            [](D& d, M v) { return d.setCalibCcCurrentOffset({0}, {v}, true); }, kept, kept},
        {"shunt conductance", vc, calib(ShConductance),
            [](D& d, M v) { return d.setCalibShConductance({0}, {v}, true); }, kept, kept},

        {"custom number 0", vc, [](const Limits& l) { return l.customDouble; },
            [](D& d, M v) { return d.setCustomDouble(0, v.value, true); }, kept, kept},
        {"state voltage", vc, vcVoltage,
            [](D& d, M v) {
                return d.setStateArrayState(0, v, false, OneMs, 0, M(0.0, PrefixNone, "A"),
                    M(0.0, PrefixNone, "A"), 0, false, false);
            },
            kept, kept},
        {"state-array reaction time", vc, none,
            [](D& d, M v) { return d.setStateArrayStructure(1, 0, v); }, kept, kept,
            RangedMeasurement_t(0.0, 0.0, 0.0, PrefixMilli, "s")},
        {"voltage protocol rest", vc, vcVoltage,
            [](D& d, M v) { return d.setVoltageProtocolStructure(1, 1, 1, v, false); }, refused,
            refused},
        {"voltage protocol step", vc, vcVoltage,
            [](D& d, M v) {
                return d.setVoltageProtocolStep(
                    0, 0, 1, false, v, M(0.0, v.prefix, v.unit), OneMs, ZeroMs, false);
            },
            refused, refused},
        {"current protocol rest", cc, ccCurrent,
            [](D& d, M v) { return d.setCurrentProtocolStructure(1, 1, 1, v, false); }, refused,
            refused},
        {"pipette capacitance", vc, none,
            [](D& d, M v) { return d.setCompensationValues({0}, U_CpVc, {v.value}, true); }, kept,
            kept, RangedMeasurement_t(0.0, 0.0, 0.0, PrefixPico, "F")},
        {"membrane capacitance", vc, none,
            [](D& d, M v) { return d.setCompensationValues({0}, U_Cm, {v.value}, true); }, kept,
            kept, RangedMeasurement_t(0.0, 0.0, 0.0, PrefixPico, "F")},
    };
}

std::vector<Model> models()
{
    return {
        opalKelly<TavuQuarro_ZQ1c_prot_v01_fw_v01>("Quarro"),
        opalKelly<TavuPellin_V01>("Pellin"),
        opalKelly<TavuPellin_SR7p5kHz_V01>("Pellin 7.5 kHz"),
        opalKelly<TavuHarvel_prot_v01_fw_v02>("Harvel first protocol"),
        opalKelly<TavuHarvel_prot_v04_fw_v03>("Harvel fw_v03"),
        opalKelly<TavuHarvel_prot_v04_fw_v04>("Harvel reference"),
        opalKelly<TavuHarvel_prot_v04_fw_v05>("Harvel fw_v05"),
        opalKelly<TavuHarvel_prot_v05_fw_v06>("Harvel fw_v06"),
        opalKelly<TavuHarvel_ZQ3c_prot_v06_fw_v01>("Harvel ZQ3c"),
        opalKelly<TavuTormid_prot_v04_fw_v03>("Tormid"),
        opalKelly<TavuTestBoardZq3ab>("ZQ3ab bench"),
        opalKelly<TavuTestBoardZq3c>("ZQ3c bench"),
        opalKelly<TavuTestBoardZq3d>("ZQ3d bench"),
        opalKelly<TavuDunsel_PCBV01_V02>("Dunsel"),
        opalKelly<TavuDunsel_PCBV02_V02>("Dunsel PCB V02"),
        opalKelly<TavuKorvil_PCBV01_V03>("Korvil"),
        opalKelly<TavuKorvil_PCBV03_V04>("Korvil PCB V03 V04"),
        opalKelly<TavuKorvil_SB_PCBV01_V05>("Korvil SB"),
        opalKelly<TavuKorvil_QuadAnalog_PCBV01_V05>("Korvil QuadAnalog"),
        opalKelly<TavuKorvil_QuadAnalog_PCBV01_DIGV01_V05>("Korvil QuadAnalog DIG"),
        {"Sabrel", [] { return std::make_unique<SabrelProbe>(); }, &limitsOf<SabrelProbe>},
    };
}

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

ErrorCodes_t answerFor(Beyond b)
{
    switch (b) {
    case Beyond::Clipped:
        return WarningValueClipped;
    case Beyond::Kept:
        return Success;
    case Beyond::Refused:
        return ErrorValueOutOfRange;
    }
    return ErrorUnknown;
}

// Feeds one setter of one model; answers false when the model lacks it.
bool feed(ModelProbe& p, const Setter& s, const Limits& limits)
{
    MessageDispatcher& d = p.device();
    const Range range = s.range ? s.range(limits) : Range();
    if (s.range && !range) {
        return false;
    }
    const RangedMeasurement_t r = range ? *range : s.unitRange;
    const auto value = [&r](double v) { return Measurement_t(v, r.prefix, r.unit); };
    // The image after a value the setter takes.
    const auto applied = [&](double v, ErrorCodes_t expected, const char* what) {
        EXPECT_EQ(s.call(d, value(v)), expected) << what << " " << v;
        p.takeMessages();
        return p.image();
    };

    const double inside = range ? r.min : 0.0;
    const ErrorCodes_t first = s.call(d, value(inside));
    p.takeMessages();
    if (first == ErrorFeatureNotImplemented) {
        return false;
    }
    EXPECT_EQ(first, Success) << "a value inside the range";

    // No number: refused, nothing changed.
    for (double v : {NaN, Inf, -Inf}) {
        const std::vector<uint16_t> image = p.image();
        const std::pair<uint16_t, uint16_t> window = p.pendingWindow();
        EXPECT_EQ(s.call(d, value(v)), ErrorValueOutOfRange) << v;
        EXPECT_EQ(p.image(), image) << v;
        EXPECT_EQ(p.pendingWindow(), window) << v;
        EXPECT_TRUE(p.takeMessages().empty()) << v;
    }

    // Beyond the ends, and far beyond: answered as values out of range,
    // and either refused (nothing changed) or held at the coder's end,
    // 1e10 writing what 1e12 writes.
    const auto beyond = [&](Beyond b, double v) {
        const std::vector<uint16_t> before = p.image();
        const std::vector<uint16_t> after = applied(v, answerFor(b), "beyond");
        if (b == Beyond::Refused) {
            EXPECT_EQ(after, before) << "refused " << v;
        }
        return after;
    };
    if (range) {
        applied(r.max, Success, "maximum");
        applied(r.min, Success, "minimum");
        beyond(s.above, r.max + r.step);
        beyond(s.below, r.min - r.step);
    }
    for (double far : {1e10, -1e10}) {
        const Beyond b = far > 0 ? s.above : s.below;
        const std::vector<uint16_t> farther = beyond(b, far * 100.0);
        EXPECT_EQ(beyond(b, far), farther) << far << " is held where " << far * 100.0 << " is";
    }
    return true;
}

TEST(FpgaModelValueLimits, ValuesThatAreNoNumbersAreRefusedAndFarValuesClamped)
{
    ScopedManualClock clock;
    std::set<std::string> fed;
    for (const Model& m : models()) {
        SCOPED_TRACE(m.name);
        std::unique_ptr<ModelProbe> p = m.build();
        p->configure(clock.clock());
        MessageDispatcher& d = p->device();

        std::vector<ClampingModality_t> modalities;
        d.getClampingModalities(modalities);
        for (Modality group : {Modality::Voltage, Modality::Current}) {
            if (group == Modality::Current) {
                uint32_t idx = 0;
                while (idx < modalities.size() && modalities[idx] != CurrentClamp) {
                    ++idx;
                }
                if (idx == modalities.size()) {
                    continue;
                }
                ASSERT_EQ(d.setClampingModalityByIndex(idx, true, false), Success);
                p->takeMessages();
            }
            const Limits limits = m.limits(d);
            for (const Setter& s : setters()) {
                if (s.modality != group) {
                    continue;
                }
                SCOPED_TRACE(s.name);
                if (feed(*p, s, limits)) {
                    fed.insert(s.name);
                }
            }
        }
        p->release();
    }
    // Each setter of the table met a model that has it.
    for (const Setter& s : setters()) {
        EXPECT_EQ(fed.count(s.name), 1u) << s.name << " was fed to no model";
    }
}

} // namespace
