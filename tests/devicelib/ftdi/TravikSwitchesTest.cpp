// The FTDI switch-word part without a device: which table each device-wide
// switch writes, over which channels, and what the stimulus switches and
// the channel selection send and keep when the amplifier accepts or
// refuses a message.

#include "devicelib/ftdi/TravikSwitches.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using Words = std::vector<uint16_t>;

// Records every message; refuses those whose number is listed.
class Sender final : public TravikCommandSender {
public:
    std::vector<std::pair<uint16_t, Words>> sent;
    std::vector<std::size_t> refused;

    ErrorCodes_t sendCommandHeld(
        uint16_t opcode, const std::vector<uint16_t>& payload, uint16_t dataLen) override
    {
        sent.emplace_back(opcode, Words(payload.begin(), payload.begin() + dataLen));
        for (std::size_t n : refused) {
            if (n == sent.size()) {
                return ErrorSendMessageFailed;
            }
        }
        return Success;
    }
};

// Four channels of two words each, and one word of device-wide bits. Each
// device-wide table has a bit of its own; two are per channel (in the
// channel's second word), two in absolute words.
void fillTables(TravikSwitchTables_t& t)
{
    t.txDataWordsNum = 9;
    t.channelWordsStride = 2;
    // clang-format off
    t.ccVoltageReaderOnSwitches = {{1}, {0x0001}, {true}};
    t.ccVoltageReaderOnSwitchesPerChannel = true;
    t.vcCurrentReaderOnSwitches = {{8}, {0x0002}, {true}};
    t.vcCurrentReaderOnSwitchesPerChannel = false;
    t.vcVoltageStimulusSwitches = {{1}, {0x0004}, {false}};
    t.vcVoltageStimulusSwitchesPerChannel = true;
    t.ccCurrentStimulusSwitches = {{8}, {0x0008}, {true}};
    t.ccCurrentStimulusSwitchesPerChannel = false;
    // clang-format on
    t.stimulusSwitchImplemented = true;
    t.stimulusSwitchWord = 0;
    t.stimulusSwitchMask = 0x0010;
    t.channelSelectSwitchImplemented = true;
    t.channelSelectSwitchWord = 8;
    t.channelSelectSwitchMask = 0x4000;
}

TEST(TravikSwitches, EachDeviceWideSwitchWritesItsOwnTableOverTheChannelsGiven)
{
    struct Case {
        std::string name;
        TravikSwitches::DeviceWideSwitch_t which;
        uint16_t channelsNum;
        bool on;
        Words image;
    };
    // clang-format off
    const std::vector<Case> cases{
        {"reader in current clamp, per channel, over three channels",
            TravikSwitches::CcVoltageReaderOn, 3, true,
            {0, 0x0001, 0, 0x0001, 0, 0x0001, 0, 0, 0}},
        {"reader in voltage clamp, in its absolute word",
            TravikSwitches::VcCurrentReaderOn, 3, true,
            {0, 0, 0, 0, 0, 0, 0, 0, 0x0002}},
        {"voltage stimulus, per channel, its bit set when off",
            TravikSwitches::VcVoltageStimulus, 2, false,
            {0, 0x0004, 0, 0x0004, 0, 0, 0, 0, 0}},
        {"current stimulus, in its absolute word",
            TravikSwitches::CcCurrentStimulus, 4, true,
            {0, 0, 0, 0, 0, 0, 0, 0, 0x0008}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sender sender;
        TravikSwitches switches(sender);
        fillTables(switches.tables());
        switches.setImage({});
        EXPECT_EQ(switches.switchDeviceWide(c.which, c.channelsNum, c.on), Success);
        ASSERT_EQ(sender.sent.size(), 1u);
        EXPECT_EQ(sender.sent[0].first, TravikOpSwitchWords);
        EXPECT_EQ(sender.sent[0].second, c.image);
        EXPECT_EQ(switches.txSwitchWords(), c.image);
    }
}

TEST(TravikSwitches, AStimulusSwitchIsReportedOnlyWhenTheAmplifierTookIt)
{
    Sender sender;
    TravikSwitches switches(sender);
    fillTables(switches.tables());
    switches.setImage({});
    // The second of three messages is refused.
    sender.refused = {2};
    std::vector<std::pair<uint16_t, bool>> accepted;
    const auto report = [&](uint16_t c, bool on) { accepted.emplace_back(c, on); };
    EXPECT_EQ(
        switches.switchStimuli({0, 1, 3}, {true, true, true}, 4, report), ErrorSendMessageFailed);
    EXPECT_EQ(sender.sent.size(), 3u);
    EXPECT_EQ(accepted, (std::vector<std::pair<uint16_t, bool>>{{0, true}, {3, true}}));
    EXPECT_EQ(switches.txSwitchWords(), (Words{0x0010, 0, 0, 0, 0, 0, 0x0010, 0, 0}));

    // A list with a channel beyond the channels sends nothing.
    sender.sent.clear();
    accepted.clear();
    EXPECT_EQ(switches.switchStimuli({0, 4}, {false, false}, 4, report), ErrorValueOutOfRange);
    EXPECT_TRUE(sender.sent.empty());
    EXPECT_TRUE(accepted.empty());
    // An empty list does nothing and succeeds.
    EXPECT_EQ(switches.switchStimuli({}, {}, 4, report), Success);
    EXPECT_TRUE(sender.sent.empty());
}

TEST(TravikSwitches, SelectingAChannelClearsTheSelectBitThenSendsTheChannel)
{
    Sender sender;
    TravikSwitches switches(sender);
    fillTables(switches.tables());
    switches.setImage({0, 0, 0, 0, 0, 0, 0, 0, 0x4001});
    EXPECT_EQ(switches.selectChannel(2, 4), Success);
    ASSERT_EQ(sender.sent.size(), 2u);
    EXPECT_EQ(sender.sent[0].first, TravikOpSwitchWords);
    EXPECT_EQ(sender.sent[0].second[8], 0x0001);
    EXPECT_EQ(sender.sent[1].first, TravikOpSelectChannel);
    EXPECT_EQ(sender.sent[1].second, Words{2});

    // A channel beyond the channels sends nothing.
    sender.sent.clear();
    EXPECT_EQ(switches.selectChannel(4, 4), ErrorValueOutOfRange);
    EXPECT_TRUE(sender.sent.empty());

    // Without the select bit only the channel goes out.
    switches.tables().channelSelectSwitchImplemented = false;
    EXPECT_EQ(switches.selectChannel(1, 4), Success);
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0].first, TravikOpSelectChannel);
}

} // namespace
