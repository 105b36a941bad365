#ifndef TAVU_TESTS_DEVICELIB_FPGA_COMMANDCASES_H
#define TAVU_TESTS_DEVICELIB_FPGA_COMMANDCASES_H

// Tables of command cases on the command test model: each case names a
// setup, a command and everything the command must leave behind (its
// answer, every changed register word, the changed window and the messages
// queued), and runCommandCases checks them one after another.

#include "devicelib/fpga/CommandTestModel.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace tavu_test {

// Fewer voltage than current channels, so that a loop over the current
// channels that stops at the voltage-channel count shows.
inline TestModelConfig tableConfig()
{
    TestModelConfig config;
    config.voltageChannels = 2;
    config.currentChannels = 4;
    config.boards = 2;
    return config;
}

inline uint16_t twos(int32_t code)
{
    return static_cast<uint16_t>(static_cast<int16_t>(code));
}

inline Measurement_t milliVolt(double v)
{
    return Measurement_t(v, PrefixMilli, "V");
}

inline Measurement_t volt(double v)
{
    return Measurement_t(v, PrefixNone, "V");
}

inline Measurement_t nanoAmp(double v)
{
    return Measurement_t(v, PrefixNano, "A");
}

inline Measurement_t picoAmp(double v)
{
    return Measurement_t(v, PrefixPico, "A");
}

inline void expectMeasurement(const Measurement_t& m, double value, int32_t prefix)
{
    EXPECT_NEAR(m.value, value, 1e-9);
    EXPECT_EQ(m.prefix, prefix);
}

// Words [first, end); {0, 0} means none.
struct Span {
    uint16_t first = 0;
    uint16_t end = 0;
};

struct WordIs {
    uint16_t word;
    uint16_t value;
};

struct CommandCase {
    using Setup = std::function<void(CommandTestModel&)>;
    using Command = std::function<ErrorCodes_t(CommandTestModel&)>;
    using Check = std::function<void(CommandTestModel&, const std::vector<SentMessage>&)>;

    CommandCase(std::string name, Setup setup, Command command, ErrorCodes_t result,
        std::vector<WordIs> words = {}, std::vector<int32_t> queued = {}, Span message = {},
        Span window = {}, Check check = nullptr)
        : name(std::move(name))
        , setup(std::move(setup))
        , command(std::move(command))
        , result(result)
        , words(std::move(words))
        , queued(std::move(queued))
        , message(message)
        , window(window)
        , check(std::move(check))
    { }

    std::string name;
    // Runs before the image is snapshotted; what it queues is sent away.
    std::function<void(CommandTestModel&)> setup;
    std::function<ErrorCodes_t(CommandTestModel&)> command;
    ErrorCodes_t result;
    // Every word that changes, with its new value; all others must not.
    std::vector<WordIs> words;
    // Types of the messages queued, oldest first.
    std::vector<int32_t> queued;
    // Words of the last queued message, before their widening to whole
    // registers.
    Span message;
    // The changed window left after the command.
    Span window;
    std::function<void(CommandTestModel&, const std::vector<SentMessage>&)> check;
};

// The register words of the model's layout, shared by the cases.
inline CommandTestLayout L()
{
    static const CommandTestLayout layout = CommandTestModel(tableConfig()).commandLayout();
    return layout;
}

inline tavu_test::TestModelLayout T()
{
    static const tavu_test::TestModelLayout layout = CommandTestModel(tableConfig()).layout();
    return layout;
}

// Expected words for a per-channel block: values[c] at first + c.
inline std::vector<WordIs> block(uint16_t first, const std::vector<int32_t>& codes)
{
    std::vector<WordIs> out;
    for (std::size_t c = 0; c < codes.size(); ++c) {
        out.push_back({static_cast<uint16_t>(first + c), twos(codes[c])});
    }
    return out;
}

inline std::vector<WordIs> join(std::initializer_list<std::vector<WordIs>> parts)
{
    std::vector<WordIs> out;
    for (const std::vector<WordIs>& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

inline void toCurrentClamp(CommandTestModel& m)
{
    m.selectedClampingModality = CurrentClamp;
}

constexpr ErrorCodes_t Accepted = Success;
constexpr ErrorCodes_t OutOfRange = ErrorValueOutOfRange;
constexpr ErrorCodes_t Absent = ErrorFeatureNotImplemented;
constexpr ErrorCodes_t WrongModality = ErrorWrongClampModality;
constexpr ErrorCodes_t Clipped = WarningValueClipped;
inline const std::vector<int32_t> OneCommand = {TxMsgTypeCommand};

// Runs each case on a fresh, prepared model: setup, snapshot, command,
// then the answer, the register image, the changed window and the queued
// messages.
inline void runCommandCases(
    const std::vector<CommandCase>& cases, TestModelConfig config = tableConfig())
{
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        CommandTestModel model(config);
        model.prepare();
        if (c.setup) {
            c.setup(model);
        }
        // Whatever the setup changed is sent away first.
        model.stackOutgoingMessage(model.txWords, TxMsgTypeCommand);
        model.sendQueuedMessages();
        const std::size_t sentBefore = model.sentCount();
        const std::vector<uint16_t> before = model.txWords;

        const ErrorCodes_t result = c.command(model);
        EXPECT_EQ(result, c.result);

        // The register image.
        std::vector<uint16_t> expected = before;
        for (const WordIs& w : c.words) {
            ASSERT_LT(w.word, expected.size());
            expected[w.word] = w.value;
        }
        for (std::size_t w = 0; w < expected.size(); ++w) {
            EXPECT_EQ(model.txWords[w], expected[w]) << "word " << w;
        }

        // The changed window.
        if (c.window.end == 0) {
            EXPECT_GE(model.txModifiedStartingWord, model.txModifiedEndingWord)
                << "window not empty";
        } else {
            EXPECT_EQ(model.txModifiedStartingWord, c.window.first);
            EXPECT_EQ(model.txModifiedEndingWord, c.window.end);
        }

        // The queued messages.
        model.sendQueuedMessages();
        const std::vector<SentMessage> all = model.sentMessages();
        const std::vector<SentMessage> sent(
            all.begin() + static_cast<std::ptrdiff_t>(sentBefore), all.end());
        std::vector<int32_t> types;
        for (const SentMessage& m : sent) {
            types.push_back(m.type);
        }
        EXPECT_EQ(types, c.queued);
        if (!sent.empty() && c.message.end != 0) {
            const uint16_t first = static_cast<uint16_t>(c.message.first & ~1u);
            const uint16_t end = static_cast<uint16_t>((c.message.end + 1u) & ~1u);
            EXPECT_EQ(sent.back().offsetWord, first);
            EXPECT_EQ(sent.back().words.size(), static_cast<std::size_t>(end - first));
        }
        if (c.check) {
            c.check(model, sent);
        }
    }
}

} // namespace tavu_test

#endif
