// One table of command cases across the first-protocol Harvel, the fw_v05
// Harvel, the voltage-clamp Tormid, the ZQ3ab test board, the two nanopore
// boards, the bilayer board, the ZQ3c patch-clamp board and its two test
// benches, and the four- and dual-channel 10 MHz boards: each case
// builds its model with buffers, channel data and the default
// configuration, runs a command through the device interface and checks the
// answer, the register fields left behind and, for a refused command, an
// image with nothing encoded and nothing queued.

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Clock.h"
#include "devicelib/core/CompensationTypes.h"
#include "devicelib/core/CompensationUserParams.h"
#include "devicelib/fpga/models/OpenFpgaModel.h"
#include "devicelib/fpga/models/TavuDunsel_PCBV01_V02.h"
#include "devicelib/fpga/models/TavuDunsel_PCBV02_V02.h"
#include "devicelib/fpga/models/TavuHarvel_ZQ3c_prot_v06_fw_v01.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v01_fw_v02.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v04.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v05.h"
#include "devicelib/fpga/models/TavuKorvil_PCBV01_V03.h"
#include "devicelib/fpga/models/TavuKorvil_PCBV03_V04.h"
#include "devicelib/fpga/models/TavuKorvil_QuadAnalog_PCBV01_V05.h"
#include "devicelib/fpga/models/TavuKorvil_SB_PCBV01_V05.h"
#include "devicelib/fpga/models/TavuPellin_SR7p5kHz_V01.h"
#include "devicelib/fpga/models/TavuPellin_V01.h"
#include "devicelib/fpga/models/TavuQuarro_ZQ1c_prot_v01_fw_v01.h"
#include "devicelib/fpga/models/TavuTestBoardZq3ab.h"
#include "devicelib/fpga/models/TavuTestBoardZq3c.h"
#include "devicelib/fpga/models/TavuTestBoardZq3d.h"
#include "devicelib/fpga/models/TavuTormid_prot_v04_fw_v03.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using tavu_test::ModelProbe;
using tavu_test::OpenFpgaModel;
using tavu_test::probeOf;
using tavu_test::TakenMessage;
using Messages = std::vector<TakenMessage>;

// One expected register field, written as {word, lowest bit, width, value}. For example {0, 11, 2,
// 2} says that bits 11 and 12 of word 0 read 10b. A case lists the neighbouring fields too where
// it must show that a write stayed inside its own bits.
struct FieldIs {
    uint16_t word;
    uint16_t bit;
    uint16_t bits;
    // Holds the raw bits of the field, moved down to bit 0, so a negative code is given as its
    // two's complement in the field's width: -10 mV at eight codes per millivolt is -80, written
    // 0xFFB0. Where the table writes a negative literal it casts to uint16_t first, because -60
    // widened straight to 32 bits would be 0xFFFFFFC4 and match no 16-bit field.
    uint32_t value;
};

// One row of the table. Rows are brace-initialised by position, in the order name, model, setup,
// command, result, fields, refused, check, messages. Trailing members may be left out and then
// take the defaults below: an accepted command, no extra check, messages not counted. A new member
// therefore belongs at the end with a default, or the existing rows must change with it.
struct ModelCase {
    std::string name;
    // A factory rather than a model, so that each row starts from its own freshly built image and
    // nothing written by one row reaches the next.
    std::function<std::unique_ptr<ModelProbe>()> model;
    // Runs before the image and the waiting window are recorded, and its messages are thrown away.
    // Many rows use it to put a field into a state other than the expected one, so that an
    // expected 0 proves a write and not just an untouched field. The answers of the commands
    // inside it are not looked at; null means no preparation.
    std::function<void(MessageDispatcher&)> setup;
    // The one step under test. Its return value is compared with result, and the messages it
    // leaves are the ones handed to check.
    std::function<ErrorCodes_t(MessageDispatcher&)> command;
    // The table separates two refusals: ErrorFeatureNotImplemented where the model lacks the
    // feature, and ErrorValueOutOfRange where an index or channel is beyond the model's list.
    // WarningValueClipped is not a refusal: the clamped value is still encoded and sent, so such
    // rows also list fields.
    ErrorCodes_t result;
    // Fields of the image after the command.
    std::vector<FieldIs> fields;
    // Refused: the image and the window of words waiting to be sent as
    // before, nothing queued.
    bool refused = false;
    // Extra checks for what fields cannot express, such as stored user values, the queued messages
    // or the waiting window. It runs for refused rows as well, after the common checks, and null
    // skips it.
    std::function<void(ModelProbe&, const Messages&)> check = nullptr;
    // How many messages an accepted command queues; -1: not counted.
    int messages = -1;
};

// Makes a factory for one concrete model. The model type appears only in the body, so it cannot be
// deduced and each use must name it. The result hides the type behind ModelProbe, which lets rows
// for unrelated models sit in one vector.
template <class Model> std::function<std::unique_ptr<ModelProbe>()> build()
{
    // The lambda captures nothing, so copies of the factory held by many rows are independent. The
    // derived pointer converts to unique_ptr<ModelProbe> on return; code that needs the concrete
    // model again goes through probeOf.
    return [] { return std::make_unique<OpenFpgaModel<Model>>(); };
}
const auto firstProtocol = build<TavuHarvel_prot_v01_fw_v02>();
// Its protocol rows check messages as well as the final image, because stopping and releasing use
// the same bit of word 4 and the image after a restart shows only the release.
const auto fw05 = build<TavuHarvel_prot_v04_fw_v05>();
const auto reference = build<TavuHarvel_prot_v04_fw_v04>();
// Range index and register code differ here: index 1 writes code 1 but index 2 writes code 3. The
// row for the held words looks at both ends of two 24-word blocks, 108 to 131 and 156 to 179; 24
// words of 16 bits give 384 bits, and a range change must leave those end words at 0xFFFF.
const auto tormid = build<TavuTormid_prot_v04_fw_v03>();
// The pipette byte holds the range in bits 6-7 and the code in bits 0-5. Range 0 ends at 6.25 pF
// (code 63) and range 1 begins at 6.34765625 pF (code 0), so a request in the gap goes to the
// nearer end. The midpoint is 6.298828125 pF: 6.29 stays in range 0 as byte 63, 6.30 goes to range
// 1 as byte 64. Channel 1 uses the upper byte of word 321.
const auto zq3ab = build<TavuTestBoardZq3ab>();
// A gate code is the millivolts plus 31744, one code per millivolt: -24000 gives 7744 and 24000
// gives 55744. Clamping has to come before encoding, since 35000 mV would count 66744, whose low
// 16 bits are 1208, the code of -30536 mV. A source code is (millivolts + 2048) times 16, so
// 2047.9375 mV gives 65535. Gates fill words 712 to 735 and sources follow from 736, one word per
// board.
const auto pellin = build<TavuPellin_V01>();
// Its rate list is one shorter than that of the other Pellin model, so index 5 is refused here and
// accepted there. Indices 2 and 3 select the same filter codes on both, although the rates behind
// them are 30 and 60 kHz instead of 25 and 50 kHz.
const auto pellin7p5 = build<TavuPellin_SR7p5kHz_V01>();
using OpenQuarro = OpenFpgaModel<TavuQuarro_ZQ1c_prot_v01_fw_v01>;
// A liquid-junction code is 100/1024 mV, so the limits of +50 and -50 mV are codes 512 (0x0200)
// and -512 (0xFE00). Holding voltages use eight codes per millivolt, hence -8 for -1 mV. The
// blocks touch: channel 191's holding voltage is word 699 and channel 0's liquid junction is word
// 700. Channel 191's stimulus switch is bit 15 of word 35, because 191 is 11 times 16 plus 15 and
// the switches start in word 24.
const auto quarro = build<TavuQuarro_ZQ1c_prot_v01_fw_v01>();
// Holding codes are 40000 minus 16 per millivolt in the range the model starts with. In voltage
// range 1 the same 100 mV counts 78 instead of 1600, so changing the range has to encode the
// stored holding voltage again; the old code would stand for a different voltage. Filter pattern
// 0x55 is the two-bit code 01 repeated four times across the eight bits.
const auto korvil = build<TavuKorvil_PCBV01_V03>();
// The sign is the opposite of Korvil's: 40000 plus 16 per millivolt, so -1000 mV is 40000 - 16000
// = 24000. Its filter field is four bits wide, and 0xA is the two-bit code 10 written twice.
const auto dunsel = build<TavuDunsel_PCBV01_V02>();
// Index 0 and index 2 give the same ErrorFeatureNotImplemented. With no filters at all, the
// missing feature must be reported ahead of any range check on the index.
const auto dunselV2 = build<TavuDunsel_PCBV02_V02>();
// One filter fewer than the PCB V01 V03 model: index 2 is already refused here, while index 1
// writes the same pattern 0x55.
const auto korvilV04 = build<TavuKorvil_PCBV03_V04>();
// Interposer codes run against the option index: group 0 writes 3, group 1 writes 2 and group 3
// writes 0. The start image already holds group 0's code, so that row cannot tell a write from an
// untouched field; the rows for groups 1 and 3 do.
const auto korvilQuad = build<TavuKorvil_QuadAnalog_PCBV01_V05>();
// The same filter index gives another pattern than on the V01 V03 board: index 1 is 0xAA here and
// 0x55 there. Filter patterns must not be shared between the two models.
const auto korvilSb = build<TavuKorvil_SB_PCBV01_V05>();

// The helpers below keep rows short and tie the number to its prefix. Rows that must show prefix
// conversion build a Measurement_t by hand instead, as the gate row does with 24 V for 24000 mV.
Measurement_t mV(double v)
{
    return {v, PrefixMilli, "V"};
}
Measurement_t pA(double v)
{
    return {v, PrefixPico, "A"};
}
Measurement_t ms(double v)
{
    return {v, PrefixMilli, "s"};
}

// No message reaches past the image's last word.
void expectMessagesEndBy(const Messages& sent, std::size_t words)
{
    // Without this a command that queued nothing would pass, since the loop would have no message
    // to look at. A failed ASSERT returns from this helper only, so the calling check and the test
    // go on.
    ASSERT_FALSE(sent.empty());
    for (const TakenMessage& m : sent) {
        // The sum is the word just past the message, so equality is allowed: a message ending with
        // word 4503 gives 4504, the size of that image.
        EXPECT_LE(m.offsetWord + m.words.size(), words);
    }
}

// Where the fields of channel 0 of a ZQ3c board lie.
struct Zq3cWords {
    // The callers fill this struct by position with bare numbers of one type, so reordering the
    // members would still compile and would send every case to the wrong words. Each word holds
    // two offsets, the lower in bits 0-6 and the upper in bits 8-14, with bit 15 expected to stay
    // 0.
    uint16_t offsets; // "Offset 1" and "Offset 2"
    // Eight bits per channel, two channels to a word: channel 0 in bits 0-7 and channel 1 in bits
    // 8-15.
    uint16_t cpValue;
    // Two bits per channel, so channel 1 sits in bits 2-3. The code is not the range index
    // throughout: range 1 is written as 1 but range 2 as 3.
    uint16_t cpRange;
    uint16_t cmRange;
    // Three-bit codes in four-bit slots, four channels to a word. On the bench, channel 7
    // therefore lies one word further on, in word 351 at bits 12-14.
    uint16_t bandwidth;
    uint16_t readoutSelect;
    // Also tells the two kinds of board apart: 24 words of 16 bits serve the 384-channel model,
    // and a single word serves a bench with eight channels.
    uint16_t readoutSelectWords;
};

// The stored user value of channel 0's parameter p after the command.
template <class Model>
std::function<void(ModelProbe&, const Messages&)> storedIs(CompensationUserParams_t p, double value)
{
    // Captures by value, because the returned function is stored in a row and runs long after this
    // call has ended.
    return [p, value](ModelProbe& probe, const Messages&) {
        // The stored user values are not part of the device interface, so the concrete model has
        // to be recovered. Model must be the type the row was built with.
        auto& open = probeOf<OpenFpgaModel<Model>>(probe.device());
        // Compares doubles exactly. The expected value is the one the written code stands for, not
        // the requested one: 5.87 pF is stored as 5.866666666666662. Even a reordering of the
        // arithmetic in the model that alters the last digit shows up here.
        EXPECT_EQ(open.compValueMatrix.at(0).at(p), value);
    };
}

// Every readout-select bit holds `bit`.
std::function<void(ModelProbe&, const Messages&)> readoutSelectIs(Zq3cWords w, uint32_t bit)
{
    return [w, bit](ModelProbe& p, const Messages&) {
        // A bench has eight channels, so only the low byte of its single word is compared; the
        // upper byte is left out of the check.
        const uint16_t channels = w.readoutSelectWords == 1 ? 8 : 16;
        for (uint16_t i = 0; i < w.readoutSelectWords; ++i) {
            // For a set bit the expected word has one 1 per channel: 0xFFFF for 16 channels and
            // 0xFF for 8. The shift is done on a 32-bit unsigned value, so 1u << 16 stays in
            // range.
            EXPECT_EQ(p.field(static_cast<uint16_t>(w.readoutSelect + i), 0, channels),
                bit != 0 ? (1u << channels) - 1u : 0u)
                << "word " << w.readoutSelect + i;
        }
    };
}

// The cases of the boards on the ZQ3c chip, for the model `name`.
template <class Model> std::vector<ModelCase> zq3cCases(const std::string& name, Zq3cWords w)
{
    const auto model = build<Model>();
    // Eight offsets, two to a word, take four words; this is the word of Offsets 7 and 8.
    const uint16_t last = static_cast<uint16_t>(w.offsets + 3);
    // Captures name by reference, which is sound because it is called only while the list below is
    // being built. What the rows keep is the finished string.
    const auto at = [&](const char* what) { return name + ": " + what; };
    // Offset codes drop the fraction: 63.4 + 64 = 127.4 becomes 127, the top of the seven bits.
    // The -70 mV row first sets 0 mV (code 64), since the start image also reads 0 and would hide
    // a missing write. That clamp answers Success, unlike the clipped values of other models. The
    // divider row lists the other bits of word 0 as well, to show that bits 7-8 change alone and
    // that the clamping field in bits 11-12 keeps its 1.
    return {
        // ---- the eight offsets: 7 bits, code = value + 64
        {at("Offset 2 at 63.4 mV is code 127 in bits 8-14"), model, nullptr,
            [](MessageDispatcher& d) { return d.setCustomDouble(1, 63.4, true); }, Success,
            {{w.offsets, 8, 7, 127}, {w.offsets, 0, 7, 0}, {w.offsets, 15, 1, 0}}, false, nullptr,
            1},
        {at("Offset 2 at -70 mV is clamped to -64 mV, code 0"), model,
            [](MessageDispatcher& d) { d.setCustomDouble(1, 0.0, true); },
            [](MessageDispatcher& d) { return d.setCustomDouble(1, -70.0, true); }, Success,
            {{w.offsets, 8, 7, 0}}},
        {at("Offset 8 in the fourth word's bits 8-14, Offset 7 below it"), model, nullptr,
            [](MessageDispatcher& d) { return d.setCustomDouble(7, 0.0, true); }, Success,
            {{last, 8, 7, 64}, {last, 0, 7, 0}}},
        {at("the offsets stay at code 0 (-64 mV) while their default reads 0 mV"), model, nullptr,
            [](MessageDispatcher& d) {
                std::vector<std::string> names;
                std::vector<RangedMeasurement_t> ranges;
                std::vector<double> defaults;
                // A pure query, so the row expects no message at all, and it lists the four offset
                // words to show that reading the defaults does not write them into the image.
                const ErrorCodes_t result = d.getCustomDoubles(names, ranges, defaults);
                // Checked inside the command because the filled vectors are gone once it returns.
                // The reported 0 mV would be code 64, while the image holds code 0; the row pins
                // both facts side by side.
                EXPECT_EQ(defaults, std::vector<double>(8, 0.0));
                return result;
            },
            Success,
            {{w.offsets, 0, 16, 0}, {static_cast<uint16_t>(w.offsets + 1), 0, 16, 0},
                {static_cast<uint16_t>(w.offsets + 2), 0, 16, 0}, {last, 0, 16, 0}},
            false, nullptr, 0},
        {at("an offset index of 8 is refused"), model, nullptr,
            [](MessageDispatcher& d) { return d.setCustomDouble(8, 0.0, true); },
            ErrorValueOutOfRange, {}, true},
        // ---- the clock divider
        {at("clock divider / 8 writes word 0 bits 7-8 only"), model, nullptr,
            [](MessageDispatcher& d) { return d.setCustomOption(0, 3, true); }, Success,
            {{0, 0, 7, 0}, {0, 7, 2, 3}, {0, 9, 2, 0}, {0, 11, 2, 1}, {0, 13, 3, 0}}, false,
            nullptr, 1},
        {at("a fifth divider is refused"), model, nullptr,
            [](MessageDispatcher& d) { return d.setCustomOption(0, 4, true); },
            ErrorValueOutOfRange, {}, true},
        {at("a second custom option is refused"), model, nullptr,
            [](MessageDispatcher& d) { return d.setCustomOption(1, 0, true); },
            ErrorValueOutOfRange, {}, true},
        {at("no custom flags"), model, nullptr,
            [](MessageDispatcher& d) { return d.setCustomFlag(0, true, true); },
            ErrorValueOutOfRange, {}, true},
        // ---- pipette and membrane capacitance
        {at("5.87 pF stays in pipette range 0 at code 255"), model, nullptr,
            [](MessageDispatcher& d) { return d.setCompensationValues({0}, U_CpVc, {5.87}, true); },
            Success, {{w.cpValue, 0, 8, 255}, {w.cpRange, 0, 2, 0}}, false,
            storedIs<Model>(U_CpVc, 5.866666666666662), 1},
        {at("5.9 pF selects pipette range 1 at code 80"), model, nullptr,
            [](MessageDispatcher& d) { return d.setCompensationValues({0}, U_CpVc, {5.9}, true); },
            Success, {{w.cpValue, 0, 8, 80}, {w.cpRange, 0, 2, 1}}, false,
            storedIs<Model>(U_CpVc, 5.933333333333328)},
        {at("a range-2 pipette on channel 1 writes selection code 3"), model, nullptr,
            [](MessageDispatcher& d) { return d.setCompensationValues({1}, U_CpVc, {30.0}, true); },
            Success, {{w.cpValue, 8, 8, 141}, {w.cpRange, 2, 2, 3}}},
        {at("100 pF selects membrane range 3, written as 3"), model, nullptr,
            [](MessageDispatcher& d) { return d.setCompensationValues({0}, U_Cm, {100.0}, true); },
            Success, {{w.cmRange, 0, 2, 3}, {w.cpValue, 0, 8, 0}, {w.cpRange, 0, 2, 0}}},
        {at("the prediction gain's limits are empty at start"), model, nullptr,
            [](MessageDispatcher& d) {
                CompensationControl_t control;
                // The filled copy is dropped here; only the answer matters to the command. The
                // limits are read from the model's own record in the check below.
                return d.getCompensationControl(U_RsPg, control);
            },
            Success, {}, false,
            [](ModelProbe& p, const Messages&) {
                auto& open = probeOf<OpenFpgaModel<Model>>(p.device());
                // Channel 0's entry for this parameter. It is taken as a reference into the model,
                // which the test keeps alive until the check has returned.
                const CompensationControl_t& control = open.compensationControls[U_RsPg].at(0);
                // The lower limit 1.0625 is above the upper limit -0.75, so no value lies between
                // them: this is how an empty interval looks. Code that clamps to these limits must
                // be ready for the lower one being the larger.
                EXPECT_EQ(control.compensableMin, 1.0625);
                EXPECT_EQ(control.compensableMax, -0.75);
            }},
        // ---- the bandwidths: option i is code i + 1
        {at("bandwidth option 3 writes code 4"), model, nullptr,
            [](MessageDispatcher& d) { return d.setCompensationOptions({0}, CompRsCp, {3}, true); },
            Success, {{w.bandwidth, 0, 3, 4}, {w.bandwidth, 4, 3, 1}}},
        {at("bandwidth option 4 is beyond the four"), model, nullptr,
            [](MessageDispatcher& d) { return d.setCompensationOptions({0}, CompRsCp, {4}, true); },
            ErrorValueOutOfRange, {}, true},
        // ---- the device-wide clamping switch: the last channel decides
        {at("voltage clamp on channel 0, then current clamp on channel 1: 10b"), model, nullptr,
            [](MessageDispatcher& d) {
                // All channels share one two-bit field, so each entry overwrites the one before it
                // in list order. Voltage clamp writes 1, then current clamp writes 2, and 2
                // remains.
                return d.setChannelsClampingModality({0, 1}, {VoltageClamp, CurrentClamp}, true);
            },
            Success, {{0, 11, 2, 2}}},
        {at("current clamp on channel 1, then voltage clamp on channel 0: 01b"), model, nullptr,
            [](MessageDispatcher& d) {
                // The same two settings as in the row above, with the list reversed: 2 is written
                // first and 1 remains. Together the rows show that the position in the list
                // decides, not the channel number.
                return d.setChannelsClampingModality({1, 0}, {CurrentClamp, VoltageClamp}, true);
            },
            Success, {{0, 11, 2, 1}}},
        // ---- the readout-select bits
        {at("the current-clamp voltage reader clears every readout-select bit"), model, nullptr,
            [](MessageDispatcher& d) { return d.turnCcVoltageReaderOn(true, true); }, Success, {},
            false, readoutSelectIs(w, 0)},
        {at("the voltage-clamp current reader sets them all again"), model,
            [](MessageDispatcher& d) { d.turnCcVoltageReaderOn(true, true); },
            [](MessageDispatcher& d) { return d.turnVcCurrentReaderOn(true, true); }, Success, {},
            false, readoutSelectIs(w, 1), 1},
        // ---- ranges and rates
        {at("current ranges 1 and 2 are both 40 nA, written as 2"), model, nullptr,
            [](MessageDispatcher& d) { return d.setVcCurrentRange(2, true); }, Success,
            {{10, 0, 4, 2}}},
        {at("20 kHz selects the 12 kHz current filter"), model, nullptr,
            [](MessageDispatcher& d) { return d.setSamplingRate(2, true); }, Success,
            {{0, 3, 4, 2}, {11, 0, 4, 3}}},
        {at("in current clamp 80 kHz selects the 48 kHz voltage filter"), model,
            [](MessageDispatcher& d) { d.setClampingModalityByIndex(1, true, false); },
            [](MessageDispatcher& d) { return d.setSamplingRate(4, true); }, Success,
            {{0, 3, 4, 4}, {0, 9, 2, 1}, {0, 11, 2, 2}, {11, 12, 4, 5}}},
        {at("the second current-clamp range is index 1"), model, nullptr,
            [](MessageDispatcher& d) { return d.setCcCurrentRange(1, true); }, Success,
            {{10, 8, 4, 1}}},
        {at("a third current-clamp range is refused"), model, nullptr,
            [](MessageDispatcher& d) { return d.setCcCurrentRange(2, true); }, ErrorValueOutOfRange,
            {}, true},
        {at("no state array"), model, nullptr,
            [](MessageDispatcher& d) {
                // The arguments are plain ones, so the refusal comes from the missing feature and
                // not from a value out of range.
                return d.setStateArrayStructure(2, 0, Measurement_t(0.0, PrefixMicro, "s"));
            },
            ErrorFeatureNotImplemented, {}, true},
    };
}

std::vector<ModelCase> modelCases()
{
    // Rows are grouped by model, and each tests a rule at its edge: the last valid index next to
    // the first refused one, or a value next to its clamp. Word numbers are written out rather
    // than computed from the models, so a shifted register map fails here instead of moving the
    // expectation along with it.
    std::vector<ModelCase> cases = {
        // ---- the first-protocol Harvel: no stimulus half, a 4504-word image
        {"first protocol: no voltage stimulus half", firstProtocol, nullptr,
            [](MessageDispatcher& d) { return d.setVoltageStimHalf({0}, {mV(10.0)}, true); },
            ErrorFeatureNotImplemented, {}, true},
        {"first protocol: no current stimulus half", firstProtocol, nullptr,
            [](MessageDispatcher& d) { return d.setCurrentStimHalf({0}, {pA(10.0)}, true); },
            ErrorFeatureNotImplemented, {}, true},
        {"first protocol: the stimulus half is absent", firstProtocol, nullptr,
            [](MessageDispatcher& d) { return d.hasStimHalf(); }, ErrorFeatureNotImplemented, {},
            true},
        {"first protocol: channel 383's liquid junction in word 4503, the last", firstProtocol,
            nullptr,
            [](MessageDispatcher& d) {
                // Eight codes per millivolt: -10 mV is -80, or 0xFFB0. One word per channel puts
                // channel 0 at word 4120 and channel 383 at 4120 + 383 = 4503.
                return d.setLiquidJunctionVoltage({383}, {mV(-10.0)}, true);
            },
            Success, {{4503, 0, 16, 0xFFB0}}, false,
            [](ModelProbe& p, const Messages& sent) {
                // Pins the image size as well as the field, so the claim that this is the last
                // word rests on the image itself and not only on where the value landed.
                EXPECT_EQ(p.image().size(), 4504u);
                expectMessagesEndBy(sent, 4504);
            }},
        {"first protocol: channel 384 is beyond the channels", firstProtocol, nullptr,
            [](MessageDispatcher& d) {
                // One past the last channel. An unchecked write would land in word 4504, just
                // outside the image.
                return d.setLiquidJunctionVoltage({384}, {mV(-10.0)}, true);
            },
            ErrorValueOutOfRange, {}, true},
        {"first protocol: range 4 is beyond the table", firstProtocol, nullptr,
            [](MessageDispatcher& d) { return d.setVcCurrentRange(4, true); }, ErrorValueOutOfRange,
            {}, true},
        {"first protocol: an item asking for the stimulus half has no bit for it", firstProtocol,
            nullptr,
            [](MessageDispatcher& d) {
                // The last argument asks for the stimulus half. This model accepts the item and
                // ignores the request: the step still encodes 10 mV as 80 in word 208, and word
                // 223 must stay 0 in all 16 bits.
                return d.setVoltageProtocolStep(
                    0, 1, 1, false, mV(10.0), mV(0.0), ms(1.0), ms(0.0), true);
            },
            Success, {{208, 0, 16, 80}, {223, 0, 16, 0}}},

        // ---- the fw_v05 Harvel: protocols through the reset bit
        // Calibration ranges that reach beyond their 16-bit fields: the
        // field's end code is written, never the low bits of a code beyond
        // it, which stand for a value of the other sign.
        {"reference: a current offset at the range's top is the field's top", reference,
            [](MessageDispatcher& d) { d.setVcCurrentRange(0, true); },
            [](MessageDispatcher& d) {
                // Sixteen-bit two's complement ends at 32767. One count more, cut to 16 bits, is
                // 0x8000 and reads as -32768, so the coder has to stop at 0x7FFF. The setup
                // selects range 0 first because the expected code depends on the current range.
                return d.setCalibVcCurrentOffset({0}, {{10.0, PrefixNano, "A"}}, true);
            },
            Success, {{2752, 0, 16, 0x7FFF}}},
        {"reference: a shunt conductance of four times the field's reach is its top", reference,
            [](MessageDispatcher& d) { d.setVcCurrentRange(0, true); },
            [](MessageDispatcher& d) {
                // Far beyond the field rather than one step over it, so a coder that corrected
                // only the single code just past the end would still fail here.
                return d.setCalibShConductance({0}, {{0.0195, PrefixMicro, "S"}}, true);
            },
            Success, {{1216, 0, 16, 0x7FFF}}},
        {"reference: and its most negative one the field's bottom", reference,
            [](MessageDispatcher& d) { d.setVcCurrentRange(0, true); },
            [](MessageDispatcher& d) {
                // The negative end is one count longer than the positive one: 0x8000 is -32768,
                // while the top is +32767.
                return d.setCalibShConductance({0}, {{-0.0195, PrefixMicro, "S"}}, true);
            },
            Success, {{1216, 0, 16, 0x8000}}},
        {"fw_v05: stopping a protocol sets word 4 bit 14", fw05, nullptr,
            [](MessageDispatcher& d) { return d.stopProtocol(); }, Success, {{4, 14, 1, 1}}},
        {"fw_v05: starting a running protocol stops it, then releases the bit", fw05,
            [](MessageDispatcher& d) { d.startProtocol(); },
            [](MessageDispatcher& d) { return d.startProtocol(); }, Success, {{4, 0, 16, 0}}, false,
            [](ModelProbe&, const Messages& sent) {
                // The stop and the release have to arrive as separate messages. Sent as one, the
                // device would see only the final 0 in word 4 and never the stop bit. More
                // messages may lie between the two, so just the first and the last are examined.
                ASSERT_GE(sent.size(), 2u);
                const TakenMessage& stop = sent.front();
                // Messages carry part of the image starting at offsetWord. Word 4 is found by
                // subtracting that offset, and the subtraction would go negative if the message
                // began later.
                ASSERT_LE(stop.offsetWord, 4);
                // Only bit 14 is compared in the stop message; the other bits of word 4 are left
                // open.
                EXPECT_EQ((stop.words.at(4 - stop.offsetWord) >> 14) & 1, 1);
                const TakenMessage& release = sent.back();
                ASSERT_LE(release.offsetWord, 4);
                // Here the whole word must be 0, which matches the image row: the stop bit is
                // released and nothing else is left in word 4.
                EXPECT_EQ(release.words.at(4 - release.offsetWord), 0);
            }},

        // ---- the voltage-clamp Tormid
        {"Tormid: modality 1 is beyond its one modality", tormid, nullptr,
            [](MessageDispatcher& d) { return d.setClampingModalityByIndex(1, true, false); },
            ErrorValueOutOfRange, {}, true},
        {"Tormid: modality 0 is voltage clamp, with no field to write", tormid, nullptr,
            [](MessageDispatcher& d) { return d.setClampingModalityByIndex(0, true, false); },
            Success, {{0, 7, 2, 0}}},
        {"Tormid: no current-clamp current ranges", tormid, nullptr,
            [](MessageDispatcher& d) { return d.setCcCurrentRange(0, true); },
            ErrorFeatureNotImplemented, {}, true},
        {"Tormid: no holding current", tormid, nullptr,
            [](MessageDispatcher& d) { return d.setHoldingCurrentTuner({0}, {pA(10.0)}, true); },
            ErrorFeatureNotImplemented, {}, true},
        {"Tormid: no stimulus half", tormid, nullptr,
            [](MessageDispatcher& d) { return d.setVoltageStimHalf({0}, {mV(10.0)}, true); },
            ErrorFeatureNotImplemented, {}, true},
        {"Tormid: no current protocols", tormid, nullptr,
            [](MessageDispatcher& d) {
                return d.setCurrentProtocolStructure(1, 1, 1, pA(0.0), false);
            },
            ErrorFeatureNotImplemented, {}, true},
        {"Tormid: no current-clamp voltage readers", tormid, nullptr,
            [](MessageDispatcher& d) { return d.turnCcVoltageReaderOn(true, true); },
            ErrorFeatureNotImplemented, {}, true},
        {"Tormid: range 2 (400 nA) writes code 3", tormid, nullptr,
            [](MessageDispatcher& d) { return d.setVcCurrentRange(2, true); }, Success,
            {{10, 0, 4, 3}}},
        {"Tormid: range 1 (40 nA) writes code 1", tormid, nullptr,
            [](MessageDispatcher& d) { return d.setVcCurrentRange(1, true); }, Success,
            {{10, 0, 4, 1}}},
        {"Tormid: range 3 is beyond its three ranges", tormid, nullptr,
            [](MessageDispatcher& d) { return d.setVcCurrentRange(3, true); }, ErrorValueOutOfRange,
            {}, true},
        {"Tormid: 80 kHz selects the 100 kHz current filter", tormid, nullptr,
            [](MessageDispatcher& d) { return d.setSamplingRate(4, true); }, Success,
            {{0, 3, 4, 4}, {11, 0, 4, 6}}},
        {"Tormid: the held reader and switch words stay on", tormid, nullptr,
            [](MessageDispatcher& d) { return d.setVcCurrentRange(1, true); }, Success,
            {{108, 0, 16, 0xFFFF}, {131, 0, 16, 0xFFFF}, {156, 0, 16, 0xFFFF},
                {179, 0, 16, 0xFFFF}}},

        // ---- the ZQ3ab test board
        {"ZQ3ab: 200 kHz selects the 120 kHz current filter", zq3ab, nullptr,
            [](MessageDispatcher& d) { return d.setSamplingRate(5, true); }, Success,
            {{0, 3, 4, 5}, {11, 0, 4, 7}}},
        {"ZQ3ab: in current clamp 200 kHz selects the 120 kHz voltage filter", zq3ab,
            [](MessageDispatcher& d) { d.setClampingModalityByIndex(1, true, false); },
            [](MessageDispatcher& d) { return d.setSamplingRate(5, true); }, Success,
            {{0, 3, 4, 5}, {0, 7, 2, 1}, {11, 12, 4, 7}}},
        {"ZQ3ab: in current clamp 25 kHz selects the 25 kHz voltage filter", zq3ab,
            [](MessageDispatcher& d) { d.setClampingModalityByIndex(1, true, false); },
            [](MessageDispatcher& d) { return d.setSamplingRate(2, true); }, Success,
            {{11, 12, 4, 4}}},
        {"ZQ3ab: 6.29 pF is encoded in range 0, clamped to 6.25", zq3ab, nullptr,
            [](MessageDispatcher& d) { return d.setCompensationValues({1}, U_CpVc, {6.29}, true); },
            Success, {{321, 8, 8, (0u << 6) | 63u}}},
        {"ZQ3ab: 6.30 pF is encoded in range 1, raised to 6.34765625", zq3ab, nullptr,
            [](MessageDispatcher& d) { return d.setCompensationValues({1}, U_CpVc, {6.30}, true); },
            Success, {{321, 8, 8, (1u << 6) | 0u}}},
        {"ZQ3ab: item 14 is the last, ending at word 263", zq3ab,
            [](MessageDispatcher& d) { d.setVoltageProtocolStructure(1, 15, 1, mV(0.0), false); },
            [](MessageDispatcher& d) {
                // Item 14 is the last of fifteen and takes words 248 to 263. The start of the
                // ramp, 10 mV, is 80 in word 248, and its end, -10 mV, is 0xFFB0 four words later.
                // Bits 2-5 of the item's last word hold 1 for a ramp.
                return d.setVoltageProtocolRamp(14, 14, 1, false, mV(10.0), mV(0.0), mV(-10.0),
                    mV(0.0), ms(1.0), ms(0.0), false);
            },
            Success, {{248, 0, 16, 80}, {252, 0, 16, 0xFFB0}, {263, 2, 4, 1}}, false,
            [](ModelProbe& p, const Messages&) {
                // The window is half-open, so 264 means that word 263 is the last one waiting. An
                // item that ran one word too far would raise this to 265 and reach into the words
                // of the per-channel values that follow.
                EXPECT_EQ(p.pendingWindow().second, 264) << "the item's words end at 263";
            }},
        {"ZQ3ab: item 15 is beyond the items", zq3ab,
            [](MessageDispatcher& d) { d.setVoltageProtocolStructure(1, 15, 1, mV(0.0), false); },
            [](MessageDispatcher& d) {
                // With fifteen items the valid indices are 0 to 14. The setup leaves words
                // waiting, so this refused row can demand only an unchanged window, not an empty
                // one.
                return d.setVoltageProtocolStep(
                    15, 0, 1, false, mV(10.0), mV(0.0), ms(1.0), ms(0.0), false);
            },
            ErrorValueOutOfRange, {}, true},
        {"ZQ3ab: channel 8 is beyond its channels", zq3ab, nullptr,
            [](MessageDispatcher& d) { return d.setHoldingVoltageTuner({8}, {mV(10.0)}, true); },
            ErrorValueOutOfRange, {}, true},
        {"ZQ3ab: channel 7's holding voltage in word 271", zq3ab, nullptr,
            [](MessageDispatcher& d) { return d.setHoldingVoltageTuner({7}, {mV(10.0)}, true); },
            Success, {{271, 0, 16, 80}}},
        {"ZQ3ab: voltage filter 3 is beyond its three filters", zq3ab, nullptr,
            [](MessageDispatcher& d) { return d.setVcVoltageFilter(3, true); },
            ErrorValueOutOfRange, {}, true},
        {"ZQ3ab: bandwidth option 8 is beyond its eight", zq3ab, nullptr,
            [](MessageDispatcher& d) { return d.setCompensationOptions({0}, CompRsCp, {8}, true); },
            ErrorValueOutOfRange, {}, true},
        {"ZQ3ab: channel 7's bandwidth in word 341 bits 12-14", zq3ab, nullptr,
            [](MessageDispatcher& d) { return d.setCompensationOptions({7}, CompRsCp, {5}, true); },
            Success, {{341, 12, 3, 5}}},

        // ---- Pellin: gate voltages: offset binary with the zero code at -31744 mV
        {"Pellin: a gate of 0 mV is code 0x7C00", pellin, nullptr,
            [](MessageDispatcher& m) { return m.setGateVoltages({0}, {mV(0.0)}, true); }, Success,
            {{712, 0, 16, 0x7C00}}, false, nullptr, 1},
        {"Pellin: the gate range's ends are codes 7744 and 55744 on the first and last board",
            pellin, nullptr,
            [](MessageDispatcher& m) {
                // Both ends are set in one call, on the first and the last board, and go out in
                // one message. The second value is given in volts, so a model that ignored the
                // prefix would encode 24 + 31744 instead of 24000 + 31744 = 55744.
                return m.setGateVoltages(
                    {0, 23}, {mV(-24000.0), Measurement_t(24.0, PrefixNone, "V")}, true);
            },
            Success, {{712, 0, 16, 7744}, {735, 0, 16, 55744}}, false, nullptr, 1},
        {"Pellin: a gate of 35000 mV is clamped to 24000 mV instead of wrapping", pellin, nullptr,
            [](MessageDispatcher& m) { return m.setGateVoltages({5}, {mV(35000.0)}, true); },
            WarningValueClipped, {{717, 0, 16, 55744}}, false, nullptr, 1},
        {"Pellin: a gate of -40000 mV is clamped to -24000 mV", pellin, nullptr,
            [](MessageDispatcher& m) { return m.setGateVoltages({5}, {mV(-40000.0)}, true); },
            WarningValueClipped, {{717, 0, 16, 7744}}, false, nullptr, 1},
        {"Pellin: a board beyond the 24 is refused", pellin, nullptr,
            [](MessageDispatcher& m) { return m.setGateVoltages({24}, {mV(0.0)}, true); },
            ErrorValueOutOfRange, {}, true},
        // ---- Pellin: source voltages: offset binary from -2048 mV in 1/16 mV
        {"Pellin: a source of 0 mV is code 0x8000", pellin, nullptr,
            [](MessageDispatcher& m) { return m.setSourceVoltages({0}, {mV(0.0)}, true); }, Success,
            {{736, 0, 16, 0x8000}}, false, nullptr, 1},
        {"Pellin: the last board's source at the top of its range", pellin, nullptr,
            [](MessageDispatcher& m) { return m.setSourceVoltages({23}, {mV(2047.9375)}, true); },
            Success, {{759, 0, 16, 0xFFFF}}, false, nullptr, 1},
        {"Pellin: a source beyond its range is clipped", pellin, nullptr,
            [](MessageDispatcher& m) { return m.setSourceVoltages({23}, {mV(-3000.0)}, true); },
            WarningValueClipped, {{759, 0, 16, 0}}, false, nullptr, 1},
        // ---- Pellin: the current filter follows the rate
        {"Pellin: 50 kHz selects the 100 kHz filter", pellin, nullptr,
            [](MessageDispatcher& m) { return m.setSamplingRate(3, true); }, Success,
            {{0, 3, 4, 3}, {11, 0, 4, 0}}, false, nullptr, 1},
        {"Pellin: 25 kHz keeps the 20 kHz filter", pellin, nullptr,
            [](MessageDispatcher& m) { return m.setSamplingRate(2, true); }, Success,
            {{0, 3, 4, 2}, {11, 0, 4, 1}}, false, nullptr, 1},
        {"Pellin: 200 kHz is rate code 5", pellin, nullptr,
            [](MessageDispatcher& m) { return m.setSamplingRate(5, true); }, Success,
            {{0, 3, 4, 5}, {11, 0, 4, 0}}, false, nullptr, 1},
        {"Pellin: a seventh rate is refused", pellin, nullptr,
            [](MessageDispatcher& m) { return m.setSamplingRate(6, true); }, ErrorValueOutOfRange,
            {}, true},
        {"Pellin 7.5 kHz: 30 kHz keeps the 20 kHz filter", pellin7p5, nullptr,
            [](MessageDispatcher& m) { return m.setSamplingRate(2, true); }, Success,
            {{0, 3, 4, 2}, {11, 0, 4, 1}}, false, nullptr, 1},
        {"Pellin 7.5 kHz: 60 kHz selects the 100 kHz filter", pellin7p5, nullptr,
            [](MessageDispatcher& m) { return m.setSamplingRate(3, true); }, Success,
            {{0, 3, 4, 3}, {11, 0, 4, 0}}, false, nullptr, 1},
        {"Pellin 7.5 kHz: a sixth rate is refused", pellin7p5, nullptr,
            [](MessageDispatcher& m) { return m.setSamplingRate(5, true); }, ErrorValueOutOfRange,
            {}, true},
        // ---- Pellin: ranges and per-channel values
        {"Pellin: the 4000 nA range is code 0", pellin, nullptr,
            [](MessageDispatcher& m) { return m.setVcCurrentRange(0, true); }, Success,
            {{10, 0, 4, 0}}, false, nullptr, 1},
        {"Pellin: a third current range is refused", pellin, nullptr,
            [](MessageDispatcher& m) { return m.setVcCurrentRange(2, true); }, ErrorValueOutOfRange,
            {}, true},
        {"Pellin: channel 383's holding voltage in word 711", pellin, nullptr,
            [](MessageDispatcher& m) { return m.setHoldingVoltageTuner({383}, {mV(-60.0)}, true); },
            Success, {{711, 0, 16, static_cast<uint16_t>(-60)}}, false, nullptr, 1},
        {"Pellin: channel 383's liquid-junction voltage in word 3063, the image's last", pellin,
            nullptr,
            [](MessageDispatcher& m) {
                // This model uses one code per millivolt, so 25 mV is simply 25; the
                // first-protocol Harvel would count 200 for the same voltage.
                return m.setLiquidJunctionVoltage({383}, {mV(25.0)}, true);
            },
            Success, {{3063, 0, 16, 25}}, false, nullptr, 1},
        {"Pellin: a channel beyond the 384 is refused", pellin, nullptr,
            [](MessageDispatcher& m) { return m.setHoldingVoltageTuner({384}, {mV(10.0)}, true); },
            ErrorValueOutOfRange, {}, true},
        // ---- Pellin: what the models lack
        {"Pellin: no current clamp", pellin, nullptr,
            [](MessageDispatcher& m) { return m.setClampingModalityByIndex(1, true, false); },
            ErrorValueOutOfRange, {}, true},
        {"Pellin: no current-clamp ranges", pellin, nullptr,
            [](MessageDispatcher& m) { return m.setCcCurrentRange(0, true); },
            ErrorFeatureNotImplemented, {}, true},
        {"Pellin: no current-clamp filters", pellin, nullptr,
            [](MessageDispatcher& m) { return m.setCcCurrentFilter(0, true); },
            ErrorFeatureNotImplemented, {}, true},
        {"Pellin: no voltage filter", pellin, nullptr,
            [](MessageDispatcher& m) { return m.setVcVoltageFilter(0, true); },
            ErrorFeatureNotImplemented, {}, true},
        {"Pellin: no stimulus half", pellin, nullptr,
            [](MessageDispatcher& m) { return m.setVoltageStimHalf({0}, {mV(10.0)}, true); },
            ErrorFeatureNotImplemented, {}, true},
        {"Pellin: no stimulus half feature", pellin, nullptr,
            [](MessageDispatcher& m) { return m.hasStimHalf(); }, ErrorFeatureNotImplemented, {},
            true},
        {"Pellin: no current protocols", pellin, nullptr,
            [](MessageDispatcher& m) {
                return m.setCurrentProtocolStructure(
                    1, 1, 1, Measurement_t(0.0, PrefixNano, "A"), false);
            },
            ErrorFeatureNotImplemented, {}, true},
        {"Pellin 7.5 kHz: no calibration resistors", pellin7p5, nullptr,
            [](MessageDispatcher& m) { return m.turnCalibrationResistorsOnOff({0}, {true}, true); },
            ErrorFeatureNotImplemented, {}, true},
        {"Pellin: no zap", pellin, nullptr,
            [](MessageDispatcher& m) { return m.zap({0}, Measurement_t(1.0, PrefixNone, "s")); },
            ErrorFeatureNotImplemented, {}, true},
        // ---- Quarro: its own liquid-junction range: 100 mV over 1024 codes
        {"Quarro: a liquid junction of 60 mV is clamped to 50 mV, code 0x0200", quarro, nullptr,
            [](MessageDispatcher& m) { return m.setLiquidJunctionVoltage({0}, {mV(60.0)}, true); },
            WarningValueClipped, {{700, 0, 16, 0x0200}}, false, nullptr, 1},
        {"Quarro: a liquid junction of -60 mV on channel 191 is code 0xFE00 in word 891", quarro,
            nullptr,
            [](MessageDispatcher& m) {
                // Clamped to -50 mV, which is -512 or 0xFE00. The block starts at word 700, so
                // channel 191 is word 891.
                return m.setLiquidJunctionVoltage({191}, {mV(-60.0)}, true);
            },
            WarningValueClipped, {{891, 0, 16, 0xFE00}}, false, nullptr, 1},
        {"Quarro: a channel beyond the 192 is refused", quarro, nullptr,
            [](MessageDispatcher& m) { return m.setLiquidJunctionVoltage({192}, {mV(1.0)}, true); },
            ErrorValueOutOfRange, {}, true},
        {"Quarro: the voltage range leaves the liquid-junction range alone: nothing is queued "
         "unasked",
            quarro, nullptr,
            [](MessageDispatcher& m) {
                // Selects the range directly on the model, which is not a device command. Index 5
                // is chosen to differ from the voltage range index 0 used next, so that a voltage
                // range dragging the liquid-junction range along would be seen.
                probeOf<OpenQuarro>(m).liquidJunctionRanges.select(5);
                return m.setVcVoltageRange(0, false);
            },
            Success, {{10, 4, 4, 0}}, false,
            [](ModelProbe& p, const Messages&) {
                // Still 5 after the voltage range was set to 0, which shows that the two
                // selections are independent. The row also expects zero messages, as the command
                // was called with false and must leave sending to a later call.
                EXPECT_EQ(probeOf<OpenQuarro>(p.device()).selectedLiquidJunctionRangeIdx(), 5u);
            },
            0},
        // ---- Quarro: rates and filters
        {"Quarro: 19.53125 kHz keeps the 16 kHz filter and a 51.2 us period", quarro, nullptr,
            [](MessageDispatcher& m) { return m.setSamplingRate(3, true); }, Success,
            {{0, 3, 4, 3}, {11, 0, 4, 0}}, false,
            [](ModelProbe& p, const Messages&) {
                // The period is the inverse of the rate: 1 / 19531.25 Hz = 51.2 microseconds.
                const Measurement_t& step = probeOf<OpenQuarro>(p.device()).integrationStep;
                EXPECT_EQ(step.value, 51.2);
                // Value and prefix are compared separately, so the form counts and not just the
                // quantity: 0.0512 ms is the same time but would fail.
                EXPECT_EQ(step.prefix, PrefixMicro);
                EXPECT_EQ(step.unit, "s");
            },
            1},
        {"Quarro: 50 kHz selects the 100 kHz filter", quarro, nullptr,
            [](MessageDispatcher& m) { return m.setSamplingRate(4, true); }, Success,
            {{0, 3, 4, 4}, {11, 0, 4, 1}}, false, nullptr, 1},
        {"Quarro: an eighth rate is refused", quarro, nullptr,
            [](MessageDispatcher& m) { return m.setSamplingRate(7, true); }, ErrorValueOutOfRange,
            {}, true},
        {"Quarro: the 10 kHz stimulus filter is code 1", quarro, nullptr,
            [](MessageDispatcher& m) { return m.setVcVoltageFilter(1, true); }, Success,
            {{11, 4, 4, 1}}, false, nullptr, 1},
        {"Quarro: a third stimulus filter is refused", quarro, nullptr,
            [](MessageDispatcher& m) { return m.setVcVoltageFilter(2, true); },
            ErrorValueOutOfRange, {}, true},
        {"Quarro: the 200 nA range is code 3", quarro, nullptr,
            [](MessageDispatcher& m) { return m.setVcCurrentRange(3, true); }, Success,
            {{10, 0, 4, 3}}, false, nullptr, 1},
        {"Quarro: a fifth current range is refused", quarro, nullptr,
            [](MessageDispatcher& m) { return m.setVcCurrentRange(4, true); }, ErrorValueOutOfRange,
            {}, true},
        // ---- Quarro: per-channel blocks at their ends
        {"Quarro: channel 191's holding voltage in word 699", quarro, nullptr,
            [](MessageDispatcher& m) { return m.setHoldingVoltageTuner({191}, {mV(-1.0)}, true); },
            Success, {{699, 0, 16, static_cast<uint16_t>(-8)}}, false, nullptr, 1},
        {"Quarro: channel 191's stimulus switch in word 35 bit 15", quarro, nullptr,
            [](MessageDispatcher& m) { return m.turnStimulusOnOff({191}, {false}, true); }, Success,
            {{35, 15, 1, 0}, {35, 14, 1, 1}}, false, nullptr, 1},
        // ---- Quarro: what the model lacks
        {"Quarro: zap switches without a duration field", quarro, nullptr,
            [](MessageDispatcher& m) { return m.zap({0}, Measurement_t(1.0, PrefixNone, "s")); },
            ErrorFeatureNotImplemented, {}, true,
            [](ModelProbe& p, const Messages&) {
                RangedMeasurement_t range;
                // The refused zap does not make the feature query fail: the range is still
                // reported. ASSERT is used because range says nothing unless the query succeeded.
                ASSERT_EQ(p.device().getZapFeatures(range), Success);
                EXPECT_EQ(range.max, 6553.5);
            }},
        {"Quarro: no current clamp", quarro, nullptr,
            [](MessageDispatcher& m) { return m.setClampingModalityByIndex(1, true, false); },
            ErrorValueOutOfRange, {}, true},
        {"Quarro: no channel switches", quarro, nullptr,
            [](MessageDispatcher& m) { return m.turnChannelsOnOff({0}, {false}, true); },
            ErrorFeatureNotImplemented, {}, true},
        {"Quarro: no stimulus half", quarro, nullptr,
            [](MessageDispatcher& m) { return m.hasStimHalf(); }, ErrorFeatureNotImplemented, {},
            true},
        {"Quarro: no gate voltages", quarro, nullptr,
            [](MessageDispatcher& m) { return m.setGateVoltages({0}, {mV(0.0)}, true); },
            ErrorFeatureNotImplemented, {}, true},
        {"Quarro: no compensations", quarro, nullptr,
            [](MessageDispatcher& m) { return m.enableCompensation({0}, CompCfast, {true}, true); },
            ErrorFeatureNotImplemented, {}, true},

        // ---- the four-channel 10 MHz Korvil: an inverted voltage path,
        // holding voltages counted down from 40000
        {"Korvil: +100 mV holding is code 40000 - 1600", korvil, nullptr,
            [](MessageDispatcher& d) { return d.setHoldingVoltageTuner({0}, {mV(100.0)}, true); },
            Success, {{258, 0, 16, 38400}}, false, nullptr, 1},
        {"Korvil: -100 mV holding on channel 3 is code 41600", korvil, nullptr,
            [](MessageDispatcher& d) { return d.setHoldingVoltageTuner({3}, {mV(-100.0)}, true); },
            Success, {{261, 0, 16, 41600}}, false, nullptr, 1},
        {"Korvil: 0 mV holding is code 40000", korvil, nullptr,
            [](MessageDispatcher& d) { return d.setHoldingVoltageTuner({1}, {mV(0.0)}, true); },
            Success, {{259, 0, 16, 40000}}},
        // The holding coder's lower limit lies beyond its field: -2000 mV
        // counts 72000, whose low 16 bits would hold +2096 mV. The field's
        // top code (-1595.9375 mV) is written instead.
        {"Korvil: -2000 mV holding is held at the field's top code", korvil, nullptr,
            [](MessageDispatcher& d) { return d.setHoldingVoltageTuner({0}, {mV(-2000.0)}, true); },
            WarningValueClipped, {{258, 0, 16, 0xFFFF}}},
        {"Korvil: a protocol step of +500 mV writes the code of -8000", korvil,
            [](MessageDispatcher& d) { d.setVoltageProtocolStructure(1, 1, 1, mV(0.0), false); },
            [](MessageDispatcher& d) {
                // Protocol voltages are signed codes without the offset of 40000, but the path is
                // still inverted: 500 mV times 16 is 8000, written as -8000 or 0xE0C0. The
                // structure is set up beforehand so that item 0 exists. Bits 2-5 of word 29 hold 0
                // for a step, where a ramp writes 1.
                return d.setVoltageProtocolStep(
                    0, 0, 1, false, mV(500.0), mV(0.0), ms(1.0), ms(0.0), false);
            },
            Success, {{18, 0, 16, 0xE0C0}, {29, 2, 4, 0}}},
        {"Korvil: a liquid junction of +10 mV on channel 1 is the code of -160", korvil, nullptr,
            [](MessageDispatcher& d) { return d.setLiquidJunctionVoltage({1}, {mV(10.0)}, true); },
            Success, {{7, 0, 16, 0xFF60}}},
        {"Korvil: channel 2's stimulus sets word 13 bit 2", korvil,
            [](MessageDispatcher& d) { d.turnStimulusOnOff({2}, {false}, true); },
            [](MessageDispatcher& d) { return d.turnStimulusOnOff({2}, {true}, true); }, Success,
            {{13, 2, 1, 1}}},
        {"Korvil: channel 2's offset compensation clears the same bit", korvil,
            [](MessageDispatcher& d) { d.turnStimulusOnOff({2}, {true}, true); },
            [](MessageDispatcher& d) { return d.turnOffsetRecalibrationOnOff({2}, {true}, true); },
            Success, {{13, 2, 1, 0}}},
        {"Korvil: voltage range 1 is code 0 and re-encodes the holding voltage", korvil,
            [](MessageDispatcher& d) { d.setHoldingVoltageTuner({0}, {mV(100.0)}, true); },
            [](MessageDispatcher& d) { return d.setVcVoltageRange(1, true); }, Success,
            {{13, 4, 4, 0}, {258, 0, 16, 40000 - 78}}},
        {"Korvil: voltage filter 1 is pattern 0x55", korvil, nullptr,
            [](MessageDispatcher& d) { return d.setVcVoltageFilter(1, true); }, Success,
            {{11, 0, 8, 0x55}}},
        {"Korvil: a fourth voltage filter is refused", korvil, nullptr,
            [](MessageDispatcher& d) { return d.setVcVoltageFilter(3, true); },
            ErrorValueOutOfRange, {}, true},
        {"Korvil: channel 4 is beyond its channels", korvil, nullptr,
            [](MessageDispatcher& d) { return d.setHoldingVoltageTuner({4}, {mV(10.0)}, true); },
            ErrorValueOutOfRange, {}, true},
        {"Korvil: no current clamp", korvil, nullptr,
            [](MessageDispatcher& d) { return d.setClampingModalityByIndex(1, true, false); },
            ErrorValueOutOfRange, {}, true},
        {"Korvil: custom option 0 is beyond its empty list", korvil, nullptr,
            [](MessageDispatcher& d) { return d.setCustomOption(0, 0, true); },
            ErrorValueOutOfRange, {}, true},
        {"Korvil: no current ranges to choose", korvil, nullptr,
            [](MessageDispatcher& d) { return d.setVcCurrentRange(0, true); },
            ErrorFeatureNotImplemented, {}, true},
        {"Korvil PCB V03 V04: a third voltage filter is refused", korvilV04, nullptr,
            [](MessageDispatcher& d) { return d.setVcVoltageFilter(2, true); },
            ErrorValueOutOfRange, {}, true},
        {"Korvil PCB V03 V04: voltage filter 1 is pattern 0x55", korvilV04, nullptr,
            [](MessageDispatcher& d) { return d.setVcVoltageFilter(1, true); }, Success,
            {{11, 0, 8, 0x55}}},
        {"Korvil SB: voltage filter 2 (0.16 kHz) is pattern 0xFF", korvilSb, nullptr,
            [](MessageDispatcher& d) { return d.setVcVoltageFilter(2, true); }, Success,
            {{11, 0, 8, 0xFF}}},
        {"Korvil SB: voltage filter 1 is pattern 0xAA", korvilSb, nullptr,
            [](MessageDispatcher& d) { return d.setVcVoltageFilter(1, true); }, Success,
            {{11, 0, 8, 0xAA}}},
        {"Korvil QuadAnalog: no states to set", korvilQuad, nullptr,
            [](MessageDispatcher& d) {
                const Measurement_t zero(0.0, PrefixPico, "A");
                // State 0 is an ordinary index, so the refusal here comes from the missing
                // feature; the V01 V03 model, which has states, answers ErrorValueOutOfRange for
                // an index too high.
                return d.setStateArrayState(
                    0, mV(0.0), false, ms(1.0), 0, zero, zero, 0, false, false);
            },
            ErrorFeatureNotImplemented, {}, true},
        {"Korvil QuadAnalog: no state array structure", korvilQuad, nullptr,
            [](MessageDispatcher& d) {
                return d.setStateArrayStructure(2, 0, Measurement_t(0.0, PrefixMicro, "s"));
            },
            ErrorFeatureNotImplemented, {}, true},
        {"Korvil QuadAnalog: interposer group 0 is in the start image", korvilQuad, nullptr,
            [](MessageDispatcher& d) { return d.setCustomOption(0, 0, true); }, Success,
            {{0, 7, 2, 3}}},
        {"Korvil QuadAnalog: interposer group 3 clears word 0 bits 7-8", korvilQuad, nullptr,
            [](MessageDispatcher& d) { return d.setCustomOption(0, 3, true); }, Success,
            {{0, 7, 2, 0}, {0, 3, 4, 0}}},
        {"Korvil QuadAnalog: interposer group 1 writes 2", korvilQuad, nullptr,
            [](MessageDispatcher& d) { return d.setCustomOption(0, 1, true); }, Success,
            {{0, 7, 2, 2}}},
        {"Korvil QuadAnalog: a fifth interposer group is refused", korvilQuad, nullptr,
            [](MessageDispatcher& d) { return d.setCustomOption(0, 4, true); },
            ErrorValueOutOfRange, {}, true},
        {"Korvil QuadAnalog: a second custom option is refused", korvilQuad, nullptr,
            [](MessageDispatcher& d) { return d.setCustomOption(1, 0, true); },
            ErrorValueOutOfRange, {}, true},

        // ---- the dual-channel 10 MHz Dunsel: a voltage path that is not
        // inverted, holding voltages counted up from 40000
        {"Dunsel: +100 mV holding is code 40000 + 1600", dunsel, nullptr,
            [](MessageDispatcher& d) { return d.setHoldingVoltageTuner({1}, {mV(100.0)}, true); },
            Success, {{259, 0, 16, 41600}}, false, nullptr, 1},
        {"Dunsel: -1000 mV holding is code 24000", dunsel, nullptr,
            [](MessageDispatcher& d) { return d.setHoldingVoltageTuner({0}, {mV(-1000.0)}, true); },
            Success, {{258, 0, 16, 24000}}},
        {"Dunsel: a protocol step of +500 mV writes 8000", dunsel,
            [](MessageDispatcher& d) { d.setVoltageProtocolStructure(1, 1, 1, mV(0.0), false); },
            [](MessageDispatcher& d) {
                // The same step as in the Korvil row, with the sign kept: 500 times 16 is +8000,
                // or 0x1F40. A sign rule applied to the wrong model makes one of the two rows
                // fail.
                return d.setVoltageProtocolStep(
                    0, 0, 1, false, mV(500.0), mV(0.0), ms(1.0), ms(0.0), false);
            },
            Success, {{18, 0, 16, 0x1F40}}},
        {"Dunsel: a liquid junction of +10 mV is code 160", dunsel, nullptr,
            [](MessageDispatcher& d) { return d.setLiquidJunctionVoltage({1}, {mV(10.0)}, true); },
            Success, {{7, 0, 16, 160}}},
        {"Dunsel: filter 2 writes 0xA into word 11 bits 0-3", dunsel, nullptr,
            [](MessageDispatcher& d) { return d.setVcVoltageFilter(2, true); }, Success,
            {{11, 0, 4, 0xA}}},
        {"Dunsel: a fourth filter is refused", dunsel, nullptr,
            [](MessageDispatcher& d) { return d.setVcVoltageFilter(3, true); },
            ErrorValueOutOfRange, {}, true},
        {"Dunsel: one voltage range, no range field", dunsel, nullptr,
            [](MessageDispatcher& d) { return d.setVcVoltageRange(1, true); },
            ErrorFeatureNotImplemented, {}, true},
        {"Dunsel: channel 2 is beyond its channels", dunsel, nullptr,
            [](MessageDispatcher& d) { return d.setHoldingVoltageTuner({2}, {mV(1.0)}, true); },
            ErrorValueOutOfRange, {}, true},
        {"Dunsel: no state array", dunsel, nullptr,
            [](MessageDispatcher& d) {
                return d.setStateArrayStructure(2, 0, Measurement_t(0.0, PrefixMicro, "s"));
            },
            ErrorFeatureNotImplemented, {}, true},
        {"Dunsel PCB V02: no voltage filters", dunselV2, nullptr,
            [](MessageDispatcher& d) { return d.setVcVoltageFilter(0, true); },
            ErrorFeatureNotImplemented, {}, true},
        {"Dunsel PCB V02: no voltage filters beyond either", dunselV2, nullptr,
            [](MessageDispatcher& d) { return d.setVcVoltageFilter(2, true); },
            ErrorFeatureNotImplemented, {}, true},

        // ---- what the 10 MHz lines refuse and how they reset
        {"Korvil: state 20 is beyond its twenty states", korvil, nullptr,
            [](MessageDispatcher& d) {
                const Measurement_t zero(0.0, PrefixPico, "A");
                // Twenty states are numbered 0 to 19, so 20 is the first index past the end.
                return d.setStateArrayState(
                    20, mV(0.0), false, ms(1.0), 0, zero, zero, 0, false, false);
            },
            ErrorValueOutOfRange, {}, true},
        {"Korvil: no custom doubles", korvil, nullptr,
            [](MessageDispatcher& d) { return d.setCustomDouble(0, 1.0, true); },
            ErrorValueOutOfRange, {}, true},
        {"Korvil: the reset leaves the resets clear and the post-reset enable set", korvil, nullptr,
            [](MessageDispatcher& d) {
                // The reset sequence is not part of the device interface, so it is called on the
                // concrete model. The row counts six messages because the image shows only the
                // final state: bits 0-1 of word 0 released and bit 1 of word 1 set. A dropped
                // intermediate step would leave those fields right and the count wrong.
                return probeOf<OpenFpgaModel<TavuKorvil_PCBV01_V03>>(d).runResetSequence();
            },
            Success, {{0, 0, 2, 0}, {1, 0, 16, 0b10}}, false, nullptr, 6},
        {"Dunsel: the reset leaves the resets clear and the post-reset enable set", dunsel, nullptr,
            [](MessageDispatcher& d) {
                // Expects the same end state and the same six messages as the Korvil row, so a
                // change to the sequence of one model alone breaks just one of them.
                return probeOf<OpenFpgaModel<TavuDunsel_PCBV01_V02>>(d).runResetSequence();
            },
            Success, {{0, 0, 2, 0}, {1, 0, 16, 0b10}}, false, nullptr, 6},
    };
    // The boards on the ZQ3c chip: the 384-channel model and the benches.
    for (auto more : {zq3cCases<TavuHarvel_ZQ3c_prot_v06_fw_v01>(
                          "ZQ3c", {1312, 3448, 3640, 3904, 4384, 132, 24}),
             zq3cCases<TavuTestBoardZq3c>("ZQ3c bench", {284, 329, 333, 339, 350, 17, 1}),
             zq3cCases<TavuTestBoardZq3d>("ZQ3d bench", {284, 329, 333, 339, 350, 17, 1})}) {
        // The rows are appended after the fixed table; the order has no effect on the results,
        // since each row builds its own model. The two benches pass identical word numbers and
        // differ only in the model type.
        cases.insert(cases.end(), more.begin(), more.end());
    }
    const auto bench = build<TavuTestBoardZq3c>();
    // Rows that do not hold for all ZQ3c boards and so cannot live in zq3cCases. Rate index 5 is
    // the plainest example: the bench accepts it as 160 kHz and refuses index 6, while the
    // 384-channel model already refuses index 5.
    const ModelCase benchOnly[] = {
        {"ZQ3c bench: 160 kHz selects the 100 kHz current filter", bench, nullptr,
            [](MessageDispatcher& d) { return d.setSamplingRate(5, true); }, Success,
            {{0, 3, 4, 5}, {11, 0, 4, 6}}},
        {"ZQ3c bench: in current clamp 160 kHz selects the 100 kHz voltage filter", bench,
            [](MessageDispatcher& d) { d.setClampingModalityByIndex(1, true, false); },
            [](MessageDispatcher& d) { return d.setSamplingRate(5, true); }, Success,
            {{11, 12, 4, 6}}},
        {"ZQ3c bench: a seventh rate is refused", bench, nullptr,
            [](MessageDispatcher& d) { return d.setSamplingRate(6, true); }, ErrorValueOutOfRange,
            {}, true},
        {"ZQ3c bench: channel 7's bandwidth in word 351 bits 12-14", bench, nullptr,
            [](MessageDispatcher& d) { return d.setCompensationOptions({7}, CompRsCp, {2}, true); },
            Success, {{351, 12, 3, 3}}},
        {"ZQ3c bench: stopping a protocol sets word 4 bit 14", bench, nullptr,
            [](MessageDispatcher& d) { return d.stopProtocol(); }, Success, {{4, 14, 1, 1}}},
        {"ZQ3c: a sixth rate is refused", build<TavuHarvel_ZQ3c_prot_v06_fw_v01>(), nullptr,
            [](MessageDispatcher& d) { return d.setSamplingRate(5, true); }, ErrorValueOutOfRange,
            {}, true},
        {"ZQ3c: channel 383's liquid junction in word 5271, the last",
            build<TavuHarvel_ZQ3c_prot_v06_fw_v01>(), nullptr,
            [](MessageDispatcher& d) {
                // The same edge as on the first-protocol Harvel with another map: -10 mV is again
                // 0xFFB0, and channel 383 lies 383 words after word 4888. The check then makes
                // sure that no message runs past word 5271.
                return d.setLiquidJunctionVoltage({383}, {mV(-10.0)}, true);
            },
            Success, {{5271, 0, 16, 0xFFB0}}, false,
            [](ModelProbe&, const Messages& sent) { expectMessagesEndBy(sent, 5272); }},
    };
    // Copies the rows, since the array is const and goes away when this function returns.
    cases.insert(cases.end(), std::begin(benchOnly), std::end(benchOnly));
    return cases;
}

// Walks each row through the same steps: build, configure, prepare, record, run, compare. One test
// covers the whole table, and the EXPECT checks let later rows run after a failure, so a single
// run shows all failing rows.
TEST(FpgaModelCommandCasesTest, CommandsOfEachModel)
{
    // Declared outside the loop, so one manual clock serves all models and outlives each of them.
    // Timing inside a command then depends on this clock rather than on real time.
    ScopedManualClock clock;
    for (const ModelCase& c : modelCases()) {
        // Adds the row's name to each failure reported inside this iteration. Without it the
        // messages would name a word and bit but not the model or the command.
        SCOPED_TRACE(c.name);
        std::unique_ptr<ModelProbe> p = c.model();
        // Has to come before setup and command: the rows count on buffers, channel data and the
        // default configuration being in place, and the expected values of untouched fields are
        // those the configuration leaves.
        p->configure(clock.clock());
        MessageDispatcher& d = p->device();
        if (c.setup) {
            c.setup(d);
        }
        // Throws away what configuration and setup have queued. Left in place, those messages
        // would be counted as the command's own and would make each refused row fail.
        p->takeMessages();
        // A copy, not a reference, taken after setup, so that a refused command is measured
        // against the state it actually met.
        const std::vector<uint16_t> image = p->image();
        const std::pair<uint16_t, uint16_t> pending = p->pendingWindow();

        // Starts with a code that no row expects, so a command that was never run cannot pass by
        // accident.
        ErrorCodes_t result = ErrorUnknown;
        // The command runs inside the clock's driver, whereas setup was called directly. A row
        // whose timing under the manual clock matters belongs in command, not in setup.
        clock->runDriven([&] { result = c.command(d); });
        EXPECT_EQ(result, c.result);
        // Taken once and kept, since taking empties the queue and both the count and the row's own
        // check need the same list.
        const Messages sent = p->takeMessages();
        // Refused rows are skipped because they have a stricter check below: an empty list,
        // whatever messages says. A negative count means that the row leaves the number open.
        if (c.messages >= 0 && !c.refused) {
            EXPECT_EQ(sent.size(), static_cast<std::size_t>(c.messages));
        }
        for (const FieldIs& f : c.fields) {
            EXPECT_EQ(p->field(f.word, f.bit, f.bits), f.value)
                << "word " << f.word << " bit " << f.bit;
        }
        // A refusal must come before anything is encoded. Half a write would go unnoticed now and
        // be sent along with the next accepted command, so the image and the window are compared
        // as well as the queue.
        if (c.refused) {
            EXPECT_EQ(p->image(), image);
            EXPECT_EQ(p->pendingWindow(), pending) << "nothing more waits to be sent";
            // Without a setup the configured model has sent everything, so the window must be
            // empty, which shows as a start at or past its end. A setup may rightly leave words
            // waiting, as the protocol structure on the ZQ3ab board does, so those rows skip this.
            if (!c.setup) {
                EXPECT_GE(pending.first, pending.second) << "nothing waits";
            }
            EXPECT_TRUE(sent.empty());
        }
        // Runs after the common checks, while the model is still alive. A failed ASSERT inside it
        // leaves only the row's lambda, so the release below is still reached.
        if (c.check) {
            c.check(*p, sent);
        }
        // Done for each row before the probe is destroyed at the end of the iteration, and while
        // the shared clock given to configure still exists.
        p->release();
    }
}

} // namespace
