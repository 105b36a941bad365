#include "pipeline/AbfDataWriterConsumer.h"

#include "devicelib/core/RelaxedAccess.h"
#include "pipeline/AbfFile.h"
#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataProducer.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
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
            if (current->writeHeaders(header) != AbfFile::Ok) {
                reportWriteFailure(current->getFileName(), current->errorString());
                return false;
            }
        }
        AbfFile* voltage
            = voltageColumn(c) >= 0 ? voltageFiles[static_cast<std::size_t>(c)].get() : nullptr;
        if (voltage != nullptr) {
            header.variant = AbfFile::Variant::Voltage;
            header.sampleInterval = voltageSampleInterval;
            if (voltage->writeHeaders(header) != AbfFile::Ok) {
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
        ok = file->writeTagSection() == AbfFile::Ok && file->writeFileInfo() == AbfFile::Ok
            && file->writeProtocolSection() == AbfFile::Ok;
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
    const auto refresh = [this](std::unique_ptr<AbfFile>& file) {
        if (file && file->isOpen() && file->writeFileInfo() != AbfFile::Ok) {
            reportWriteFailure(file->getFileName(), file->errorString());
            return false;
        }
        return true;
    };
    for (auto& file : currentFiles) {
        if (!refresh(file)) {
            return false;
        }
    }
    for (auto& file : voltageFiles) {
        if (!refresh(file)) {
            return false;
        }
    }
    return true;
}

bool AbfDataWriterConsumer::append(AbfFile& file, const int16_t* values, int64_t entries)
{
    if (entries == 0) {
        return true;
    }
    if (file.appendData(values, 2, entries) != AbfFile::Ok) {
        reportWriteFailure(file.getFileName(), file.errorString());
        return false;
    }
    return true;
}

void AbfDataWriterConsumer::prepareColumns()
{
    columns.clear();
    // Allocated for the channels recorded, once, and kept: a large board
    // recording a few channels does not hold every channel's arrays.
    // Each array begins on a cache line, so that the 32 rows of a block
    // fill whole lines of it, and a line more is allocated for that.
    const std::size_t lineValues = CacheLineBytes / sizeof(int16_t);
    const std::size_t stagingValues = 2 * static_cast<std::size_t>(stagingSize) + lineValues;
    const auto staging = [stagingValues](std::unique_ptr<int16_t[]>& array) {
        if (array == nullptr) {
            array = std::make_unique<int16_t[]>(stagingValues);
        }
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(array.get());
        const std::size_t skip = (CacheLineBytes - at % CacheLineBytes) % CacheLineBytes;
        return array.get() + skip / sizeof(int16_t);
    };
    for (int c : channels) {
        AbfFile* file = currentFiles[static_cast<std::size_t>(c)].get();
        if (file == nullptr) {
            continue;
        }
        Column column;
        column.currentFile = file;
        column.current = staging(currentStaging[static_cast<std::size_t>(c)]);
        column.currentAt = static_cast<std::size_t>(voltageChannelsNum + c);
        column.voltageAt = voltageColumn(c);
        if (column.voltageAt >= 0) {
            column.voltageFile = voltageFiles[static_cast<std::size_t>(column.voltageAt)].get();
            column.voltage = staging(voltageStaging[static_cast<std::size_t>(column.voltageAt)]);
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
void AbfDataWriterConsumer::stageRunOfEight(
    const int16_t* block, std::size_t r0, std::size_t j, bool mixed) const
{
    const std::size_t rowValues = static_cast<std::size_t>(channelsNum);
    // Eight rows of eight neighbouring values become eight vectors of one
    // channel's eight rows.
    const auto transpose = [rowValues](const int16_t* first, std::size_t at, __m128i out[8]) {
        // Named loads rather than an array: the compiler keeps them in
        // registers instead of a stack copy. The rows may be the ring's own
        // slots, which the writer may be rewriting: every load is a relaxed
        // atomic one, two aligned words where the values sit so, else value
        // by value.
        const auto load = [first, rowValues, at](std::size_t i) {
            const int16_t* values = first + i * rowValues + at;
            if (reinterpret_cast<std::uintptr_t>(values) % 8 == 0) {
                const auto* words = reinterpret_cast<const SharedWord*>(values);
                return _mm_set_epi64x(
                    static_cast<long long>(__atomic_load_n(words + 1, __ATOMIC_RELAXED)),
                    static_cast<long long>(__atomic_load_n(words, __ATOMIC_RELAXED)));
            }
            int16_t copy[8];
            relaxedLoadAll(copy, values, 8);
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(copy));
        };
        const __m128i a0 = load(0);
        const __m128i a1 = load(1);
        const __m128i a2 = load(2);
        const __m128i a3 = load(3);
        const __m128i a4 = load(4);
        const __m128i a5 = load(5);
        const __m128i a6 = load(6);
        const __m128i a7 = load(7);
        const __m128i t0 = _mm_unpacklo_epi16(a0, a1);
        const __m128i t1 = _mm_unpackhi_epi16(a0, a1);
        const __m128i t2 = _mm_unpacklo_epi16(a2, a3);
        const __m128i t3 = _mm_unpackhi_epi16(a2, a3);
        const __m128i t4 = _mm_unpacklo_epi16(a4, a5);
        const __m128i t5 = _mm_unpackhi_epi16(a4, a5);
        const __m128i t6 = _mm_unpacklo_epi16(a6, a7);
        const __m128i t7 = _mm_unpackhi_epi16(a6, a7);
        const __m128i u0 = _mm_unpacklo_epi32(t0, t2);
        const __m128i u1 = _mm_unpackhi_epi32(t0, t2);
        const __m128i u2 = _mm_unpacklo_epi32(t1, t3);
        const __m128i u3 = _mm_unpackhi_epi32(t1, t3);
        const __m128i u4 = _mm_unpacklo_epi32(t4, t6);
        const __m128i u5 = _mm_unpackhi_epi32(t4, t6);
        const __m128i u6 = _mm_unpacklo_epi32(t5, t7);
        const __m128i u7 = _mm_unpackhi_epi32(t5, t7);
        out[0] = _mm_unpacklo_epi64(u0, u4);
        out[1] = _mm_unpackhi_epi64(u0, u4);
        out[2] = _mm_unpacklo_epi64(u1, u5);
        out[3] = _mm_unpackhi_epi64(u1, u5);
        out[4] = _mm_unpacklo_epi64(u2, u6);
        out[5] = _mm_unpackhi_epi64(u2, u6);
        out[6] = _mm_unpacklo_epi64(u3, u7);
        out[7] = _mm_unpackhi_epi64(u3, u7);
    };
    for (std::size_t half = 0; half < BlockRows; half += 8) {
        const int16_t* first = block + half * rowValues;
        __m128i currents[8];
        transpose(first, columns[j].currentAt, currents);
        if (!mixed) {
            for (std::size_t k = 0; k < 8; ++k) {
                _mm_storeu_si128(
                    reinterpret_cast<__m128i*>(columns[j + k].current + r0 + half), currents[k]);
            }
            continue;
        }
        __m128i voltages[8];
        transpose(first, static_cast<std::size_t>(columns[j].voltageAt), voltages);
        for (std::size_t k = 0; k < 8; ++k) {
            // Current and voltage of each row, side by side.
            int16_t* to = columns[j + k].current + 2 * (r0 + half);
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi16(currents[k], voltages[k]));
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(to + 8), _mm_unpackhi_epi16(currents[k], voltages[k]));
        }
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
        for (const Column& column : columns) {
            if (!append(*column.currentFile, column.current, entries)) {
                return false;
            }
            if (column.voltageFile != nullptr
                && !append(*column.voltageFile, column.voltage, static_cast<int64_t>(voltages))) {
                return false;
            }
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
    const int64_t entries = static_cast<int64_t>(count * perRow);
    for (const Column& column : columns) {
        if (!append(*column.currentFile, column.current + offset * perRow, entries)) {
            return false;
        }
        if (column.voltageFile != nullptr
            && !append(*column.voltageFile, column.voltage, static_cast<int64_t>(voltages))) {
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
