// Fuzz target: the calibration files of the FPGA boards, read by
// CalibrationManager from a calibration folder under a HOME of the
// target's own.
//
// Input: 6 bytes that choose the device (boards, channels, range counts)
// and the value limits, then the files, separated by NUL bytes: the board
// mapping, then ".csv", "_rs.csv", "_sh.csv" and "_cc.csv" of the base
// names "X", "Y" and "Z" in turn. A file the input does not reach is
// missing. Whatever the files hold, every table must come back complete,
// every value finite and, when limits are given, within them.

#include "devicelib/fpga/CalibrationManager.h"

#include <stdlib.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const Serial = "FUZZ0001";

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// The device folder under a HOME of this process's own, in memory where the
// system has such a folder.
const fs::path& deviceFolder()
{
    static const fs::path folder = [] {
        const std::string base = fs::is_directory("/dev/shm") ? std::string("/dev/shm")
                                                              : fs::temp_directory_path().string();
        std::string pattern = base + "/tavu-fuzz-calibration-XXXXXX";
        check(::mkdtemp(pattern.data()) != nullptr);
        ::setenv("HOME", pattern.c_str(), 1);
        const fs::path f = fs::path(pattern) / "TAVU_calib_folder" / Serial;
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

const std::vector<std::string>& fileNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n = {"boardMapping.csv"};
        for (const char* base : {"X", "Y", "Z"}) {
            for (const char* suffix : {".csv", "_rs.csv", "_sh.csv", "_cc.csv"}) {
                n.push_back(std::string(base) + suffix);
            }
        }
        return n;
    }();
    return names;
}

void checkTable(const std::vector<std::vector<Measurement_t>>& table, uint16_t ranges,
    uint16_t channels, const std::vector<CalibrationSpan_t>& spans)
{
    check(table.size() == ranges);
    for (std::size_t r = 0; r < table.size(); ++r) {
        check(table[r].size() == channels);
        for (const Measurement_t& m : table[r]) {
            check(std::isfinite(m.value));
            if (r < spans.size()) {
                const CalibrationSpan_t& s = spans[r];
                const double margin = 1e-9 * std::max(std::fabs(s.min), std::fabs(s.max));
                // The defaults (gain 1, offset 0) are always taken.
                check((m.value >= s.min - margin && m.value <= s.max + margin) || m.value == 0.0
                    || m.value == 1.0);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    constexpr std::size_t headerBytes = 6;
    if (size < headerBytes) {
        return 0;
    }
    const fs::path& folder = deviceFolder();
    const uint16_t boards = static_cast<uint16_t>(1 + data[0] % 3);
    // Sometimes fewer channels than boards.
    const uint16_t channels = static_cast<uint16_t>(data[1] % 8);
    const uint16_t vcCurrentRanges = data[2] & 3;
    const uint16_t vcVoltageRanges = (data[2] >> 2) & 3;
    const uint16_t ccVoltageRanges = (data[2] >> 4) & 3;
    const uint16_t ccCurrentRanges = (data[2] >> 6) & 3;
    const bool limited = (data[3] & 1) != 0;
    // Spans of 10^-12 to 10^3, gains from 0, offsets around 0.
    const double offsetSpan = std::pow(10.0, static_cast<int>(data[4] % 16) - 12);
    const double gainSpan = 1.0 + data[5] % 64;

    // The files, NUL-separated; the ones the input does not reach go.
    const std::vector<std::string>& names = fileNames();
    std::size_t pos = headerBytes;
    for (std::size_t f = 0; f < names.size(); ++f) {
        const fs::path path = folder / names[f];
        if (pos > size) {
            std::error_code ignored;
            fs::remove(path, ignored);
            continue;
        }
        std::size_t end = pos;
        while (end < size && data[end] != 0) {
            ++end;
        }
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(
            reinterpret_cast<const char*>(data + pos), static_cast<std::streamsize>(end - pos));
        pos = end + 1;
    }

    CalibrationManager manager(Serial, channels, boards, vcCurrentRanges, vcVoltageRanges,
        ccVoltageRanges, ccCurrentRanges);
    CalibrationLimits_t limits;
    if (limited) {
        const std::vector<CalibrationSpan_t> gains(3, CalibrationSpan_t{0.0, gainSpan});
        const std::vector<CalibrationSpan_t> offsets(3, CalibrationSpan_t{-offsetSpan, offsetSpan});
        limits = CalibrationLimits_t{
            gains, offsets, gains, offsets, offsets, offsets, gains, offsets, gains, offsets};
        manager.setValueLimits(limits);
    }
    uint32_t error = 0;
    const CalibrationParams_t params = manager.loadCalibrations(error);
    const uint16_t c = channels;
    checkTable(params.vcCurrentGains, vcCurrentRanges, c, limits.vcCurrentGains);
    checkTable(params.vcCurrentOffsets, vcCurrentRanges, c, limits.vcCurrentOffsets);
    checkTable(params.vcVoltageGains, vcVoltageRanges, c, limits.vcVoltageGains);
    checkTable(params.vcVoltageOffsets, vcVoltageRanges, c, limits.vcVoltageOffsets);
    checkTable(params.rsCalibration, vcCurrentRanges, c, limits.rsCalibration);
    checkTable(params.shCalibration, vcCurrentRanges, c, limits.shCalibration);
    checkTable(params.ccVoltageGains, ccVoltageRanges, c, limits.ccVoltageGains);
    checkTable(params.ccVoltageOffsets, ccVoltageRanges, c, limits.ccVoltageOffsets);
    checkTable(params.ccCurrentGains, ccCurrentRanges, c, limits.ccCurrentGains);
    checkTable(params.ccCurrentOffsets, ccCurrentRanges, c, limits.ccCurrentOffsets);

    const std::vector<std::vector<bool>> flags = manager.getCalibrationFilesFlags();
    check(flags.empty()
        || (flags.size() == 2 && flags[0].size() == 3u * boards && flags[1].size() == boards));
    check(manager.getCalibrationFileNames().size() == boards);
    // A load with no failure read every board's files whole.
    if (error == Success && !flags.empty()) {
        for (std::size_t b = 0; b < boards; ++b) {
            check(flags[0][3 * b] && flags[1][b]);
        }
    }
    return 0;
}
