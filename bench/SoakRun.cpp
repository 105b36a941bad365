// Soak run (a program, not a test): the 384-channel simulated amplifier on
// its Opal Kelly module streams at its highest rate (80 kHz, 768 values per
// row) in real time for a set time while every current channel is recorded
// to ABF files in chunks, and the faults the simulated board can inject are
// injected in turn: corrupted and dropped stream bytes, failed and short
// pipe reads, refused register writes, a module lost for a moment, a module
// lost for seconds (a lost link), and the recorder stalled for 20 s (the
// ring overwrites what it has not read).
//
// At the end it checks and prints:
// - rows: every row that reached the ring during the recording is in the
//   files or in a gap of known size (exact); the rows the board produced
//   that never reached the ring fit into the gaps of unknown size the
//   device reported, each of which can hold the rows the board produced
//   over the time it spans in the stream (no silent loss beyond what the
//   device buffers can hold at the end of the run and at each gap);
// - every fault that loses rows has a gap of its cause at its place in the
//   stream (the gaps are placed by their rows, not by when the recorder
//   came to them, which a loaded machine delays by seconds);
// - the gap log holds one line per gap and each file one tag per gap of its
//   chunk;
// - memory: resident size after the warm-up and at the end;
// - the recorder never reported an error other than the first gap.
// Completed chunks are checked and deleted as the run goes, so that the
// disk holds two chunks at most.
//
// Usage: SoakRun [--seconds N] [--folder PATH] [--stall-seconds N]
// (default 600 s, a temporary folder, a 20 s stall). Exit status 0 when
// every check holds.

#include "devicelib/core/Clock.h"
#include "devicelib/core/MessageDispatcher.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/platform/simulated/SimulatedBitstream.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedOpalKellyModule.h"
#include "pipeline/AbfDataWriterConsumer.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using sim::SimulatedDeviceRegistry;
using sim::SimulatedOpalKellyModule;
using Clock = std::chrono::steady_clock;

constexpr const char* Serial = "SIMOK_T005";
constexpr uint16_t CurrentChannels = 384;
constexpr double RateHz = 80000.0;
constexpr uint16_t HighestRateIdx = 4;
constexpr double ChunkSeconds = 10.0;
// A data frame: the 16-bit sync word and 768 16-bit values.
constexpr double FrameBytes = 2.0 + 768.0 * 2.0;
// Frames the board repeats once they are built (its signal generator would
// take more than a core at this rate).
constexpr uint32_t RepeatedFrames = 80000;
// One cycle of faults, then the stall (see run()).
constexpr auto CycleLength = 60s;

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0.0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
        }
    }
    return 0.0;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The recorder, with a stall that a fault can ask for: the next write waits
// for the given time, as a recorder held up by a slow disk would.
class SoakRecorder : public AbfDataWriterConsumer {
public:
    using AbfDataWriterConsumer::AbfDataWriterConsumer;
    void stallNextWrite(std::chrono::milliseconds time) { stall_ = time.count(); }

protected:
    bool writeRows(const int16_t* rows, uint64_t count) override
    {
        const long long ms = stall_.exchange(0);
        if (ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
        return AbfDataWriterConsumer::writeRows(rows, count);
    }

private:
    std::atomic<long long> stall_{0};
};

// The sample count and tag count of a completed file, from its header.
struct FileCounts {
    bool ok = false;
    int64_t entries = 0;
    int64_t tags = 0;
};

FileCounts readCounts(const QString& path)
{
    FileCounts c;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return c;
    }
    const QByteArray head = f.read(512);
    if (head.size() < 512) {
        return c;
    }
    const auto* b = reinterpret_cast<const uchar*>(head.constData());
    c.entries = qFromLittleEndian<qint64>(b + 236 + 8);
    c.tags = qFromLittleEndian<qint64>(b + 252 + 8);
    c.ok = true;
    return c;
}

struct Fault {
    const char* name;
    // The cause of the gap it must leave ("data loss", "link lost", "fell
    // behind"), or null for a fault that loses no rows.
    const char* cause;
    Clock::time_point at;
    // Rows in the ring when it was injected: its gaps lie at or after them.
    uint64_t ringAt = 0;
    // For a lost module: whether the device noticed before it came back.
    bool noticed = true;
};

// A gap as the recording's gap log holds it.
struct LoggedGap {
    int64_t recordingRow = 0;
    bool known = false;
    int64_t rows = 0;
    std::string cause;
    // Rows of the ring before it (the ring's count when it was recorded).
    uint64_t ringRow = 0;
};

struct Options {
    double seconds = 600.0;
    double stallSeconds = 20.0;
    QString folder;
};

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            return false;
        }
        if (arg == "--seconds") {
            o.seconds = std::atof(argv[++i]);
        } else if (arg == "--stall-seconds") {
            o.stallSeconds = std::atof(argv[++i]);
        } else if (arg == "--folder") {
            o.folder = QString::fromLocal8Bit(argv[++i]);
        } else {
            return false;
        }
    }
    return o.seconds > 0.0;
}

int run(const Options& options)
{
    QTemporaryDir temporary;
    const QString root = options.folder.isEmpty() ? temporary.path() : options.folder;
    QDir().mkpath(root + QStringLiteral("/FW"));
    QDir().mkpath(root + QStringLiteral("/home"));
    // The calibration folder is looked for in the home folder.
    qputenv("HOME", (root + QStringLiteral("/home")).toLocal8Bit());
    const std::string fw = (root + QStringLiteral("/FW/")).toStdString();
    if (!sim::SimulatedBitstream::write(fw + "Harvel_V04.bit", "Harvel_V04.bit")) {
        std::printf("cannot write the design file in %s\n", fw.c_str());
        return 2;
    }

    SimulatedDeviceRegistry& registry = SimulatedDeviceRegistry::global();
    registry.clear();
    if (!registry.attachSerials({Serial}).empty()) {
        std::printf("cannot attach the simulated module %s\n", Serial);
        return 2;
    }
    const auto module = registry.findAs<SimulatedOpalKellyModule>(Serial);
    module->setRepeatedPeriod(RepeatedFrames);

    MessageDispatcher* rawDevice = nullptr;
    if (MessageDispatcher::connectDevice(Serial, rawDevice, fw) != Success
        || rawDevice == nullptr) {
        std::printf("the simulated amplifier did not connect\n");
        return 2;
    }
    std::unique_ptr<MessageDispatcher> device(rawDevice);
    device->setRxMessageTypeEnabled(MsgTypeIdAcquisitionHeader, false);
    device->setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataLoss, true);
    device->setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataOverflow, true);
    device->setSamplingRate(HighestRateIdx, true);
    std::this_thread::sleep_for(1s); // the new rate reaches the board

    DeviceFacade facade(device.get(), "");
    DeviceDataProducer producer(&facade);
    if (!producer.isRingAllocated()) {
        std::printf("no memory for the ring\n");
        return 2;
    }

    SoakRecorder recorder(&facade, &producer);
    std::atomic<int> recorderErrors{0};
    std::string firstError;
    QObject::connect(
        &recorder, &DataWriterConsumer::sigError, &recorder,
        [&](QString message) {
            if (!message.startsWith(DataWriterConsumer::rowsLostText())) {
                if (recorderErrors++ == 0) {
                    firstError = message.toStdString();
                }
            }
        },
        Qt::DirectConnection);
    const QString recordings = root + QStringLiteral("/recordings/");
    RecordSettings_t settings;
    settings.voltageFormat = 2; // currents only
    settings.recordDuration = 0.0;
    settings.chunkDuration = ChunkSeconds;
    recorder.onFilePathSet(recordings);
    recorder.onFilenameSet(QStringLiteral("soak"));
    recorder.onRecordingSettingsSet(settings);
    recorder.onSamplingRateChanged(Measurement_t(RateHz, PrefixNone, "Hz"));
    recorder.onDownsamplingRatioChanged(1);
    recorder.onCurrentRangeChanged(RangedMeasurement_t(
        -10000.0, 10000.0 * 32767.0 / 32768.0, 10000.0 / 32768.0, PrefixPico, "A"));
    recorder.onVoltageRangeChanged(RangedMeasurement_t(-4096.0, 4095.875, 0.125, PrefixMilli, "V"));

    // The recording starts before the producer, so that it holds every row
    // of the ring from the first on.
    std::vector<uint16_t> channels;
    for (uint16_t c = 0; c < CurrentChannels; ++c) {
        channels.push_back(c);
    }
    const uint64_t ringAtStart = DeviceDataBuffer::writeCount();
    recorder.onRecordSelectedChannels(channels, std::vector<bool>(channels.size(), true));
    if (!recorder.isRunning()) {
        std::printf("the recording did not start\n");
        return 2;
    }
    const uint64_t producedAtStart = module->producedSamples();
    producer.start(QThread::HighPriority);
    const Clock::time_point start = Clock::now();
    const QString folder = recordings + QStringLiteral("soak/");
    std::printf("soak: %.0f s, 384 + 384 channels at 80 kHz, recording %d current channels in "
                "%.0f s chunks under %s\n",
        options.seconds, CurrentChannels, ChunkSeconds, qPrintable(folder));
    std::fflush(stdout);

    // The faults of one cycle, at their second in the cycle, with the cause
    // of the gap each must leave (null: it loses no rows).
    struct Planned {
        double at;
        const char* name;
        const char* cause;
    };
    // clang-format off
    const Planned plan[] = {
        {2.0,  "corrupted stream bytes",   "data loss"},
        {5.0,  "dropped stream bytes",     "data loss"},
        {8.0,  "failed pipe reads",        nullptr},
        {11.0, "short pipe reads",         nullptr},
        {14.0, "refused register writes",  nullptr},
        {17.0, "module lost for a moment", "data loss"},
        {20.0, "module lost for 3 s",      "link lost"},
        {28.0, "recorder stalled",         "fell behind"},
    };
    // clang-format on
    // The board's and the ring's counts once the backlog of the start has
    // been taken (the device reads from its connection on, the producer
    // only from now): the rows produced from here on are compared with the
    // rows that reached the ring from here on.
    constexpr double BaselineAt = 1.0;
    uint64_t producedAtBase = producedAtStart;
    uint64_t ringAtBase = ringAtStart;
    bool baseTaken = false;
    const double cycle = std::chrono::duration<double>(CycleLength).count();
    std::vector<Fault> faults;
    std::size_t next = 0;
    int cycleNo = 0;
    double rssWarm = 0.0;
    double rssMax = 0.0;
    int checkedChunks = 0;
    int64_t rowsInFiles = 0;
    int64_t tagsInFiles = 0;
    bool filesOk = true;
    std::map<int, int64_t> tagsPerChunk;

    const auto upstreamGaps = [&] { return producer.getUnknownGaps(); };
    const auto allGaps = [&] { return recorder.getGapsCount(); };

    // Checks the files of every chunk below `below` and deletes them.
    const auto takeChunks = [&](int below) {
        for (; checkedChunks < below; ++checkedChunks) {
            int64_t entries = -1;
            int64_t tags = -1;
            for (uint16_t c = 0; c < CurrentChannels; ++c) {
                const QString file = folder
                    + QStringLiteral("soak_CH%1_%2.abf")
                          .arg(c + 1, 3, 10, QLatin1Char('0'))
                          .arg(checkedChunks, 3, 10, QLatin1Char('0'));
                const FileCounts counts = readCounts(file);
                if (!counts.ok
                    || (entries >= 0 && (counts.entries != entries || counts.tags != tags))) {
                    std::printf("chunk %03d: %s is missing or differs from channel 1\n",
                        checkedChunks, qPrintable(QFileInfo(file).fileName()));
                    filesOk = false;
                }
                entries = counts.entries;
                tags = counts.tags;
                QFile::remove(file);
            }
            rowsInFiles += entries;
            tagsInFiles += tags;
            tagsPerChunk[checkedChunks] = tags;
        }
    };
    // The highest chunk number whose first file exists.
    const auto lastChunk = [&] {
        int last = checkedChunks - 1;
        while (QFileInfo::exists(
            folder + QStringLiteral("soak_CH001_%1.abf").arg(last + 1, 3, 10, QLatin1Char('0')))) {
            ++last;
        }
        return last;
    };

    // Once a second: rows the board produced and rows into the ring so far,
    // and the gaps the device reported (see the quiet-stretch check).
    struct Sample {
        double t;
        uint64_t produced;
        uint64_t ring;
        uint64_t upstreamGaps;
    };
    std::vector<Sample> samples;
    // At every turn (50 ms): rows the board produced and rows in the ring,
    // which place each gap in time (see the row check).
    struct Mark {
        uint64_t produced;
        uint64_t ring;
    };
    std::vector<Mark> marks;
    double lastPrint = 0.0;
    while (secondsSince(start) < options.seconds) {
        std::this_thread::sleep_for(50ms);
        marks.push_back({module->producedSamples(), DeviceDataBuffer::writeCount()});
        const double t = secondsSince(start);
        if (!baseTaken && t >= BaselineAt) {
            baseTaken = true;
            producedAtBase = marks.back().produced;
            ringAtBase = marks.back().ring;
        }
        const double inCycle = t - cycleNo * cycle;
        if (inCycle >= cycle) {
            ++cycleNo;
            next = 0;
            continue;
        }
        if (next < std::size(plan) && inCycle >= plan[next].at) {
            const Planned& p = plan[next++];
            Fault f{p.name, p.cause, Clock::now(), DeviceDataBuffer::writeCount()};
            const std::string name = p.name;
            if (name == "corrupted stream bytes") {
                // The sync word of a data frame some 65 frames ahead: the
                // frame cannot be told from the bytes around it and is lost
                // (values corrupted inside a frame are not lost rows: the
                // frames carry no check sum).
                const uint64_t frame = module->dataFrameBytes();
                module->corruptStreamBytes((module->producedBytes() / frame + 65) * frame, 2);
            } else if (name == "dropped stream bytes") {
                module->dropStreamBytes(module->producedBytes() + 100000, 3000);
            } else if (name == "failed pipe reads") {
                module->failReads(5);
            } else if (name == "short pipe reads") {
                module->shortenReads(5, 5001);
            } else if (name == "refused register writes") {
                module->failRegisterWrites(2);
                device->setSamplingRate(HighestRateIdx, true);
            } else if (name == "module lost for a moment") {
                // Lost for at least 20 ms and until the device notices (it
                // closes the module to open it again). The board stops its
                // stream while it is lost and starts it again empty, at a
                // frame boundary: a loss that no transfer sees (the
                // device's thread off the processor for those 20 ms on a
                // loaded machine) loses nothing the board produced and
                // shows in no byte the device reads, so there is nothing
                // to report, and no gap could follow the fault.
                module->loseModule(FrontPanelCommunicationFailed);
                std::this_thread::sleep_for(20ms);
                const Clock::time_point lost = Clock::now();
                while (module->isOpen() && Clock::now() - lost < 10s) {
                    std::this_thread::sleep_for(1ms);
                }
                f.noticed = !module->isOpen();
                module->returnModule();
            } else if (name == "module lost for 3 s") {
                module->loseModule(FrontPanelDeviceGone);
                std::this_thread::sleep_for(3s);
                module->returnModule();
            } else if (name == "recorder stalled") {
                recorder.stallNextWrite(
                    std::chrono::milliseconds(static_cast<long long>(options.stallSeconds * 1000)));
            }
            faults.push_back(f);
        }
        // Chunks below the newest are complete.
        takeChunks(lastChunk());
        if (samples.empty() || t - samples.back().t >= 1.0) {
            samples.push_back(
                {t, module->producedSamples(), DeviceDataBuffer::writeCount(), upstreamGaps()});
        }
        const double rss = residentMegabytes();
        if (t >= 30.0 && rssWarm == 0.0) {
            rssWarm = rss;
        }
        rssMax = std::max(rssMax, rss);
        if (t - lastPrint >= 30.0) {
            lastPrint = t;
            std::printf(
                "%6.0f s: %llu rows recorded, %llu gaps (%llu from the device), RSS %.0f MB\n", t,
                static_cast<unsigned long long>(recorder.getRecordedRows()),
                static_cast<unsigned long long>(allGaps()),
                static_cast<unsigned long long>(upstreamGaps()), rss);
            std::fflush(stdout);
        }
    }
    const double rssEnd = residentMegabytes();
    const bool recordingRan = recorder.isRunning();

    // End: the producer stops, the recorder takes what is left of the ring.
    const uint64_t producedAtEnd = module->producedSamples();
    producer.onStopProducing();
    const uint64_t ringAtEnd = DeviceDataBuffer::writeCount();
    const uint64_t ringRows = ringAtEnd - ringAtStart;
    const Clock::time_point drain = Clock::now();
    while (recorder.getRecordedRows() + recorder.getLostRows() < ringRows
        && Clock::now() - drain < 60s) {
        std::this_thread::sleep_for(50ms);
    }
    recorder.onStopConsuming();
    takeChunks(lastChunk() + 1);
    const double seconds = secondsSince(start);
    device->disconnect();

    // ---- Figures and checks.
    bool ok = true;
    const auto check = [&](bool holds, const std::string& what) {
        std::printf("  [%s] %s\n", holds ? "ok" : "FAILED", what.c_str());
        ok = ok && holds;
    };
    const uint64_t recorded = recorder.getRecordedRows();
    const uint64_t knownLost = recorder.getLostRows();
    const uint64_t produced = producedAtEnd - producedAtStart;
    const int64_t upstreamMissing = static_cast<int64_t>(produced) - static_cast<int64_t>(ringRows);
    // What the board's FIFO, the device's byte ring and its message queue
    // may hold at a time.
    const int64_t inFlight
        = static_cast<int64_t>((32u << 20) / FrameBytes) + static_cast<int64_t>(RateHz);

    QFile log(folder + QStringLiteral("soak_gaps.txt"));
    std::map<std::string, int> causes;
    std::map<int, int> linesPerChunk;
    int logLines = 0;
    std::vector<LoggedGap> gaps;
    if (log.open(QIODevice::ReadOnly)) {
        // Rows of known size before a gap: with the rows recorded before it,
        // the ring's count when it was recorded.
        uint64_t knownBefore = 0;
        for (const QByteArray& line : log.readAll().split('\n')) {
            if (line.isEmpty() || line.startsWith('#') || line.startsWith("chunk\t")) {
                continue;
            }
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() == 5) {
                ++logLines;
                ++linesPerChunk[fields[0].toInt()];
                LoggedGap gap;
                gap.recordingRow = fields[2].toLongLong();
                gap.known = fields[3] != "unknown";
                gap.rows = gap.known ? fields[3].toLongLong() : 0;
                gap.cause = fields[4].split(':').front().toStdString();
                gap.ringRow = ringAtStart + static_cast<uint64_t>(gap.recordingRow) + knownBefore;
                knownBefore += static_cast<uint64_t>(gap.rows);
                causes[gap.cause]++;
                gaps.push_back(gap);
            }
        }
    }

    // The rows the board produced from the baseline on that never reached
    // the ring, against what the gaps of unknown size can hold. Such a gap
    // lies between two rows of the ring: the row before it arrived after the
    // last turn that found fewer rows in the ring, the row after it before
    // the first turn that found more. The rows it holds were produced
    // between those two rows: at most the rows the board produced between
    // those two turns, and those the device buffers held of them (the row
    // before the gap may have waited there). Gaps between the same turns
    // share their stretch.
    const int64_t upstreamSinceBase = static_cast<int64_t>(producedAtEnd - producedAtBase)
        - static_cast<int64_t>(ringAtEnd - ringAtBase);
    struct Stretch {
        std::size_t from;
        std::size_t to;
    };
    std::vector<Stretch> stretches;
    for (const LoggedGap& gap : gaps) {
        if (gap.known || gap.ringRow < ringAtBase || marks.empty()) {
            continue;
        }
        std::size_t from = 0;
        while (from + 1 < marks.size() && marks[from + 1].ring < gap.ringRow) {
            ++from;
        }
        std::size_t to = from;
        while (to + 1 < marks.size() && marks[to].ring <= gap.ringRow) {
            ++to;
        }
        if (!stretches.empty() && from <= stretches.back().to) {
            stretches.back().to = std::max(stretches.back().to, to);
        } else {
            stretches.push_back({from, to});
        }
    }
    int64_t gapsCanHold = 0;
    for (const Stretch& stretch : stretches) {
        gapsCanHold
            += static_cast<int64_t>(marks[stretch.to].produced - marks[stretch.from].produced)
            + inFlight;
    }

    std::printf("\nsoak figures (%.1f s of recording, %d chunks)\n", seconds, checkedChunks);
    std::printf("  rows produced by the board      %llu (%.1f s at 80 kHz)\n",
        static_cast<unsigned long long>(produced), static_cast<double>(produced) / RateHz);
    std::printf(
        "  rows into the ring               %llu\n", static_cast<unsigned long long>(ringRows));
    std::printf("  rows in the files                %lld (recorder counted %llu)\n",
        static_cast<long long>(rowsInFiles), static_cast<unsigned long long>(recorded));
    std::printf("  rows in gaps of known size       %llu (the recorder fell behind)\n",
        static_cast<unsigned long long>(knownLost));
    std::printf("  rows lost before the ring        %lld (%.2f %% of produced), in %llu device "
                "gaps of unknown size\n",
        static_cast<long long>(upstreamMissing),
        produced > 0 ? 100.0 * static_cast<double>(upstreamMissing) / static_cast<double>(produced)
                     : 0.0,
        static_cast<unsigned long long>(upstreamGaps()));
    std::printf("    after the first %.0f s          %lld; the gaps of unknown size can hold %lld "
                "(%zu stretches), the buffers %lld more at the end\n",
        BaselineAt, static_cast<long long>(upstreamSinceBase), static_cast<long long>(gapsCanHold),
        stretches.size(), static_cast<long long>(inFlight));
    std::printf("  gaps in the recording            %llu; log lines %d; tags in the files %lld\n",
        static_cast<unsigned long long>(allGaps()), logLines, static_cast<long long>(tagsInFiles));
    for (const auto& [cause, count] : causes) {
        std::printf("    %-30s %d\n", cause.c_str(), count);
    }
    std::printf("  board FIFO overflow              %.1f MB\n",
        static_cast<double>(module->overflowBytes()) / 1e6);
    std::printf(
        "  resident memory                  %.0f MB after 30 s, %.0f MB at the end, %.0f MB "
        "at most\n",
        rssWarm, rssEnd, rssMax);
    std::printf("  recording ran to the end         %s\n", recordingRan ? "yes" : "no");

    std::printf("\nchecks\n");
    check(recordingRan, "the recording ran until the end");
    check(recorderErrors == 0,
        "the recorder reported no error but the first gap"
            + (firstError.empty() ? std::string() : ": " + firstError));
    check(filesOk, "every chunk has one file per channel, all of one length and one tag count");
    check(rowsInFiles == static_cast<int64_t>(recorded),
        "the files hold the rows the recorder counted");
    check(recorded + knownLost == ringRows,
        "every row that reached the ring is in a file or in a gap of known size");
    check(upstreamSinceBase <= gapsCanHold + inFlight,
        "the rows produced that never reached the ring fit into the device's gaps of unknown "
        "size (what the board produced over the time each spans) and the buffers at the end");
    check(logLines == static_cast<int>(allGaps()), "the gap log has one line per gap");
    bool tagsMatch = true;
    for (const auto& [chunk, tags] : tagsPerChunk) {
        tagsMatch = tagsMatch && tags == linesPerChunk[chunk];
    }
    check(tagsMatch, "every file holds one tag per gap logged in its chunk");
    // Each fault's gaps lie in the stream after the rows that were in the
    // ring when it was injected and before those that were there at the
    // next fault; the recorder's own loss lies where the recorder was,
    // up to a ring before.
    int unreported = 0;
    int unnoticed = 0;
    int lossyFaults = 0;
    for (std::size_t i = 0; i < faults.size(); ++i) {
        const Fault& f = faults[i];
        const double at = std::chrono::duration<double>(f.at - start).count();
        if (!f.noticed) {
            std::printf("    the device did not notice \"%s\" at %.1f s\n", f.name, at);
            ++unnoticed;
        }
        if (f.cause == nullptr) {
            continue;
        }
        ++lossyFaults;
        const std::string cause = f.cause;
        const uint64_t from = cause == "fell behind"
            ? f.ringAt - std::min<uint64_t>(f.ringAt, producer.getBufferSize())
            : f.ringAt;
        const uint64_t to
            = i + 1 < faults.size() ? faults[i + 1].ringAt : std::numeric_limits<uint64_t>::max();
        const auto found = std::count_if(gaps.begin(), gaps.end(), [&](const LoggedGap& gap) {
            return gap.cause == cause && gap.ringRow >= from && gap.ringRow < to;
        });
        std::printf("    %-26s at %6.1f s: %lld %s gaps at its place\n", f.name, at,
            static_cast<long long>(found), f.cause);
        if (found == 0) {
            std::printf("    no %s gap after \"%s\" at %.1f s\n", f.cause, f.name, at);
            ++unreported;
        }
    }
    // Stretches of at least 5 s with no device gap from 2 s before to 2 s
    // after: what the board produced there reached the ring, give or take
    // what its buffers held at the two ends.
    int64_t worstQuiet = 0;
    int quietStretches = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::size_t j = i;
        while (j + 1 < samples.size() && samples[j + 1].upstreamGaps == samples[i].upstreamGaps) {
            ++j;
        }
        // Trim 2 s at both ends: a gap is recorded when its report is read.
        std::size_t a = i + 2;
        std::size_t b = j >= 2 ? j - 2 : 0;
        if (i > 0 && samples[i - 1].upstreamGaps == samples[i].upstreamGaps) {
            continue; // not the start of a stretch
        }
        if (b > a && samples[b].t - samples[a].t >= 5.0) {
            ++quietStretches;
            const int64_t unexplained
                = static_cast<int64_t>(samples[b].produced - samples[a].produced)
                - static_cast<int64_t>(samples[b].ring - samples[a].ring);
            worstQuiet = std::max(worstQuiet, unexplained);
        }
    }
    std::printf("    %d stretches of 5 s or more without a device gap; at most %lld rows produced "
                "there did not reach the ring (buffers hold up to %lld)\n",
        quietStretches, static_cast<long long>(worstQuiet), static_cast<long long>(inFlight));
    check(worstQuiet <= inFlight,
        "no rows go missing before the ring where the device reports no gap");
    check(unnoticed == 0, "the device noticed every lost module before it came back");
    check(unreported == 0,
        "every fault that loses rows has a gap of its cause at its place ("
            + std::to_string(lossyFaults) + " of " + std::to_string(faults.size())
            + " faults injected)");
    check(rssWarm == 0.0 || rssEnd < rssWarm + 64.0,
        "resident memory stays within 64 MB of its size after the warm-up");
    std::printf("\n%s\n", ok ? "soak passed" : "soak FAILED");
    registry.clear();
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    if (!parse(argc, argv, options)) {
        std::printf("usage: SoakRun [--seconds N] [--folder PATH] [--stall-seconds N]\n");
        return 2;
    }
    return run(options);
}
