/*
 * Decodes settings from a register image of 16-bit words and checks that a board model is
 * consistent in itself. The readers turn bit fields, per-channel words and switch bits into
 * numbers, voltages, currents and flags, and take a word past the end of the image as zero instead
 * of failing. They keep no state: the image is handed in with each call. validate leans on
 * streamedDataKind to pick the frame kind whose length it compares with the channel counts.
 */
#include "devicelib/platform/simulated/SimulatedFpgaBoardModel.h"

namespace sim {

uint32_t SimulatedRegisterField::read(const std::vector<uint16_t>& image) const
{
    uint32_t value = 0;
    // Collecting bit by bit lets a field cross word borders: word 3, firstBit 14, bits 4 takes
    // bits 14 and 15 of word 3, then bits 0 and 1 of word 4 as the higher ones. Bits from the 33rd
    // on are ignored, as the result has no room for them.
    for (uint16_t i = 0; i < bits && i < 32; ++i) {
        const std::size_t bit = static_cast<std::size_t>(firstBit) + i;
        const std::size_t w = static_cast<std::size_t>(word) + bit / 16;
        if (w < image.size() && ((image[w] >> (bit % 16)) & 1u) != 0) {
            value |= 1u << i;
        }
    }
    return value;
}

int32_t SimulatedRegisterField::readSigned(const std::vector<uint16_t>& image) const
{
    const uint32_t value = read(image);
    // With 0 bits the shift below would be by -1, which is undefined; 32 bits already fill the
    // result and need no extension.
    if (bits == 0 || bits >= 32) {
        return static_cast<int32_t>(value);
    }
    const uint32_t sign = 1u << (bits - 1);
    // Flipping the sign bit and subtracting its weight extends the sign: for 4 bits, 14 ^ 8 = 6
    // and 6 - 8 = -2, while 5 ^ 8 = 13 and 13 - 8 = 5.
    return static_cast<int32_t>(value ^ sign) - static_cast<int32_t>(sign);
}

SimulatedRegisterField SimulatedRegisterField::movedBy(uint32_t words) const
{
    SimulatedRegisterField moved = *this;
    const uint32_t to = static_cast<uint32_t>(word) + words;
    // The word index has 16 bits, so a larger sum would wrap round to a low word and read some
    // other setting. An absent field reads as 0 instead.
    if (to > 0xFFFF) {
        return SimulatedRegisterField(); // beyond any image: absent
    }
    moved.word = static_cast<uint16_t>(to);
    return moved;
}

double SimulatedHoldingVoltages::millivolts(
    const std::vector<uint16_t>& image, uint32_t channel) const
{
    if (!present()) {
        return 0.0;
    }
    const std::size_t w
        = static_cast<std::size_t>(firstWord) + static_cast<std::size_t>(channel) * wordStep;
    // A missing word counts as code 0, which is not always 0 mV: with zeroCode 100 and 0.5 mV per
    // code it gives -50 mV.
    const uint16_t raw = w < image.size() ? image[w] : 0;
    const int32_t code
        = signedCode ? static_cast<int32_t>(static_cast<int16_t>(raw)) : static_cast<int32_t>(raw);
    return static_cast<double>(code - zeroCode) * millivoltsPerCode;
}

std::vector<bool> SimulatedChannelSwitch::read(
    const std::vector<uint16_t>& image, uint32_t channels) const
{
    std::vector<bool> on(channels, true);
    if (!present()) {
        return on;
    }
    for (uint32_t c = 0; c < channels; ++c) {
        const std::size_t w = static_cast<std::size_t>(firstWord) + c / 16;
        // A switch whose word lies past the image reads as off, whereas a model without the switch
        // has all channels on.
        on[c] = w < image.size() && ((image[w] >> (c % 16)) & 1u) != 0;
    }
    return on;
}

double SimulatedCurrentClamp::selected(const SimulatedRegisterField& field,
    const std::vector<double>& list, const std::vector<uint16_t>& image)
{
    if (list.empty()) {
        return 0.0;
    }
    if (field.present()) {
        // An index beyond the list falls through to the first entry, the same as an absent field.
        const uint32_t index = field.read(image);
        if (index < list.size()) {
            return list[index];
        }
    }
    return list.front();
}

double SimulatedCurrentOffsets::picoamps(const std::vector<uint16_t>& image, uint32_t channel) const
{
    if (!present()) {
        return 0.0;
    }
    const std::size_t w
        = static_cast<std::size_t>(firstWord) + static_cast<std::size_t>(channel) * wordStep;
    const uint16_t raw = w < image.size() ? image[w] : 0;
    const int32_t code
        = signedCode ? static_cast<int32_t>(static_cast<int16_t>(raw)) : static_cast<int32_t>(raw);
    return static_cast<double>(code) * picoampsPerCode;
}

SimulatedFrameKind SimulatedFpgaBoardModel::streamedDataKind() const
{
    if (kind(SimulatedFrameKind::Data).present()) {
        return SimulatedFrameKind::Data;
    }
    if (kind(SimulatedFrameKind::DataBlocked).present()) {
        return SimulatedFrameKind::DataBlocked;
    }
    // This is also the answer when the model has no data kind at all, so a caller must still test
    // that the kind is present, as validate does.
    return SimulatedFrameKind::DataCurrentOnly;
}

namespace {
// Answers false in every case, so that a check can store its reason and leave in one statement; a
// null reason is skipped.
bool fail(std::string* reason, const std::string& text)
{
    if (reason != nullptr) {
        *reason = text;
    }
    return false;
}
} // namespace

bool SimulatedFpgaBoardModel::validate(std::string* reason) const
{
    const uint32_t v = voltageChannels;
    const uint32_t i = currentChannels;
    if (v + i == 0) {
        return fail(reason, "the model has no channels");
    }
    if (syncBytes != 2 && syncBytes != 4) {
        return fail(reason, "the sync word must be 2 or 4 bytes wide");
    }
    if (syncBytes == 2 && syncWord > 0xFFFF) {
        return fail(reason, "a 2-byte sync word must fit in 16 bits");
    }
    if (samplesPerFrame == 0) {
        return fail(reason, "a frame must carry at least one sample");
    }
    const SimulatedFrameKind data = streamedDataKind();
    const SimulatedFrameKindLayout& layout = kind(data);
    if (!layout.present()) {
        return fail(reason, "the model has no data frame kind");
    }
    uint64_t expected = 0;
    switch (data) {
    case SimulatedFrameKind::Data:
    case SimulatedFrameKind::DataBlocked:
        // For example, 4 voltage and 4 current channels with 10 samples per frame need 80 words.
        // The product is taken in 64 bits so that it cannot wrap and match by chance.
        expected = static_cast<uint64_t>(v + i) * samplesPerFrame;
        break;
    default:
        expected = static_cast<uint64_t>(i) * samplesPerFrame;
        if (i == 0) {
            return fail(reason, "a current-only data frame needs current channels");
        }
        // The frame stream sizes and writes this frame by the voltage channel count, so a
        // different declared length would contradict what it sends.
        if (kind(SimulatedFrameKind::VoltageOnly).present()
            && kind(SimulatedFrameKind::VoltageOnly).lengthWords != v) {
            return fail(reason, "a voltage-only frame must carry one word per voltage channel");
        }
        break;
    }
    if (layout.lengthWords != expected) {
        return fail(
            reason, "the data frame length does not match the channels and samples per frame");
    }
    for (std::size_t a = 0; a < frameKinds.size(); ++a) {
        for (std::size_t b = a + 1; b < frameKinds.size(); ++b) {
            // Absent kinds all hold 0xFFFF and must not count as a clash. Testing one of the two
            // is enough, since equal type words make both present or both absent.
            if (frameKinds[a].present() && frameKinds[a].typeWord == frameKinds[b].typeWord) {
                return fail(reason, "two frame kinds share a type word");
            }
        }
    }
    if (samplingRatesHz.empty()) {
        return fail(reason, "the model has no sampling rates");
    }
    for (double rate : samplingRatesHz) {
        // Written as a negated comparison so that a NaN, which compares false with everything, is
        // refused too.
        if (!(rate > 0.0)) {
            return fail(reason, "every sampling rate must be positive");
        }
    }
    // The frame stream takes the first current resolution without looking whether there is one, so
    // an empty list must be refused here.
    if (currentReadoutPicoampsPerCode.empty() || voltageReadoutMillivoltsPerCode <= 0.0) {
        return fail(reason, "the readout resolutions are missing");
    }
    for (double r : currentReadoutPicoampsPerCode) {
        if (!(r > 0.0)) {
            return fail(reason, "every current resolution must be positive");
        }
    }
    return true;
}

} // namespace sim
