// The family's compensation operations, reader and stimulus switches and
// reset sequence on the 384-channel reference model: a table of command
// cases (answer, the register fields left behind, the messages queued, and
// for a refused command an image and a compensation state left as they
// were), the membrane range that the pipette injection adds, and the timed
// reset pulses on the manual clock.

#include "devicelib/core/ChannelModel.h"
#include "devicelib/core/Clock.h"
#include "devicelib/fpga/models/OpenFpgaModel.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v04.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using OpenHarvel = tavu_test::OpenHarvelModel<TavuHarvel_prot_v04_fw_v04>;
using namespace std::chrono_literals;

// The model with its buffers, channel data and default configuration (in
// voltage clamp), no threads: commands encode into the image and queue.
std::unique_ptr<OpenHarvel> configuredModel(ManualClock& clock)
{
    auto m = std::make_unique<OpenHarvel>();
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with a
    // return type cannot do.
    EXPECT_EQ(m->allocateBuffers(), Success);
    m->createChannelData();
    // The default configuration sleeps on the clock, so it has to run while the clock is driven or
    // it would wait for time that never passes.
    clock.runDriven([&] { m->applyDefaultConfiguration(); });
    // The configuration's own messages are dropped, so a test counts just what it sends itself.
    m->takeMessages();
    return m;
}

// The value expected in a field of the given width that starts at the given bit of a word: {4095,
// 12, 3, 7} is bits 12 to 14 of word 4095 holding 7.
struct FieldIs {
    uint16_t word;
    uint16_t bit;
    uint16_t bits;
    uint32_t value;
};

// The compensation state a refused command must leave alone.
struct CompensationState {
    // Indexed by channel, then by user parameter; the flags below go the other way, by
    // compensation type and then channel.
    std::vector<std::vector<double>> values;
    std::vector<std::vector<bool>> flags;
    std::vector<uint16_t> bandwidths;
    bool operator==(const CompensationState& o) const
    {
        // Doubles are compared exactly on purpose: a refused command must not even rewrite a value
        // with a rounded one.
        return values == o.values && flags == o.flags && bandwidths == o.bandwidths;
    }
};

// Copies the state out of the model, so that a later command cannot change the snapshot it is
// compared with.
CompensationState stateOf(const OpenHarvel& m)
{
    CompensationState s;
    s.values = m.compValueMatrix;
    s.flags.assign(m.compensationsEnableFlags.begin(), m.compensationsEnableFlags.end());
    s.bandwidths = m.selectedRsCorrBws;
    return s;
}

// One row of the command table. CommandCases runs setup, drops its messages, runs the command and
// then compares the answer, message count and fields. The refused flag asks for an unchanged model
// whatever the answer is, so a command that succeeds with nothing to do can set it too.
struct FamilyCase {
    std::string name;
    std::function<void(OpenHarvel&)> setup;
    std::function<ErrorCodes_t(OpenHarvel&)> command;
    ErrorCodes_t result;
    // Fields of the image after the command.
    std::vector<FieldIs> fields;
    // Messages the command queued.
    std::size_t messages;
    // Refused: image, compensation state and queue as before.
    bool refused = false;
    // Runs last, with the messages already taken, so it may give further commands without
    // upsetting the counts. Null means no extra checks.
    std::function<void(OpenHarvel&, const std::vector<OpenHarvel::Message>&)> check = nullptr;
};

// The two ends of a per-channel block. With 16 switches in a word, channel 383 is word 23 of its
// block, bit 15 (383 = 23 x 16 + 15).
const std::vector<uint16_t> FirstAndLast = {0, 383};

std::vector<FamilyCase> familyCases()
{
    return {
        // ---- ranges, filters and rates of the reference map
        {"current ranges 1 and 2 are both 40 nA yet distinct settings", nullptr,
            [](OpenHarvel& m) { return m.setVcCurrentRange(2, true); }, Success, {{10, 0, 4, 2}},
            1},
        {"current range 1", nullptr, [](OpenHarvel& m) { return m.setVcCurrentRange(1, true); },
            Success, {{10, 0, 4, 1}}, 1},
        {"voltage-clamp voltage filter 1 writes 2", nullptr,
            [](OpenHarvel& m) { return m.setVcVoltageFilter(1, true); }, Success, {{11, 4, 4, 2}},
            1},
        {"voltage-clamp voltage filter 2 writes 3", nullptr,
            [](OpenHarvel& m) { return m.setVcVoltageFilter(2, true); }, Success, {{11, 4, 4, 3}},
            1},
        {"current-clamp current filter 1 writes 2", nullptr,
            [](OpenHarvel& m) { return m.setCcCurrentFilter(1, true); }, Success, {{11, 8, 4, 2}},
            1},
        {"current-clamp current filter 2 writes 3", nullptr,
            [](OpenHarvel& m) { return m.setCcCurrentFilter(2, true); }, Success, {{11, 8, 4, 3}},
            1},
        {"20 kHz selects the 25 kHz current filter in voltage clamp", nullptr,
            [](OpenHarvel& m) { return m.setSamplingRate(2, true); }, Success,
            {{0, 3, 4, 2}, {11, 0, 4, 4}}, 1},
        {"20 kHz selects the 25 kHz voltage filter in current clamp",
            [](OpenHarvel& m) { m.setClampingModalityByIndex(1, true, false); },
            [](OpenHarvel& m) { return m.setSamplingRate(2, true); }, Success,
            {{0, 3, 4, 2}, {11, 12, 4, 4}}, 1},

        // ---- the last channel of each per-channel block
        {"channel 383's bandwidth lands in word 4095 bits 12-14", nullptr,
            [](OpenHarvel& m) {
                // Four channels share a word, four bits apart: 383 = 95 x 4 + 3, so the field is
                // in word 4000 + 95 at bit 3 x 4 = 12.
                return m.setCompensationOptions(FirstAndLast, CompRsCp, {3, 7}, true);
            },
            Success, {{4000, 0, 3, 3}, {4095, 12, 3, 7}}, 1, false,
            [](OpenHarvel& m, const std::vector<OpenHarvel::Message>&) {
                // The model also keeps the chosen option for each channel, next to the bits in the
                // image.
                EXPECT_EQ(m.selectedRsCorrBws[0], 3);
                EXPECT_EQ(m.selectedRsCorrBws[383], 7);
            }},
        {"channel 383's liquid-junction voltage lands in word 4887, the image's last", nullptr,
            [](OpenHarvel& m) {
                // The code is signed with a step of 0.125 mV: -1 mV is -8, which is 0xFFF8 in 16
                // bits.
                return m.setLiquidJunctionVoltage(
                    {383}, {Measurement_t(-1.0, PrefixMilli, "V")}, true);
            },
            Success, {{4887, 0, 16, 0xFFF8}}, 1, false,
            [](OpenHarvel& m, const std::vector<OpenHarvel::Message>& sent) {
                // The message must end exactly at the image's end; one word more would run past
                // the 4888 words.
                EXPECT_EQ(m.txWords.size(), 4888u);
                EXPECT_EQ(sent[0].offsetWord + sent[0].words.size(), 4888u);
            }},
        {"channel 383's pipette capacitance lands in word 3351 bits 8-15", nullptr,
            [](OpenHarvel& m) { return m.setCompensationValues({383}, U_CpVc, {20.0}, true); },
            Success,
            // Range 2, code round((20 - 12.6953125) / 0.1953125) = 37.
            {{3351, 8, 8, (2u << 6) | 37u}, {3351, 0, 8, 0}}, 1, false,
            [](OpenHarvel& m, const std::vector<OpenHarvel::Message>&) {
                // The stored value is the one the code stands for, 19.921875, and not the 20.0
                // asked for. Two channels share a word, the odd one in the upper byte, with the
                // range in the byte's top two bits and the code in the six below.
                EXPECT_EQ(m.compValueMatrix[383][U_CpVc], 12.6953125 + 37 * 0.1953125);
            }},

        // ---- compensation switches
        {"a pipette compensation switched on per channel", nullptr,
            [](OpenHarvel& m) {
                // Channel 0 is bit 0 of word 3136 and channel 383 is bit 15 of word 3159. Bit 1 of
                // word 3136 is checked as well, to show that a channel not in the list stays off.
                return m.enableCompensation(FirstAndLast, CompCfast, {true, true}, true);
            },
            Success, {{3136, 0, 1, 1}, {3159, 15, 1, 1}, {3136, 1, 1, 0}}, 1, false,
            [](OpenHarvel& m, const std::vector<OpenHarvel::Message>&) {
                // The switch is recorded in the model's flags and in the channel object, and both
                // must agree with the image.
                EXPECT_TRUE(m.compensationsEnableFlags[CompCfast][383]);
                EXPECT_TRUE(m.channel(383)->isCompensatingCfast());
                EXPECT_FALSE(m.channel(1)->isCompensatingCfast());
                std::vector<bool> on;
                EXPECT_EQ(m.getCompensationEnables({383, 1}, CompCfast, on), Success);
                // The answers follow the order of the channels asked for, here 383 before 1, and
                // not the channel numbers.
                EXPECT_EQ(on, (std::vector<bool>{true, false}));
            }},
        {"a voltage-clamp compensation while the group is off is not available",
            [](OpenHarvel& m) { m.enableVcCompensations(false, true); },
            [](OpenHarvel& m) { return m.enableCompensation({0}, CompCfast, {true}, true); },
            ErrorCompensationNotAvailable, {}, 0, true,
            [](OpenHarvel& m, const std::vector<OpenHarvel::Message>&) {
                // The channel object is not part of the compared CompensationState, so it is
                // checked here on its own.
                EXPECT_FALSE(m.channel(0)->isCompensatingCfast());
            }},
        {"the current-clamp pipette compensation while its group is off", nullptr,
            [](OpenHarvel& m) { return m.enableCompensation({0}, CompCcCfast, {true}, true); },
            ErrorCompensationNotAvailable, {}, 0, true},
        {"compensation type 2 is not a switch of this model", nullptr,
            [](OpenHarvel& m) {
                return m.enableCompensation({0}, CompensationTypes_t(2), {true}, true);
            },
            ErrorFeatureNotImplemented, {}, 0, true},
        {"the current-clamp pipette compensation in current clamp",
            [](OpenHarvel& m) { m.setClampingModalityByIndex(1, true, false); },
            [](OpenHarvel& m) { return m.enableCompensation({3}, CompCcCfast, {true}, true); },
            Success, {{3136, 3, 1, 1}}, 1, false,
            [](OpenHarvel& m, const std::vector<OpenHarvel::Message>&) {
                // The current-clamp switch uses the same block of words as the voltage-clamp one:
                // channel 3 is bit 3 of word 3136.
                EXPECT_TRUE(m.channel(3)->isCompensatingCcCfast());
            }},
        {"switching the voltage-clamp group off clears the bits and keeps the flags",
            [](OpenHarvel& m) {
                // The four switches are turned on first so that there are bits to clear. Channel
                // 17 is bit 1 of the second word in each block (17 = 16 + 1).
                for (CompensationTypes_t t : {CompCfast, CompCslowRs, CompRsCp, CompRsPg}) {
                    m.enableCompensation({17}, t, {true}, true);
                }
            },
            [](OpenHarvel& m) { return m.enableVcCompensations(false, true); }, Success,
            {{3137, 1, 1, 0}, {3353, 1, 1, 0}, {3785, 1, 1, 0}, {4097, 1, 1, 0}}, 1, false,
            [](OpenHarvel& m, const std::vector<OpenHarvel::Message>&) {
                for (CompensationTypes_t t : {CompCfast, CompCslowRs, CompRsCp, CompRsPg}) {
                    // The flags remember what was asked for, which is what lets the group restore
                    // the bits later.
                    EXPECT_TRUE(m.compensationsEnableFlags[t][17]) << t;
                }
                EXPECT_TRUE(m.channel(17)->isCompensatingRsPg());
                std::vector<bool> on;
                EXPECT_EQ(m.getCompensationEnables({17}, CompCslowRs, on), Success);
                // The getter reports what is in effect, so it answers false while the group is off
                // even though the flag is still set.
                EXPECT_EQ(on, std::vector<bool>{false});
                // On again: the bits come back.
                EXPECT_EQ(m.enableVcCompensations(true, true), Success);
                EXPECT_EQ(m.field(3137, 1, 1), 1u);
                EXPECT_EQ(m.field(3353, 1, 1), 1u);
                EXPECT_EQ(m.field(3785, 1, 1), 1u);
                EXPECT_EQ(m.field(4097, 1, 1), 1u);
                // Channel 16, the neighbour in the same word, was never switched on and must not
                // come on with the group.
                EXPECT_EQ(m.field(4097, 0, 1), 0u);
            }},

        // ---- compensation values
        {"a channel repeated in one call: the last position decides", nullptr,
            [](OpenHarvel& m) {
                // Channel 4 is the lower byte of word 3162 (3160 + 4 / 2). The field must hold the
                // code for 20.0, and one message goes out for both entries.
                return m.setCompensationValues({4, 4}, U_CpVc, {10.0, 20.0}, true);
            },
            Success, {{3162, 0, 8, (2u << 6) | 37u}}, 1, false,
            [](OpenHarvel& m, const std::vector<OpenHarvel::Message>&) {
                EXPECT_EQ(m.compValueMatrix[4][U_CpVc], 12.6953125 + 37 * 0.1953125);
            }},
        {"values beyond the range are clamped and the value read back is kept", nullptr,
            [](OpenHarvel& m) { return m.setCompensationValues({9}, U_RsPg, {7.0}, true); },
            Success,
            // Gain 5 is code 63; the time constant Rs Cm / (5 + 1) rounds to code 0.
            {{4124, 8, 6, 63}, {4316, 8, 8, 0}}, 1, false,
            [](OpenHarvel& m, const std::vector<OpenHarvel::Message>&) {
                // The gain read back from the two time constants.
                EXPECT_EQ(m.compValueMatrix[9][U_RsPg], 0.6250000000000001 / 2.5 - 1.0);
            }},
        {"a parameter these models do not use encodes nothing", nullptr,
            [](OpenHarvel& m) {
                // Parameter 4 is a valid index without an encoding here, so the call succeeds and
                // sends nothing. Compare parameter 11 further down, which is refused as out of
                // range.
                return m.setCompensationValues({0}, CompensationUserParams_t(4), {3.0}, true);
            },
            Success, {}, 0},

        // ---- options
        {"getCompensationOptions of another type", nullptr,
            [](OpenHarvel& m) {
                std::vector<std::string> options;
                return m.getCompensationOptions(CompRsPg, options);
            },
            ErrorFeatureNotImplemented, {}, 0, true},
        {"options of another compensation type", nullptr,
            [](OpenHarvel& m) { return m.setCompensationOptions({0}, CompCfast, {1}, true); },
            ErrorFeatureNotImplemented, {}, 0, true},

        // ---- indexes the operations check (nothing written)
        {"a channel beyond the last", nullptr,
            [](OpenHarvel& m) {
                // Channel 2 is valid and comes first, yet it must stay untouched too: one bad
                // index refuses the whole list before anything is written.
                return m.enableCompensation({2, 384}, CompCfast, {true, true}, true);
            },
            ErrorValueOutOfRange, {}, 0, true},
        {"an empty channel list", nullptr,
            [](OpenHarvel& m) { return m.enableCompensation({}, CompCfast, {}, true); },
            ErrorValueOutOfRange, {}, 0, true},
        {"fewer flags than channels", nullptr,
            [](OpenHarvel& m) {
                // The second channel has no flag. The lengths must be checked before the first
                // channel is switched, or channel 0 would change.
                return m.enableCompensation({0, 1}, CompRsCp, {true}, true);
            },
            ErrorValueOutOfRange, {}, 0, true},
        {"a value for a channel beyond the last", nullptr,
            [](OpenHarvel& m) { return m.setCompensationValues({384}, U_Cm, {20.0}, true); },
            ErrorValueOutOfRange, {}, 0, true},
        {"fewer values than channels", nullptr,
            [](OpenHarvel& m) {
                return m.setCompensationValues({0, 1}, U_Cm, {20.0}, true);
            },
            ErrorValueOutOfRange, {}, 0, true},
        {"a parameter beyond the user values", nullptr,
            [](OpenHarvel& m) {
                return m.setCompensationValues({0}, CompensationUserParams_t(11), {1.0}, true);
            },
            ErrorValueOutOfRange, {}, 0, true},
        {"a bandwidth option beyond the eight", nullptr,
            [](OpenHarvel& m) {
                // Options run from 0 to 7. The 2 for channel 0 is valid but must not be kept once
                // the 8 for channel 1 is refused.
                return m.setCompensationOptions({0, 1}, CompRsCp, {2, 8}, true);
            },
            ErrorValueOutOfRange, {}, 0, true},
        {"a bandwidth for a channel beyond the last", nullptr,
            [](OpenHarvel& m) { return m.setCompensationOptions({384}, CompRsCp, {1}, true); },
            ErrorValueOutOfRange, {}, 0, true},
        {"the enables of a channel beyond the last", nullptr,
            [](OpenHarvel& m) {
                std::vector<bool> on;
                // A query is bound by the same channel check as the commands.
                return m.getCompensationEnables({384}, CompCfast, on);
            },
            ErrorValueOutOfRange, {}, 0, true},

        // ---- reader and stimulus switches
        {"the voltage-clamp stimulus has nothing to switch off", nullptr,
            [](OpenHarvel& m) { return m.turnVcVoltageStimulusOn(false, true); }, Success, {}, 0,
            true},
        {"the voltage-clamp current reader off", nullptr,
            [](OpenHarvel& m) { return m.turnVcCurrentReaderOn(false, true); }, Success,
            {{108, 0, 16, 0}, {131, 0, 16, 0}}, 1},
        {"the current-clamp voltage reader on",
            [](OpenHarvel& m) { m.turnCcVoltageReaderOn(false, true); },
            [](OpenHarvel& m) { return m.turnCcVoltageReaderOn(true, true); }, Success,
            // Every reader on, every channel in current clamp.
            {{132, 0, 16, 0xFFFF}, {155, 0, 16, 0xFFFF}, {156, 0, 16, 0}, {179, 0, 16, 0}}, 1},
        {"the current-clamp current stimulus on", nullptr,
            [](OpenHarvel& m) { return m.turnCcCurrentStimulusOn(true, true); }, Success,
            {{180, 0, 16, 0xFFFF}, {203, 0, 16, 0xFFFF}}, 1},

        // ---- features the model lacks
        {"no sine protocol items", nullptr,
            [](OpenHarvel& m) {
                // The voltages and frequencies just fill the arguments; the refusal is for the
                // kind of item, whatever its values.
                const Measurement_t mv(0.0, PrefixMilli, "V");
                const Measurement_t hz(1.0, PrefixNone, "Hz");
                return m.setVoltageProtocolSine(0, 1, 0, false, mv, mv, mv, mv, hz, hz, false);
            },
            ErrorFeatureNotImplemented, {}, 0, true},
        {"no state array", nullptr,
            [](OpenHarvel& m) {
                return m.setStateArrayStructure(2, 0, Measurement_t(1.0, PrefixMicro, "s"));
            },
            ErrorFeatureNotImplemented, {}, 0, true},
        {"no zap", nullptr,
            [](OpenHarvel& m) { return m.zap({0}, Measurement_t(1.0, PrefixMilli, "s")); },
            ErrorFeatureNotImplemented, {}, 0, true},
        {"no gate voltages", nullptr,
            [](OpenHarvel& m) {
                return m.setGateVoltages({0}, {Measurement_t(0.0, PrefixNone, "V")}, true);
            },
            ErrorFeatureNotImplemented, {}, 0, true},
        {"no custom flags", nullptr, [](OpenHarvel& m) { return m.setCustomFlag(0, true, true); },
            ErrorValueOutOfRange, {}, 0, true},
    };
}

// Runs each row of familyCases on a model of its own, so no row depends on what an earlier one
// left behind.
TEST(TavuHarvelFamilyTest, CommandCases)
{
    ScopedManualClock clock;
    for (const FamilyCase& c : familyCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<OpenHarvel> m = configuredModel(clock.clock());
        if (c.setup) {
            c.setup(*m);
        }
        // Setup may have queued messages. They are dropped, and the snapshots below are taken
        // after setup, so that the comparison covers the command alone.
        m->takeMessages();
        const std::vector<uint16_t> image = m->txWords;
        const CompensationState state = stateOf(*m);

        EXPECT_EQ(c.command(*m), c.result);
        // The messages are taken before the row's check runs, since a check may give commands that
        // queue more.
        const std::vector<OpenHarvel::Message> sent = m->takeMessages();
        EXPECT_EQ(sent.size(), c.messages);
        for (const FieldIs& f : c.fields) {
            EXPECT_EQ(m->field(f.word, f.bit, f.bits), f.value)
                << "word " << f.word << " bit " << f.bit;
        }
        if (c.refused) {
            EXPECT_EQ(m->txWords, image);
            // A start at or past the end means an empty range of modified words. The image
            // comparison alone would miss a word rewritten with the value it already had and still
            // marked for sending.
            EXPECT_GE(m->txModifiedStartingWord, m->txModifiedEndingWord)
                << "nothing waits to be sent";
            EXPECT_TRUE(stateOf(*m) == state);
        }
        if (c.check) {
            // The extra checks come after the refusal checks because they may change the model, as
            // the one that switches the voltage-clamp group on again does.
            c.check(*m, sent);
        }
        m->freeBuffers();
    }
}

// selectCslowRange answers the base capacitance that the pipette injection adds. The cases walk
// through its inputs: the membrane value, the membrane switch, the modality and the thresholds.
TEST(TavuHarvelFamilyTest, MembraneRangeFollowsTheModalityAndTheMembraneSwitch)
{
    // The model is left unconfigured on purpose, so that the first calls see it before any
    // modality is set.
    OpenHarvel m;
    MultiRangeCoder::MultiRangeConfig_t config;
    m.coders.record().membraneCapValCompensationMultiCoders[0]->getConfig(config);
    // Before a modality is chosen, and in voltage clamp with the membrane
    // compensation on: the base of the range, the thresholds exclusive.
    EXPECT_EQ(m.selectCslowRange(15.234375, false, config), 15.0);
    // Just under the threshold of 15.234375 the first base applies; at the threshold itself, in
    // the line before, the second one already does.
    EXPECT_EQ(m.selectCslowRange(15.2343, false, config), 5.0);
    m.setModality(VoltageClamp);
    EXPECT_EQ(m.selectCslowRange(45.703125, true, config), 45.0);
    // A value above the last threshold takes the last base.
    EXPECT_EQ(m.selectCslowRange(400.0, true, config), 135.0);
    // With the membrane compensation off nothing is added in voltage clamp, although 20.0 would
    // select the base of 15.
    EXPECT_EQ(m.selectCslowRange(20.0, false, config), 0.0);
    m.setModality(CurrentClamp);
    // In current clamp the answer is 0 even with the switch on.
    EXPECT_EQ(m.selectCslowRange(20.0, true, config), 0.0);
    // Without thresholds, the first base.
    m.setModality(VoltageClamp);
    // An empty configuration has no threshold to compare with, so even 400.0 gives the first base.
    EXPECT_EQ(m.selectCslowRange(400.0, true, MultiRangeCoder::MultiRangeConfig_t()), 5.0);
}

// Follows one membrane setting through to the pipette: the new membrane range changes the base,
// and the base changes the injected code, the value read back and the limits of the pipette
// capacitance.
TEST(TavuHarvelFamilyTest, MembraneCapacitanceShiftsThePipetteInjectionAndItsLimits)
{
    ScopedManualClock clock;
    std::unique_ptr<OpenHarvel> m = configuredModel(clock.clock());
    // The switch has to be on for the base to count: in voltage clamp with it off,
    // selectCslowRange gives 0.
    ASSERT_EQ(m->enableCompensation({0}, CompCslowRs, {true}, true), Success);
    ASSERT_EQ(m->setCompensationValues({0}, U_Cm, {20.0}, true), Success);

    // The membrane capacitance read back: range 1, code round((20 - 15.46875) / 0.46875) = 10.
    const std::vector<double>& u = m->compValueMatrix[0];
    EXPECT_EQ(u[U_Cm], 15.46875 + 10 * 0.46875);
    // The byte is the range in bits 6 and 7 over a six-bit code: 64 + 10 = 74.
    EXPECT_EQ(m->field(3376, 0, 8), (1u << 6) | 10u);
    // The pipette capacitance is injected on top of the 15 pF base:
    // 3.173828125 + 15 in range 2, code round(5.478515625 / 0.1953125) = 28.
    EXPECT_EQ(m->field(3160, 0, 8), (2u << 6) | 28u);
    EXPECT_EQ(m->compensationsToDevice(0, u)[0], u[U_CpVc] + 15.0);
    // The user's value is what the device injects less the base: 12.6953125 + 5.46875 - 15 =
    // 3.1640625. It moved slightly from 3.173828125 because the new range has its own steps.
    EXPECT_EQ(u[U_CpVc], 12.6953125 + 28 * 0.1953125 - 15.0);
    const CompensationControl_t& cp = m->compensationControls[U_CpVc][0];
    EXPECT_EQ(cp.compensableMin, 0.0);
    // The base uses up part of the injection range, so the upper limit is 35, which makes 50 with
    // the 15 added.
    EXPECT_EQ(cp.compensableMax, 35.0);
    // Another channel keeps the limits it started with.
    EXPECT_EQ(m->compensationControls[U_CpVc][1].compensableMax, 45.0);

    // The conversions invert each other for the values in use.
    const std::vector<double> back
        = m->compensationsFromDevice(0, m->compensationsToDevice(0, u), -1.0, -2.0);
    // Compared within a few units in the last place, as adding and removing the base may round.
    for (CompensationUserParams_t p : {U_CpVc, U_Cm, U_Rs, U_RsCp, U_RsPg}) {
        EXPECT_DOUBLE_EQ(back[p], u[p]) << p;
    }
    // The two fallbacks passed in differ, so the -2 shows which of them was used for this
    // parameter.
    EXPECT_EQ(back[U_CpCc], -2.0) << "outside its modality the fallback";
    m->freeBuffers();
}

// Access resistance and correction percentage limit each other, since their product is bounded.
// Channel 0 has the correction on and channel 1 has it off, to show which limits depend on the
// switch.
TEST(TavuHarvelFamilyTest, CorrectionPercentageBoundsTheAccessResistance)
{
    ScopedManualClock clock;
    std::unique_ptr<OpenHarvel> m = configuredModel(clock.clock());
    ASSERT_EQ(m->enableCompensation({0}, CompRsCp, {true}, true), Success);
    ASSERT_EQ(m->setCompensationValues({0, 1}, U_Rs, {4.0, 51.2}, true), Success);
    // Set after the resistance, because the range of the percentage depends on it.
    ASSERT_EQ(m->setCompensationValues({0}, U_RsCp, {50.0}, true), Success);

    const std::vector<double>& u = m->compValueMatrix[0];
    EXPECT_NEAR(u[U_RsCp], 50.0, 1e-9);
    // The correction's range bounds the access resistance: 25.6 / 50 x 100.
    EXPECT_NEAR(m->compensationControls[U_Rs][0].compensableMax, 51.2, 1e-9);
    EXPECT_EQ(m->compensationControls[U_Rs][0].step, 0.1);
    // The percentage's bound, with the correction on or off: 25.6 / Rs x 100,
    // at most 100.
    EXPECT_EQ(m->compensationControls[U_RsCp][0].compensableMax, 100.0);
    // The bound is computed from the resistance the model kept, which may differ from the 51.2
    // asked for by the rounding to a code.
    const double rs1 = m->compValueMatrix[1][U_Rs];
    // Above 25.6 the quotient falls under 100 and the cap does not hide it: near 51.2 it is about
    // 50, while channel 0's 4.0 would give 640 and is cut to 100.
    EXPECT_GT(rs1, 25.6);
    EXPECT_EQ(m->compensationControls[U_RsCp][1].compensableMax, 25.6 / rs1 * 100.0);
    // Without the correction the access resistance has no such bound.
    EXPECT_GT(m->compensationControls[U_Rs][1].compensableMax, 300.0);
    m->freeBuffers();
}

// The firmware reset, set and cleared, then the hardware reset pulse.
void expectResetPulses(const std::vector<OpenHarvel::Message>& sent)
{
    // A fatal assertion in a helper leaves just the helper, so the caller goes on to its next
    // line. It protects the indexing below.
    ASSERT_EQ(sent.size(), 4u);
    // Bit 1 is the firmware reset and bit 0 the hardware reset; each is set in one message and
    // cleared in the next.
    const uint16_t expected[] = {0x2, 0x0, 0x1, 0x0};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[i].offsetWord, 0) << i;
        ASSERT_FALSE(sent[i].words.empty());
        // The mask leaves out the other fields of word 0, such as the sampling rate in bits 3 to
        // 6.
        EXPECT_EQ(sent[i].words[0] & 0x3, expected[i]) << i;
    }
}

// Runs the sequence twice on one model, with the boot wait and without it, and expects the same
// four messages both times.
TEST(TavuHarvelFamilyTest, ResetSequenceWaitsForTheBootThenPulses)
{
    ScopedManualClock clock;
    OpenHarvel m;
    ASSERT_EQ(m.allocateBuffers(), Success);

    ErrorCodes_t result = ErrorUnknown;
    clock->clearSleepLog();
    // The duration is measured on the manual clock, so it must be exactly the sum of the sleeps:
    // 23 s + 1 s + 100 ms = 24100 ms.
    const Clock::duration took = clock->runDriven([&] { result = m.runResetSequence(); });
    EXPECT_EQ(result, Success);
    EXPECT_EQ(took, 24100ms);
    EXPECT_EQ(clock->sleepLog(), (std::vector<Clock::duration>{23s, 1s, 100ms}));
    // Taking the messages also empties the queue, so the second run can again expect exactly four.
    expectResetPulses(m.takeMessages());

    // Without a boot wait the pulses start at once.
    m.bootWaitSeconds = 0;
    // Without this the log would still begin with the three sleeps of the first run.
    clock->clearSleepLog();
    EXPECT_EQ(clock->runDriven([&] { result = m.runResetSequence(); }), 1100ms);
    EXPECT_EQ(clock->sleepLog(), (std::vector<Clock::duration>{1s, 100ms}));
    expectResetPulses(m.takeMessages());
    m.freeBuffers();
}

} // namespace
