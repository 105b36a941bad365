#ifndef TAVU_TESTS_ANALYSIS_RINGROWS_H
#define TAVU_TESTS_ANALYSIS_RINGROWS_H

// Writes rows into the sample ring the way the producer does (announce,
// fill, publish), so that a consumer test decides exactly which rows its
// consumer reads. The producer of the test allocates the ring; its thread
// does not run.

#include "pipeline/DeviceDataBuffer.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace tavu_test {

// n rows; value(row, channel) gives each converted value.
inline void publishRows(uint64_t n, const std::function<double(uint64_t, uint32_t)>& value)
{
    uint64_t w = DeviceDataBuffer::writeCount();
    const uint64_t end = w + n;
    const uint32_t channels = DeviceDataBuffer::channelsNum();
    DeviceDataBuffer::beginWrite(end);
    std::vector<double> data(channels);
    const std::vector<int16_t> raw(channels, 0);
    for (; w < end; ++w) {
        for (uint32_t c = 0; c < channels; ++c) {
            data[c] = value(w, c);
        }
        DeviceDataBuffer::storeDataRows(w, data.data(), 1);
        DeviceDataBuffer::storeRawRows(w, raw.data(), 1);
    }
    DeviceDataBuffer::publish(end);
}

// n copies of one row.
inline void publishRows(uint64_t n, const std::vector<double>& row)
{
    publishRows(n, [&](uint64_t, uint32_t c) { return row[c]; });
}

} // namespace tavu_test

#endif
