/*
 * Builds a register image that is zero except for the sampling-rate field, which receives the list
 * position of the model's highest rate.
 */
#ifndef TAVU_BENCH_FASTESTRATEIMAGE_H
#define TAVU_BENCH_FASTESTRATEIMAGE_H

#include "devicelib/platform/simulated/SimulatedFpgaBoardModel.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// The register image that selects the model's fastest rate.
inline std::vector<uint16_t> fastestRateImage(const sim::SimulatedFpgaBoardModel& model)
{
    std::vector<uint16_t> image(model.registerWords, 0);
    // Equal top rates give the first of them; an empty list gives index 0.
    const auto fastest
        = std::max_element(model.samplingRatesHz.begin(), model.samplingRatesHz.end());
    const uint32_t index = static_cast<uint32_t>(fastest - model.samplingRatesHz.begin());
    const auto& field = model.samplingRateField;
    for (uint16_t b = 0; b < field.bits; ++b) {
        // The field may run into the next word: with firstBit 14, index 5 sets bit 14 of
        // field.word and bit 0 of the word after it.
        const uint32_t bit = field.firstBit + b;
        const uint32_t word = field.word + bit / 16;
        if (word < image.size() && ((index >> b) & 1u) != 0) {
            image[word] = static_cast<uint16_t>(image[word] | (1u << (bit % 16)));
        }
    }
    return image;
}

#endif
