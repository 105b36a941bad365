// Sustained recording throughput to ABF2 files: 384 channel files in a
// temporary folder, each receiving blocks of 4,096 samples (the recorder's
// staging size for 384 channels) through AbfFile, with the sample count
// published every 8 blocks and the header completed at the end; against the
// same bytes written to 384 files with plain buffered stdio writes.
//
// bytes_per_second counts the sample bytes; channel_rate is the samples per
// second each channel's file receives, to compare with the sampling rate the
// recording must keep up with.

#include "pipeline/AbfFile.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int Channels = 384;
constexpr int BlockSamples = 4096; // samples per file and pass
constexpr int Passes = 32; // passes per iteration: 256 KiB of samples per file
constexpr int RefreshEvery = 8; // passes between two sample-count refreshes
constexpr int DataStart = 11 * 512;

QTemporaryDir& folder()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tavu-abf-bench-XXXXXX"));
    return dir;
}

QString channelFile(const char* kind, int c)
{
    return folder().filePath(QStringLiteral("%1_CH%2_000.abf")
                                 .arg(QLatin1String(kind))
                                 .arg(c + 1, 3, 10, QLatin1Char('0')));
}

// One block of samples per channel, as the recorder's staging arrays hold them.
const std::vector<std::vector<int16_t>>& staging()
{
    static const std::vector<std::vector<int16_t>> blocks = [] {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> any(-32768, 32767);
        std::vector<std::vector<int16_t>> b(Channels, std::vector<int16_t>(BlockSamples));
        for (auto& channel : b) {
            for (int16_t& v : channel) {
                v = static_cast<int16_t>(any(rng));
            }
        }
        return b;
    }();
    return blocks;
}

void setCounters(benchmark::State& state)
{
    const double samplesPerFile = static_cast<double>(state.iterations()) * Passes * BlockSamples;
    state.SetBytesProcessed(static_cast<int64_t>(samplesPerFile * Channels * 2));
    state.counters["channel_rate"]
        = benchmark::Counter(samplesPerFile, benchmark::Counter::kIsRate);
}

void BM_AbfFileWriter(benchmark::State& state)
{
    if (!folder().isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const auto& blocks = staging();
    AbfFile::HeaderSettings settings;
    settings.currentRange = RangedMeasurement_t(-3276.8, 3276.7, 0.1, PrefixPico, "A");
    settings.voltageRange = RangedMeasurement_t(-500.0, 500.0, 0.0625, PrefixMilli, "V");
    settings.samplingRate = 20000.0;
    settings.sampleInterval = 50.0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<AbfFile>> files;
        files.reserve(Channels);
        for (int c = 0; c < Channels; ++c) {
            files.push_back(std::make_unique<AbfFile>());
            settings.channel = c;
            if (files.back()->openFile(
                    channelFile("abf", c), QIODevice::WriteOnly | QIODevice::Truncate)
                    != AbfFile::Ok
                || files.back()->writeHeaders(settings) != AbfFile::Ok) {
                state.SkipWithError("cannot open or begin a file");
                return;
            }
        }
        for (int pass = 1; pass <= Passes; ++pass) {
            for (int c = 0; c < Channels; ++c) {
                if (files[c]->appendData(blocks[c].data(), 2, BlockSamples) != AbfFile::Ok
                    || (pass % RefreshEvery == 0 && files[c]->writeFileInfo() != AbfFile::Ok)) {
                    state.SkipWithError("write failed");
                    return;
                }
            }
        }
        for (auto& file : files) {
            if (file->writeFileInfo() != AbfFile::Ok || file->writeProtocolSection() != AbfFile::Ok
                || file->closeFile() != AbfFile::Ok) {
                state.SkipWithError("closing failed");
                return;
            }
        }
    }
    setCounters(state);
}

void BM_PlainBufferedWrite(benchmark::State& state)
{
    if (!folder().isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const auto& blocks = staging();
    const std::vector<char> header(DataStart, 0);
    std::vector<std::string> names;
    for (int c = 0; c < Channels; ++c) {
        names.push_back(QFile::encodeName(channelFile("plain", c)).toStdString());
    }
    std::vector<std::FILE*> files;
    auto closeAll = [&files] {
        bool ok = true;
        for (std::FILE* f : files) {
            ok = std::fclose(f) == 0 && ok;
        }
        files.clear();
        return ok;
    };
    for (auto _ : state) {
        for (int c = 0; c < Channels; ++c) {
            std::FILE* f = std::fopen(names[c].c_str(), "wb");
            if (f == nullptr) {
                closeAll();
                state.SkipWithError("cannot open a file");
                return;
            }
            files.push_back(f);
            if (std::fwrite(header.data(), 1, header.size(), f) != header.size()) {
                closeAll();
                state.SkipWithError("write failed");
                return;
            }
        }
        for (int pass = 0; pass < Passes; ++pass) {
            for (int c = 0; c < Channels; ++c) {
                if (std::fwrite(blocks[c].data(), 2, BlockSamples, files[c])
                    != static_cast<size_t>(BlockSamples)) {
                    closeAll();
                    state.SkipWithError("write failed");
                    return;
                }
            }
        }
        if (!closeAll()) {
            state.SkipWithError("closing failed");
            return;
        }
    }
    setCounters(state);
}

} // namespace

BENCHMARK(BM_AbfFileWriter)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_PlainBufferedWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
