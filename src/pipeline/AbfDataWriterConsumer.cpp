#include "pipeline/AbfDataWriterConsumer.h"

#include "devicelib/core/RelaxedAccess.h"
#include "devicelib/core/ResidentRing.h"
#include "devicelib/core/SampleConversion.h"
#include "pipeline/AbfFile.h"
#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataProducer.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <new>

#if defined(Q_OS_UNIX)
#include <time.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TAVU_RECORDER_AVX2 1
#else
#define TAVU_RECORDER_AVX2 0
#endif

namespace {

constexpr QIODevice::OpenMode WriteMode = QIODevice::WriteOnly | QIODevice::Truncate;
// Pause of the loop when the producer has stopped and nothing is left.
constexpr unsigned long IdleSleepMs = 20;
// Staging values per current channel for one pass: 2 S, with
// S = 2^floor(log2(StagingBudget / (2 I))).
constexpr double StagingBudget = 4194304.0;

enum VoltageFormat { VoltageWithCurrent = 0, VoltageSeparate = 1, NoVoltage = 2 };

// The dialog sends 0, 1 or 2; anything else is taken as the first option,
// as the dialog shows it.
int voltageFormatOf(const RecordSettings_t& settings)
{
    return (settings.voltageFormat == VoltageSeparate || settings.voltageFormat == NoVoltage)
        ? settings.voltageFormat
        : VoltageWithCurrent;
}

} // namespace

AbfDataWriterConsumer::AbfDataWriterConsumer(DeviceFacade* facade, DeviceDataProducer* producer)
    : DataWriterConsumer(facade, producer)
{
    extension = QStringLiteral(".abf");
    channelSuffix = QStringLiteral("_CH%1");
    bytesPerSample = 2;
    formatId = 0;
    valuesPerSample = 2;

    const int currents = std::max(currentChannelsNum, 1);
    stagingSize
        = 1u << static_cast<unsigned>(std::floor(std::log2(StagingBudget / (2.0 * currents))));
    halfStagingSize = std::max<uint32_t>(stagingSize / 2, 1);

    // A channel's staging arrays come with its first recording.
    currentStaging.resize(static_cast<std::size_t>(std::max(currentChannelsNum, 0)));
    voltageStaging.resize(static_cast<std::size_t>(std::max(voltageChannelsNum, 0)));
    currentFiles.resize(static_cast<std::size_t>(std::max(currentChannelsNum, 0)));
    voltageFiles.resize(static_cast<std::size_t>(std::max(voltageChannelsNum, 0)));
}

AbfDataWriterConsumer::~AbfDataWriterConsumer()
{
    onStopConsuming();
    // Files a failed start left open.
    discardFiles();
}

int AbfDataWriterConsumer::voltageColumn(int channel) const
{
    return channel < voltageChannelsNum ? channel : -1;
}

bool AbfDataWriterConsumer::openFiles()
{
    makeFileName();
    continuing = true;
    const bool separateVoltage = voltageFormatOf(recordingSettings) == VoltageSeparate;
    const auto open = [this](std::unique_ptr<AbfFile>& slot, const QString& name) {
        auto file = std::make_unique<AbfFile>();
        if (file->openFile(name, WriteMode) != AbfFile::Ok) {
            noteOpenFailure(name, file->errorString());
            return false;
        }
        slot = std::move(file);
        return true;
    };
    // The recording's folder, made once for every file of the chunk; a
    // folder that cannot be made is told with the first file.
    QString problem;
    if (!channels.empty() && !makeFolder(folder, &problem)) {
        noteOpenFailure(channelFileName(channels.front(), false), problem);
        return false;
    }
    for (int c : channels) {
        if (!open(currentFiles[static_cast<std::size_t>(c)], channelFileName(c, false))) {
            return false;
        }
        if (separateVoltage && voltageColumn(c) >= 0
            && !open(voltageFiles[static_cast<std::size_t>(c)], channelFileName(c, true))) {
            return false;
        }
    }
    return true;
}

bool AbfDataWriterConsumer::beginRecording()
{
    DataWriterConsumer::beginRecording();
    voltageDecimation = std::max(recordingSettings.voltageDecimationFactor, 1);
    sampleInterval = static_cast<float>(1.0e6 / effectiveRate);
    voltageSampleInterval = static_cast<float>(voltageDecimation) * sampleInterval;
    if (!writeAllHeaders()) {
        return false;
    }
    prepareColumns();
    return true;
}

bool AbfDataWriterConsumer::rewriteHeaders()
{
    return writeAllHeaders();
}

bool AbfDataWriterConsumer::keepsVoltage() const
{
    return voltageFormatOf(recordingSettings) != NoVoltage;
}

bool AbfDataWriterConsumer::writeAllHeaders()
{
#if defined(Q_OS_UNIX)
    // The local time zone, read once for the files of the chunk, whose
    // start times take it from here (AbfFile::writeHeaders).
    tzset();
#endif
    const int format = voltageFormatOf(recordingSettings);
    AbfFile::HeaderSettings header;
    header.currentRange = currentRange;
    header.voltageRange = voltageRange;
    header.samplingRate = effectiveRate;
    header.programVersion = programVersion;
    for (int c : channels) {
        header.channel = c;
        AbfFile* current = currentFiles[static_cast<std::size_t>(c)].get();
        if (current != nullptr) {
            header.variant = format == VoltageWithCurrent ? AbfFile::Variant::Mixed
                                                          : AbfFile::Variant::Current;
            header.sampleInterval = sampleInterval;
            if (current->buildHeaders(header) != AbfFile::Ok) {
                reportWriteFailure(current->getFileName(), current->errorString());
                return false;
            }
        }
        AbfFile* voltage
            = voltageColumn(c) >= 0 ? voltageFiles[static_cast<std::size_t>(c)].get() : nullptr;
        if (voltage != nullptr) {
            header.variant = AbfFile::Variant::Voltage;
            header.sampleInterval = voltageSampleInterval;
            if (voltage->buildHeaders(header) != AbfFile::Ok) {
                reportWriteFailure(voltage->getFileName(), voltage->errorString());
                return false;
            }
        }
    }
    return true;
}

bool AbfDataWriterConsumer::completeFile(std::unique_ptr<AbfFile>& file)
{
    if (!file) {
        return true;
    }
    bool ok = true;
    if (file->isOpen()) {
        // The tags after the samples, the final sample count, then the
        // protocol.
        ok = file->writeTagSection() == AbfFile::Ok
            && file->writeFileInfoAndProtocol() == AbfFile::Ok;
        if (!ok) {
            reportWriteFailure(file->getFileName(), file->errorString());
        }
        file->closeFile();
    }
    file.reset();
    return ok;
}

bool AbfDataWriterConsumer::endRecording()
{
    bool ok = true;
    for (auto& file : currentFiles) {
        ok = completeFile(file) && ok;
    }
    for (auto& file : voltageFiles) {
        ok = completeFile(file) && ok;
    }
    DataWriterConsumer::endRecording();
    return ok;
}

void AbfDataWriterConsumer::discardFiles()
{
    // Only the zeros that reserve the header were written: the file is no
    // recording, and no reader could open it.
    const auto discard = [](std::unique_ptr<AbfFile>& file) {
        if (!file) {
            return;
        }
        const QString name = file->getFileName();
        file.reset();
        if (!name.isEmpty()) {
            QFile::remove(name);
        }
    };
    for (auto& file : currentFiles) {
        discard(file);
    }
    for (auto& file : voltageFiles) {
        discard(file);
    }
}

bool AbfDataWriterConsumer::markGap(const DataGap& /*gap*/, const QString& comment)
{
    // Each file's tag sits after the values it holds so far.
    for (auto* files : {&currentFiles, &voltageFiles}) {
        for (auto& file : *files) {
            if (file && file->isOpen()) {
                file->addTag(file->getDataEntries(), comment);
            }
        }
    }
    return true;
}

bool AbfDataWriterConsumer::refreshHeaders()
{
    // Only the count changes between two refreshes; the next file's
    // object is asked for while one's count is written (see appendStaged).
    const auto refresh = [this](std::vector<std::unique_ptr<AbfFile>>& files) {
        for (std::size_t k = 0; k < files.size(); ++k) {
            AbfFile* file = files[k].get();
            if (file == nullptr || !file->isOpen()) {
                continue;
            }
            for (std::size_t n = k + 1; n < files.size(); ++n) {
                if (files[n] != nullptr) {
                    files[n]->askForAppend();
                    break;
                }
            }
            if (file->writeSampleCount() != AbfFile::Ok) {
                reportWriteFailure(file->getFileName(), file->errorString());
                return false;
            }
        }
        return true;
    };
    return refresh(currentFiles) && refresh(voltageFiles);
}

bool AbfDataWriterConsumer::writeKeptHeaders()
{
    const auto write = [this](std::unique_ptr<AbfFile>& file) {
        if (file && file->isOpen() && file->writeKeptHeaders() != AbfFile::Ok) {
            reportWriteFailure(file->getFileName(), file->errorString());
            return false;
        }
        return true;
    };
    for (auto& file : currentFiles) {
        if (!write(file)) {
            return false;
        }
    }
    for (auto& file : voltageFiles) {
        if (!write(file)) {
            return false;
        }
    }
    return true;
}

bool AbfDataWriterConsumer::append(AbfFile& file, const int16_t* values, int64_t entries)
{
    // A file with no values in this pass (a reduced-rate voltage file) has
    // its headers written all the same, should they still be kept: from the
    // chunk's first pass on, every file of it reads as a recording.
    const int result = entries == 0 ? file.writeKeptHeaders() : file.appendData(values, 2, entries);
    if (result != AbfFile::Ok) {
        reportWriteFailure(file.getFileName(), file.errorString());
        return false;
    }
    return true;
}

void AbfDataWriterConsumer::prepareColumns()
{
    columns.clear();
    wideStaging = wideRowLoopsInUse();
    // Allocated for the channels recorded, once, and kept: a large board
    // recording a few channels does not hold every channel's arrays, nor
    // voltage arrays unless a separate voltage file takes them. The arrays
    // a recording lacks come in one block of memory whose pages are all
    // brought in at once, on large pages where the system offers them: a
    // page fault for every small page of 384 channels' arrays took the
    // first recording about 15 ms. The block begins on a page and every
    // array is a whole number of cache lines long, so that each array
    // begins on a line and the 32 rows of a block fill whole lines of it.
    const std::size_t arrayBytes
        = (2 * static_cast<std::size_t>(stagingSize) * sizeof(int16_t) + CacheLineBytes - 1)
        / CacheLineBytes * CacheLineBytes;
    const bool separateVoltage = voltageFormatOf(recordingSettings) == VoltageSeparate;
    std::vector<int16_t**> missing;
    for (int c : channels) {
        if (currentFiles[static_cast<std::size_t>(c)] == nullptr) {
            continue;
        }
        int16_t*& current = currentStaging[static_cast<std::size_t>(c)];
        if (current == nullptr) {
            missing.push_back(&current);
        }
        const int v = voltageColumn(c);
        if (separateVoltage && v >= 0 && voltageStaging[static_cast<std::size_t>(v)] == nullptr) {
            missing.push_back(&voltageStaging[static_cast<std::size_t>(v)]);
        }
    }
    if (!missing.empty()) {
        std::unique_ptr<void, ResidentRingDeleter> block(
            allocateResidentRing(missing.size() * arrayBytes));
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        auto* at = static_cast<unsigned char*>(block.get());
        for (int16_t** array : missing) {
            if (*array == nullptr) {
                *array = reinterpret_cast<int16_t*>(at);
                at += arrayBytes;
            }
        }
        stagingBlocks.push_back(std::move(block));
    }
    for (int c : channels) {
        AbfFile* file = currentFiles[static_cast<std::size_t>(c)].get();
        if (file == nullptr) {
            continue;
        }
        Column column;
        column.currentFile = file;
        column.current = currentStaging[static_cast<std::size_t>(c)];
        column.currentAt = static_cast<std::size_t>(voltageChannelsNum + c);
        column.voltageAt = voltageColumn(c);
        if (column.voltageAt >= 0) {
            column.voltageFile = voltageFiles[static_cast<std::size_t>(column.voltageAt)].get();
            column.voltage = voltageStaging[static_cast<std::size_t>(column.voltageAt)];
        }
        columns.push_back(column);
    }
    // The part of a row the recording takes: its channels' currents, and
    // their voltages when the files hold them.
    const bool withVoltage = voltageFormatOf(recordingSettings) != NoVoltage;
    std::size_t low = static_cast<std::size_t>(channelsNum);
    std::size_t high = 0;
    for (const Column& column : columns) {
        low = std::min(low, column.currentAt);
        high = std::max(high, column.currentAt + 1);
        if (withVoltage && column.voltageAt >= 0) {
            low = std::min(low, static_cast<std::size_t>(column.voltageAt));
            high = std::max(high, static_cast<std::size_t>(column.voltageAt) + 1);
        }
    }
    firstReadColumn = low < high ? static_cast<uint32_t>(low) : 0;
    readColumns = low < high ? static_cast<uint32_t>(high - low) : 0;
    // Runs of eight channels that sit side by side in a row (and whose
    // voltages do too) are staged eight at a time.
    for (std::size_t j = 0; j + RunColumns <= columns.size();) {
        bool run = columns[j].voltageAt >= 0;
        for (std::size_t k = 1; run && k < RunColumns; ++k) {
            run = columns[j + k].currentAt == columns[j].currentAt + k
                && columns[j + k].voltageAt == columns[j].voltageAt + static_cast<int>(k);
        }
        columns[j].runOfEight = run;
        j += run ? RunColumns : 1;
    }
}

void AbfDataWriterConsumer::askForNextStaging(
    std::size_t from, std::size_t to, std::size_t r0, bool mixed) const
{
    const std::size_t perRow = mixed ? 2 : 1;
    const std::size_t next = perRow * (r0 + BlockRows);
    const std::size_t values = perRow * BlockRows;
    if (next + values > 2 * static_cast<std::size_t>(stagingSize)) {
        return;
    }
    for (std::size_t j = from; j < to; ++j) {
        const char* at = reinterpret_cast<const char*>(columns[j].current + next);
        for (std::size_t k = 0; k < values * sizeof(int16_t); k += 64) {
            __builtin_prefetch(at + k, 1, 3);
        }
    }
}

void AbfDataWriterConsumer::stageBlock(
    const int16_t* block, std::size_t r0, std::size_t rows, bool mixed) const
{
    const std::size_t rowValues = static_cast<std::size_t>(channelsNum);
    // Inside a read: the next block is asked for in as many shares as there
    // are columns, one with each, so that its lines arrive while this block
    // is taken apart without the requests queueing up all at once.
    const DataHook* hook = dataHook.get();
    const std::size_t shares = columns.size();
    std::size_t j = 0;
    while (j < columns.size()) {
#if defined(__SSE2__)
        if (columns[j].runOfEight && rows == BlockRows) {
            if (hook != nullptr) {
                hook->askForNextBlock(j, j + RunColumns, shares);
            }
            askForNextStaging(j, j + RunColumns, r0, mixed);
            stageRunOfEight(block, r0, j, mixed);
            j += RunColumns;
            continue;
        }
#endif
        if (hook != nullptr) {
            hook->askForNextBlock(j, j + 1, shares);
        }
        askForNextStaging(j, j + 1, r0, mixed);
        const Column& column = columns[j++];
        const int16_t* row = block;
        if (mixed) {
            int16_t* to = column.current + 2 * r0;
            for (std::size_t r = 0; r < rows; ++r, row += rowValues, to += 2) {
                to[0] = relaxedLoad(row + column.currentAt);
                to[1] = column.voltageAt >= 0 ? relaxedLoad(row + column.voltageAt) : int16_t{0};
            }
        } else {
            int16_t* to = column.current + r0;
            for (std::size_t r = 0; r < rows; ++r, row += rowValues) {
                to[r] = relaxedLoad(row + column.currentAt);
            }
        }
    }
}

#if defined(__SSE2__)
namespace {

// Four neighbouring values of a row, in the low half of a vector. The rows
// may be the ring's own slots, which the writer may be rewriting: the load
// is one relaxed atomic load of the aligned word that holds them, or, off
// word boundaries, one per value.
template <bool Aligned> inline __m128i loadFour(const int16_t* values)
{
    if (Aligned) {
        return _mm_set_epi64x(0,
            static_cast<long long>(
                __atomic_load_n(reinterpret_cast<const SharedWord*>(values), __ATOMIC_RELAXED)));
    }
    int16_t copy[8] = {};
    relaxedLoadAll(copy, values, 4);
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(copy));
}

// Four channels' values of eight rows (the four values of each row at
// values + i * rowValues) become each channel's eight rows, stored at
// to[k]. Rows are loaded four values (one word) at a time, so the first
// step interleaves two rows' words into one full vector: no shuffle is
// spent on joining loaded halves, and every shuffle works on full vectors.
template <bool Aligned>
inline void transposeFourByEight(const int16_t* values, std::size_t rowValues, int16_t* const to[4])
{
    const auto row
        = [values, rowValues](std::size_t i) { return loadFour<Aligned>(values + i * rowValues); };
    const __m128i p01 = _mm_unpacklo_epi16(row(0), row(1));
    const __m128i p23 = _mm_unpacklo_epi16(row(2), row(3));
    const __m128i p45 = _mm_unpacklo_epi16(row(4), row(5));
    const __m128i p67 = _mm_unpacklo_epi16(row(6), row(7));
    const __m128i a = _mm_unpacklo_epi32(p01, p23);
    const __m128i b = _mm_unpackhi_epi32(p01, p23);
    const __m128i c = _mm_unpacklo_epi32(p45, p67);
    const __m128i d = _mm_unpackhi_epi32(p45, p67);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to[0]), _mm_unpacklo_epi64(a, c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to[1]), _mm_unpackhi_epi64(a, c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to[2]), _mm_unpacklo_epi64(b, d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to[3]), _mm_unpackhi_epi64(b, d));
}

// The same for four rows of four channels' currents and voltages: each
// channel's four rows of (current, voltage) pairs, stored at to[k].
template <bool Aligned>
inline void pairFourByFour(
    const int16_t* currents, const int16_t* voltages, std::size_t rowValues, int16_t* const to[4])
{
    const auto row = [currents, voltages, rowValues](std::size_t i) {
        return _mm_unpacklo_epi16(loadFour<Aligned>(currents + i * rowValues),
            loadFour<Aligned>(voltages + i * rowValues));
    };
    const __m128i y0 = row(0);
    const __m128i y1 = row(1);
    const __m128i y2 = row(2);
    const __m128i y3 = row(3);
    const __m128i a = _mm_unpacklo_epi32(y0, y1);
    const __m128i b = _mm_unpackhi_epi32(y0, y1);
    const __m128i c = _mm_unpacklo_epi32(y2, y3);
    const __m128i d = _mm_unpackhi_epi32(y2, y3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to[0]), _mm_unpacklo_epi64(a, c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to[1]), _mm_unpackhi_epi64(a, c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to[2]), _mm_unpacklo_epi64(b, d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to[3]), _mm_unpackhi_epi64(b, d));
}

#if TAVU_RECORDER_AVX2
// Four values of a row (an aligned word, one relaxed atomic load) in the
// low half of the lower lane, those of the row four rows on in the low half
// of the upper lane.
__attribute__((target("avx2"))) inline __m256i loadFourOfTwoRows(
    const int16_t* values, std::size_t rowValues)
{
    const __m128i low = _mm_cvtsi64_si128(static_cast<long long>(
        __atomic_load_n(reinterpret_cast<const SharedWord*>(values), __ATOMIC_RELAXED)));
    const __m128i high = _mm_cvtsi64_si128(static_cast<long long>(__atomic_load_n(
        reinterpret_cast<const SharedWord*>(values + 4 * rowValues), __ATOMIC_RELAXED)));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// The (current, voltage) pairs of four channels in a row, lower lane, and
// in the row four rows on, upper lane.
__attribute__((target("avx2"))) inline __m256i pairsOfTwoRows(
    const int16_t* currents, const int16_t* voltages, std::size_t rowValues)
{
    return _mm256_unpacklo_epi16(
        loadFourOfTwoRows(currents, rowValues), loadFourOfTwoRows(voltages, rowValues));
}

// pairFourByFour for rows rows (a multiple of eight) of a run of eight
// channels whose values sit on whole words, two rows in each step: the
// lower lane takes rows h to h + 3, the upper lane rows h + 4 to h + 7, so
// that each channel's eight rows of pairs come out as one 32-byte store.
__attribute__((target("avx2"))) void pairRunOfEightAvx2(const int16_t* currents,
    const int16_t* voltages, std::size_t rowValues, std::size_t rows, int16_t* const to[8])
{
    for (std::size_t g = 0; g < 8; g += 4) {
        for (std::size_t h = 0; h < rows; h += 8) {
            const std::size_t first = h * rowValues + g;
            const int16_t* c0 = currents + first;
            const int16_t* v0 = voltages + first;
            const __m256i y0 = pairsOfTwoRows(c0, v0, rowValues);
            const __m256i y1 = pairsOfTwoRows(c0 + rowValues, v0 + rowValues, rowValues);
            const __m256i y2 = pairsOfTwoRows(c0 + 2 * rowValues, v0 + 2 * rowValues, rowValues);
            const __m256i y3 = pairsOfTwoRows(c0 + 3 * rowValues, v0 + 3 * rowValues, rowValues);
            const __m256i a = _mm256_unpacklo_epi32(y0, y1);
            const __m256i b = _mm256_unpackhi_epi32(y0, y1);
            const __m256i c = _mm256_unpacklo_epi32(y2, y3);
            const __m256i d = _mm256_unpackhi_epi32(y2, y3);
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(to[g] + 2 * h), _mm256_unpacklo_epi64(a, c));
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(to[g + 1] + 2 * h), _mm256_unpackhi_epi64(a, c));
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(to[g + 2] + 2 * h), _mm256_unpacklo_epi64(b, d));
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(to[g + 3] + 2 * h), _mm256_unpackhi_epi64(b, d));
        }
    }
}
#endif

} // namespace

template <bool Aligned>
void AbfDataWriterConsumer::stageRunOfEightAs(
    const int16_t* block, std::size_t r0, std::size_t j, bool mixed) const
{
    const std::size_t rowValues = static_cast<std::size_t>(channelsNum);
    // Each half of the run, four channels, through the whole block.
    for (std::size_t g = j; g < j + RunColumns; g += 4) {
        const Column* run = &columns[g];
        const int16_t* currents = block + run[0].currentAt;
        if (!mixed) {
            for (std::size_t h = 0; h < BlockRows; h += 8) {
                int16_t* const to[4] = {run[0].current + r0 + h, run[1].current + r0 + h,
                    run[2].current + r0 + h, run[3].current + r0 + h};
                transposeFourByEight<Aligned>(currents + h * rowValues, rowValues, to);
            }
            continue;
        }
        const int16_t* voltages = block + run[0].voltageAt;
        for (std::size_t h = 0; h < BlockRows; h += 4) {
            const std::size_t at = 2 * (r0 + h);
            int16_t* const to[4] = {
                run[0].current + at, run[1].current + at, run[2].current + at, run[3].current + at};
            pairFourByFour<Aligned>(
                currents + h * rowValues, voltages + h * rowValues, rowValues, to);
        }
    }
}

void AbfDataWriterConsumer::stageRunOfEight(
    const int16_t* block, std::size_t r0, std::size_t j, bool mixed) const
{
    // Every row's four values sit in one aligned word when the first row's
    // do and rows are whole words long.
    const std::size_t rowValues = static_cast<std::size_t>(channelsNum);
    const auto onWords = [block, rowValues](std::size_t at) {
        return rowValues % 4 == 0 && reinterpret_cast<std::uintptr_t>(block + at) % 8 == 0;
    };
    const bool aligned = onWords(columns[j].currentAt)
        && (!mixed || onWords(static_cast<std::size_t>(columns[j].voltageAt)));
#if TAVU_RECORDER_AVX2
    // Mixed files take two values a row per channel, whose shuffling the
    // wide registers halve. Currents alone were measured no faster in them:
    // that loop is bound by its loads.
    if (aligned && mixed && wideStaging) {
        const Column* run = &columns[j];
        int16_t* const to[RunColumns] = {run[0].current + 2 * r0, run[1].current + 2 * r0,
            run[2].current + 2 * r0, run[3].current + 2 * r0, run[4].current + 2 * r0,
            run[5].current + 2 * r0, run[6].current + 2 * r0, run[7].current + 2 * r0};
        pairRunOfEightAvx2(block + run[0].currentAt,
            block + static_cast<std::size_t>(run[0].voltageAt), rowValues, BlockRows, to);
        return;
    }
#endif
    if (aligned) {
        stageRunOfEightAs<true>(block, r0, j, mixed);
    } else {
        stageRunOfEightAs<false>(block, r0, j, mixed);
    }
}
#endif

bool AbfDataWriterConsumer::writeRows(const int16_t* rows, uint64_t count)
{
    if (rows == nullptr) {
        return writeStagedRows(count);
    }
    const std::size_t rowValues = static_cast<std::size_t>(channelsNum);
    const int format = voltageFormatOf(recordingSettings);
    const bool mixed = format == VoltageWithCurrent;

    for (uint64_t done = 0; done < count;) {
        const std::size_t pass
            = static_cast<std::size_t>(std::min<uint64_t>(count - done, stagingSize));
        const int16_t* first = rows + done * rowValues;
        done += pass;

        // Rows are taken in small blocks, channel by channel within a block:
        // the block's rows stay in the processor's caches while each
        // channel's staged values fill whole cache lines.
        for (std::size_t r0 = 0; r0 < pass; r0 += BlockRows) {
            stageBlock(first + r0 * rowValues, r0, std::min(BlockRows, pass - r0), mixed);
        }
        std::size_t voltages = 0;
        if (format == VoltageSeparate) {
            // One voltage sample per voltageDecimation rows, counted over the
            // whole recording: decimationCounter rows have passed since the
            // last one, so the next is due voltageDecimation - 1 -
            // decimationCounter rows into this pass.
            const std::size_t step = static_cast<std::size_t>(voltageDecimation);
            std::size_t r = step - 1 - static_cast<std::size_t>(decimationCounter);
            for (; r < pass; r += step) {
                const int16_t* row = first + r * rowValues;
                for (const Column& column : columns) {
                    if (column.voltageFile != nullptr) {
                        column.voltage[voltages] = row[column.voltageAt];
                    }
                }
                ++voltages;
            }
            decimationCounter
                = static_cast<int>((static_cast<std::size_t>(decimationCounter) + pass) % step);
        }
        const int64_t entries = static_cast<int64_t>(pass) * (mixed ? 2 : 1);
        if (!appendStaged(0, entries, static_cast<int64_t>(voltages))) {
            return false;
        }
    }
    return true;
}

void AbfDataWriterConsumer::stageReadBlock(const int16_t* block, std::size_t at, std::size_t rows)
{
    const int format = voltageFormatOf(recordingSettings);
    stageBlock(block, at, rows, format == VoltageWithCurrent);
    if (format == VoltageSeparate) {
        // Every row's voltage; writeStagedRows keeps one in voltageDecimation.
        const std::size_t rowValues = static_cast<std::size_t>(channelsNum);
        for (const Column& column : columns) {
            if (column.voltageFile == nullptr) {
                continue;
            }
            const int16_t* row = block + column.voltageAt;
            for (std::size_t r = 0; r < rows; ++r, row += rowValues) {
                column.voltage[at + r] = relaxedLoad(row);
            }
        }
    }
}

bool AbfDataWriterConsumer::writeStagedRows(uint64_t count)
{
    const int format = voltageFormatOf(recordingSettings);
    const bool mixed = format == VoltageWithCurrent;
    // The rows of the read staged before these, those dropped first included.
    const std::size_t offset = static_cast<std::size_t>(stagedFront + storedOfRead);
    std::size_t voltages = 0;
    if (format == VoltageSeparate) {
        // One voltage sample per voltageDecimation rows, counted over the
        // whole recording (see writeRows), moved to the front of the
        // staged voltages: each goes to an index at or below the one it
        // comes from, and below every one still to be written.
        const std::size_t step = static_cast<std::size_t>(voltageDecimation);
        std::size_t r = step - 1 - static_cast<std::size_t>(decimationCounter);
        for (; r < count; r += step) {
            for (const Column& column : columns) {
                if (column.voltageFile != nullptr) {
                    column.voltage[voltages] = column.voltage[offset + r];
                }
            }
            ++voltages;
        }
        decimationCounter
            = static_cast<int>((static_cast<std::size_t>(decimationCounter) + count) % step);
    }
    const std::size_t perRow = mixed ? 2 : 1;
    return appendStaged(
        offset * perRow, static_cast<int64_t>(count * perRow), static_cast<int64_t>(voltages));
}

bool AbfDataWriterConsumer::appendStaged(std::size_t from, int64_t entries, int64_t voltages)
{
    for (std::size_t j = 0; j < columns.size(); ++j) {
        const Column& column = columns[j];
        // Each write to the system leaves little of the recorder's own data
        // in the caches: the next channel's file objects are asked for now,
        // to arrive while this channel's write runs.
        if (j + 1 < columns.size()) {
            const Column& next = columns[j + 1];
            next.currentFile->askForAppend();
            if (next.voltageFile != nullptr) {
                next.voltageFile->askForAppend();
            }
        }
        if (!append(*column.currentFile, column.current + from, entries)) {
            return false;
        }
        if (column.voltageFile != nullptr
            && !append(*column.voltageFile, column.voltage, voltages)) {
            return false;
        }
    }
    return true;
}

int64_t AbfDataWriterConsumer::currentRowBytes() const
{
    return voltageFormatOf(recordingSettings) == VoltageWithCurrent ? 4 : 2;
}

uint64_t AbfDataWriterConsumer::nextReadRows() const
{
    if (columns.empty()) {
        return stagingSize;
    }
    // Every current file of a chunk holds as many values as the others.
    const int64_t rowBytes = currentRowBytes();
    const int64_t next = columns.front().currentFile->nextDataByte(2);
    const int64_t passBytes = rowBytes * int64_t{stagingSize};
    int64_t boundary = PageBytes;
    while (boundary * 2 <= passBytes) {
        boundary *= 2;
    }
    // A shorter pass that reaches the boundary (with passes of less than a
    // page, a whole pass when none does).
    const int64_t over = (next + passBytes) % boundary;
    const int64_t rows = int64_t{stagingSize} - over / rowBytes;
    if (next <= 0 || over % rowBytes != 0 || rows < 1) {
        return stagingSize;
    }
    return static_cast<uint64_t>(rows);
}

void AbfDataWriterConsumer::run()
{
    // Both reports come from the recorder thread itself, first and last:
    // receivers in other threads get them queued, in this order.
    emit sigRecording(true);
    decimationCounter = 0;
    minRows = static_cast<int>(
        std::min<double>(halfStagingSize, std::floor(0.05 * effectiveRate + 0.5)));
    // A recording of no rows at all ends at once.
    bool ok = beginRecording() && storeRows(nullptr, 0);
    while (ok && dataHook != nullptr && !isStopRequested()) {
        // At most one pass of rows, staged channel by channel straight from
        // the ring's slots (no copy of the rows first), a few rows at a time
        // so that they stay in the cache.
        uint64_t handed = 0;
        const bool read = dataHook->readRawBlocks(
            static_cast<uint32_t>(std::max(minRows, 0)), nextReadRows(), BlockRows,
            [this, &handed](const int16_t* block, uint64_t at, uint64_t n) {
                stageReadBlock(block, static_cast<std::size_t>(at), static_cast<std::size_t>(n));
                handed = at + n;
            },
            // A shorter read ends on a page boundary of the files too; the
            // next block is asked for channel by channel (stageBlock).
            RawBlockReading{static_cast<uint64_t>(PageBytes / currentRowBytes()), true,
                firstReadColumn, readColumns});
        if (!read) {
            // No rows for a whole wait: files whose headers wait for their
            // first samples read as recordings of none meanwhile.
            ok = writeKeptHeaders();
            continue;
        }
        reportLostRows();
        // Rows the ring's writer reached while they were staged are dropped.
        stagedFront = dataHook->lastDroppedRows();
        const uint64_t rows = handed - stagedFront;
        storedOfRead = 0;
        // The gaps of the read at their places among its rows.
        ok = storeRowsAndGaps(nullptr, rows);
        if (ok && rows == 0) {
            // The producer has stopped and nothing is left.
            ok = writeKeptHeaders();
            QThread::msleep(IdleSleepMs);
        }
    }
    // The last files are completed and the cursor goes, whatever ended the
    // recording (a chunk that could not be opened included).
    chunkSwitch = false;
    endRecording();
    emit sigRecording(false);
    reportStopped();
}
