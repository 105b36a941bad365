// Fuzz target: the state-array file. A document that reads is written and
// read again: the second read must succeed and give the same array, bit for
// bit, and writing that array must give the same text, so that loading and
// saving a file never changes what it holds.

#include "protocol/StateArrayFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same(const YAML::StateArray& a, const YAML::StateArray& b)
{
    if (a.initialState != b.initialState || !sameBits(a.reactionTimeUs, b.reactionTimeUs)
        || a.states.size() != b.states.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.states.size(); ++i) {
        const YAML::State& x = a.states[i];
        const YAML::State& y = b.states[i];
        if (x.activeTimeout != y.activeTimeout || !sameBits(x.timeout, y.timeout)
            || x.timeoutState != y.timeoutState || x.activeTrigger != y.activeTrigger
            || x.delta != y.delta || !sameBits(x.minTrigLevel, y.minTrigLevel)
            || !sameBits(x.maxTrigLevel, y.maxTrigLevel) || x.triggerState != y.triggerState
            || x.triggerType != y.triggerType || !sameBits(x.voltage, y.voltage)) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    YAML::StateArray first;
    if (!parseStateArray(text, first)) {
        return 0;
    }
    const std::string written = formatStateArray(first);
    YAML::StateArray second;
    if (!parseStateArray(written, second)) {
        std::abort();
    }
    if (!same(first, second)) {
        std::abort();
    }
    if (formatStateArray(second) != written) {
        std::abort();
    }
    return 0;
}
