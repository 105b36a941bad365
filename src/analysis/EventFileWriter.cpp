#include "analysis/EventFileWriter.h"

#include <H5Cpp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

namespace {

constexpr hsize_t ChunkValues = 10000;
constexpr double DecimatedRateHz = 500.0;
// Numbered names tried when the plain name of a second is taken.
constexpr int MaxFileNumber = 10000;

std::string timeText(const std::tm& local, const char* format)
{
    char text[64] = {};
    std::strftime(text, sizeof text, format, &local);
    return text;
}

void writeString(H5::H5Object& where, const char* name, const std::string& value)
{
    const H5::StrType type(H5::PredType::C_S1, H5T_VARIABLE);
    H5::Attribute attribute = where.createAttribute(name, type, H5::DataSpace(H5S_SCALAR));
    attribute.write(type, value);
}

void writeDouble(H5::H5Object& where, const char* name, double value)
{
    H5::Attribute attribute
        = where.createAttribute(name, H5::PredType::IEEE_F64LE, H5::DataSpace(H5S_SCALAR));
    attribute.write(H5::PredType::NATIVE_DOUBLE, &value);
}

void writeInt16(H5::H5Object& where, const char* name, int16_t value)
{
    H5::Attribute attribute
        = where.createAttribute(name, H5::PredType::STD_I16LE, H5::DataSpace(H5S_SCALAR));
    attribute.write(H5::PredType::NATIVE_INT16, &value);
}

void writeUint64(H5::H5Object& where, const char* name, uint64_t value)
{
    H5::Attribute attribute
        = where.createAttribute(name, H5::PredType::STD_U64LE, H5::DataSpace(H5S_SCALAR));
    attribute.write(H5::PredType::NATIVE_UINT64, &value);
}

double multiplierOf(const RangedMeasurement_t& range)
{
    const int32_t p = range.prefix;
    if (p < 0 || p >= UnitPrefixesNum) {
        return 1.0;
    }
    return p >= PrefixNone ? PowersOf1000[p - PrefixNone] : 1.0 / PowersOf1000[PrefixNone - p];
}

std::string uomOf(const RangedMeasurement_t& range)
{
    const int32_t p = range.prefix;
    const std::string prefix = p >= 0 && p < UnitPrefixesNum ? UnitPrefixes[p] : std::string(" ");
    return prefix + range.unit;
}

void writeUnits(H5::H5Object& where, const EventFileHeader& header)
{
    writeString(where, "Current uom", uomOf(header.currentRange));
    writeDouble(where, "Current resolution", header.currentRange.step);
    writeDouble(where, "Current multiplier", multiplierOf(header.currentRange));
    writeString(where, "Voltage uom", uomOf(header.voltageRange));
    writeDouble(where, "Voltage resolution", header.voltageRange.step);
    writeDouble(where, "Voltage multiplier", multiplierOf(header.voltageRange));
}

// A one-dimensional extensible dataset of 16-bit integers, empty.
H5::DataSet createSeries(H5::Group& group, const std::string& name)
{
    const hsize_t initial = 0;
    const hsize_t maximum = H5S_UNLIMITED;
    const H5::DataSpace space(1, &initial, &maximum);
    H5::DSetCreatPropList properties;
    properties.setChunk(1, &ChunkValues);
    return group.createDataSet(name, H5::PredType::STD_I16LE, space, properties);
}

void appendTo(H5::DataSet& dataset, const int16_t* values, hsize_t count)
{
    if (count == 0) {
        return;
    }
    hsize_t size = 0;
    dataset.getSpace().getSimpleExtentDims(&size);
    const hsize_t newSize = size + count;
    dataset.extend(&newSize);
    H5::DataSpace fileSpace = dataset.getSpace();
    fileSpace.selectHyperslab(H5S_SELECT_SET, &count, &size);
    const H5::DataSpace memorySpace(1, &count);
    dataset.write(values, H5::PredType::NATIVE_INT16, memorySpace, fileSpace);
}

std::string describe(const H5::Exception& e)
{
    std::string text = e.getFuncName();
    if (!e.getDetailMsg().empty()) {
        text += text.empty() ? "" : ": ";
        text += e.getDetailMsg();
    }
    return text;
}

// One record of "Gaps", as the file holds it.
struct GapRecord {
    uint64_t sampleOffset;
    int64_t missingSamples;
    uint64_t baselineIndex;
    uint64_t nextEvent;
};

H5::CompType gapFileType()
{
    H5::CompType type(sizeof(uint64_t) * 4);
    type.insertMember("Sample offset", 0, H5::PredType::STD_U64LE);
    type.insertMember("Missing samples", 8, H5::PredType::STD_I64LE);
    type.insertMember("Baseline index", 16, H5::PredType::STD_U64LE);
    type.insertMember("Next event", 24, H5::PredType::STD_U64LE);
    return type;
}

H5::CompType gapMemoryType()
{
    H5::CompType type(sizeof(GapRecord));
    type.insertMember(
        "Sample offset", HOFFSET(GapRecord, sampleOffset), H5::PredType::NATIVE_UINT64);
    type.insertMember(
        "Missing samples", HOFFSET(GapRecord, missingSamples), H5::PredType::NATIVE_INT64);
    type.insertMember(
        "Baseline index", HOFFSET(GapRecord, baselineIndex), H5::PredType::NATIVE_UINT64);
    type.insertMember("Next event", HOFFSET(GapRecord, nextEvent), H5::PredType::NATIVE_UINT64);
    return type;
}

constexpr hsize_t GapChunkRecords = 64;

} // namespace

struct EventFileWriter::Objects {
    std::optional<H5::H5File> file;
    std::optional<H5::Group> events;
    std::optional<H5::DataSet> voltage;
    std::optional<H5::DataSet> current;
    std::optional<H5::DataSet> gaps;
};

EventFileWriter::EventFileWriter()
{
    // The library's own printing is replaced by ours: every caught failure
    // prints the error stack once.
    H5::Exception::dontPrint();
}

EventFileWriter::~EventFileWriter()
{
    close();
}

std::string EventFileWriter::fileName(const std::string& baseName, const std::tm& local, int number)
{
    std::string name = baseName + timeText(local, "_%H_%M_%S");
    if (number > 0) {
        name += "_" + std::to_string(number);
    }
    return name + ".h5";
}

bool EventFileWriter::fail(const std::string& what, const std::string& reason)
{
    lastError_ = what + (reason.empty() ? std::string() : ": " + reason);
    return false;
}

bool EventFileWriter::open(
    const std::string& baseName, const EventFileHeader& header, std::time_t created)
{
    close();
    lastError_.clear();
    std::tm local = {};
    localtime_r(&created, &local);

    const std::filesystem::path folder = std::filesystem::path(baseName).parent_path();
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            return fail("Cannot create the folder " + folder.string(), error.message());
        }
    }

    auto objects = std::make_unique<Objects>();
    std::string candidate;
    int systemError = 0;
    try {
        bool created_ = false;
        for (int number = 0; number < MaxFileNumber && !created_; ++number) {
            candidate = fileName(baseName, local, number);
            std::error_code error;
            if (std::filesystem::exists(candidate, error) || error) {
                continue;
            }
            try {
                errno = 0;
                // The library's default for this driver, made explicit:
                // letting go of a file that cannot be written depends on it
                // (release()).
                H5::FileAccPropList access;
                access.setFcloseDegree(H5F_CLOSE_WEAK);
                objects->file.emplace(
                    candidate, H5F_ACC_EXCL, H5::FileCreatPropList::DEFAULT, access);
                created_ = true;
            } catch (const H5::Exception&) {
                systemError = errno;
                // Created by someone else meanwhile: the next number. Any
                // other reason is the failure of this open.
                if (!std::filesystem::exists(candidate, error)) {
                    throw;
                }
            }
        }
        if (!created_) {
            return fail("Cannot create an event file for " + baseName, "every name is taken");
        }
        path_ = candidate;

        H5::Group root = objects->file->openGroup("/");
        writeString(root, "Date time (Year-Month-Day Hour:Minute:Second)",
            timeText(local, "%Y-%m-%d %H:%M:%S"));
        writeInt16(root, "Version", 1);
        writeString(root, "Acquisition modality", "Events");
        writeString(root, "Clamping modality", header.clampingModality);
        writeString(root, "Device info", header.deviceInfo);
        writeString(root, "Serial number", header.serialNumber);
        writeString(root, "Acquisition software", "TAVU");
        writeString(root, "Device name", header.deviceName);

        objects->file->createGroup("/electrophysiology");
        objects->file->createGroup("/electrophysiology/ch_0");
        H5::Group baseline = objects->file->createGroup("/electrophysiology/ch_0/Baseline");
        objects->events.emplace(objects->file->createGroup("/electrophysiology/ch_0/Events"));
        writeUnits(baseline, header);
        writeUnits(*objects->events, header);
        writeDouble(*objects->events, "Sampling rate (Hz)", header.samplingRateHz);
        writeDouble(*objects->events, "Sampling period (s)",
            header.samplingRateHz > 0.0 ? 1.0 / header.samplingRateHz : 0.0);

        for (const char* name : {"I", "V"}) {
            H5::DataSet series = createSeries(baseline, name);
            writeDouble(series, "Sampling rate (Hz)", DecimatedRateHz);
            writeDouble(series, "Sampling period (s)", 1.0 / DecimatedRateHz);
            (name[0] == 'I' ? objects->current : objects->voltage).emplace(series);
        }
        {
            const hsize_t initial = 0;
            const hsize_t maximum = H5S_UNLIMITED;
            const H5::DataSpace space(1, &initial, &maximum);
            H5::DSetCreatPropList properties;
            properties.setChunk(1, &GapChunkRecords);
            objects->gaps.emplace(objects->file->createDataSet(
                "/electrophysiology/ch_0/Gaps", gapFileType(), space, properties));
        }
        objects->file->flush(H5F_SCOPE_GLOBAL);
    } catch (const H5::Exception& e) {
        H5::Exception::printErrorStack();
        release(std::move(objects));
        if (!candidate.empty() && candidate == path_) {
            // A file begun but not completed is of no use to anyone.
            std::error_code ignored;
            std::filesystem::remove(candidate, ignored);
        }
        std::string reason = describe(e);
        if (systemError != 0) {
            reason += " (" + std::string(std::strerror(systemError)) + ")";
        }
        return fail("Cannot create the event file " + candidate, reason);
    }
    objects_ = std::move(objects);
    baselineLength_ = 0;
    return true;
}

bool EventFileWriter::isOpen() const
{
    return objects_ != nullptr;
}

template <typename Write> bool EventFileWriter::written(Write write)
{
    // The system's reason of a failed write (a full disk, a file too
    // large) is what the user can act on; the library's own message only
    // names the step that failed. The library leaves errno as the failing
    // system call set it.
    errno = 0;
    try {
        write();
    } catch (const H5::Exception& e) {
        const int systemError = errno;
        H5::Exception::printErrorStack();
        abandon();
        std::string reason = describe(e);
        if (systemError != 0) {
            reason += " (" + std::string(std::strerror(systemError)) + ")";
        }
        return fail("Cannot write to the event file " + path_, reason);
    }
    return true;
}

bool EventFileWriter::appendBaseline(const std::vector<int16_t>& samples)
{
    if (objects_ == nullptr || !objects_->current || samples.empty()) {
        return objects_ != nullptr;
    }
    return written([&] {
        appendTo(*objects_->current, samples.data(), samples.size());
        baselineLength_ += samples.size();
    });
}

bool EventFileWriter::appendStimulus(const std::vector<int16_t>& samples)
{
    if (objects_ == nullptr || !objects_->voltage || samples.empty()) {
        return objects_ != nullptr;
    }
    return written([&] { appendTo(*objects_->voltage, samples.data(), samples.size()); });
}

bool EventFileWriter::writeEvent(const EventRecord& record)
{
    if (objects_ == nullptr) {
        return false;
    }
    const std::string name = "e_" + std::to_string(eventCounter_);
    ++eventCounter_;
    return written([&] {
        H5::DataSet dataset = createSeries(*objects_->events, name);
        writeUint64(dataset, "Sample offset", record.sampleOffset);
        writeInt16(dataset, "Stimulus", record.stimulus);
        writeUint64(dataset, "Event offset", record.eventOffset);
        appendTo(dataset, record.samples.data(), record.samples.size());
    });
}

bool EventFileWriter::writeGap(const DetectedGap& gap, uint64_t baselineIndex, uint64_t nextEvent)
{
    if (objects_ == nullptr || !objects_->gaps) {
        return false;
    }
    const GapRecord record{gap.sampleOffset,
        gap.missingKnown ? static_cast<int64_t>(
            std::min<uint64_t>(gap.missingSamples, std::numeric_limits<int64_t>::max()))
                         : -1,
        baselineIndex, nextEvent};
    return written([&] {
        H5::DataSet& dataset = *objects_->gaps;
        hsize_t size = 0;
        dataset.getSpace().getSimpleExtentDims(&size);
        const hsize_t count = 1;
        const hsize_t newSize = size + count;
        dataset.extend(&newSize);
        H5::DataSpace fileSpace = dataset.getSpace();
        fileSpace.selectHyperslab(H5S_SELECT_SET, &count, &size);
        const H5::DataSpace memorySpace(1, &count);
        dataset.write(&record, gapMemoryType(), memorySpace, fileSpace);
    });
}

bool EventFileWriter::writeResult(const EventDetectionResult& result)
{
    const uint64_t firstBaseline = baselineLength_;
    const uint64_t firstEvent = eventCounter_;
    if (!appendBaseline(result.baseline.samples) || !appendStimulus(result.stimulus.samples)) {
        return false;
    }
    for (const DetectedEvent& event : result.events) {
        if (!writeEvent(event.record)) {
            return false;
        }
    }
    for (const DetectedGap& gap : result.gaps) {
        if (!writeGap(gap, firstBaseline + gap.baselineBefore, firstEvent + gap.eventsBefore)) {
            return false;
        }
    }
    return true;
}

bool EventFileWriter::flush()
{
    if (objects_ == nullptr) {
        return false;
    }
    return written([&] {
        // The series' cached data first, then the file's metadata: a disk
        // that is full is met by a write of data before the metadata that
        // points at it.
        for (const std::optional<H5::DataSet>* dataset :
            {&objects_->current, &objects_->voltage, &objects_->gaps}) {
            if (*dataset && H5Dflush((*dataset)->getId()) < 0) {
                throw H5::DataSetIException("DataSet::flush", "H5Dflush failed");
            }
        }
        objects_->file->flush(H5F_SCOPE_GLOBAL);
    });
}

bool EventFileWriter::close()
{
    if (objects_ == nullptr) {
        return true;
    }
    // A flush that fails is a failed write: the file is let go as after any
    // failed write (abandon), not closed as below, which would fail the
    // same way.
    if (!flush()) {
        return false;
    }
    drop();
    return true;
}

void EventFileWriter::abandon()
{
    release(std::move(objects_));
}

void EventFileWriter::release(std::unique_ptr<Objects> objects)
{
    // Ending a file makes the library write what it still holds of it, and
    // no way of closing one skips that. When the write fails (the disk is
    // still full) the library frees the file but keeps its identifier when
    // the identifier is the file's own or a group's: the next close of that
    // identifier, at the latest the library's clean-up at exit, uses freed
    // memory and crashes the process. A dataset's identifier goes even when
    // its close fails.
    //
    // So the file's identifier is closed first, while the datasets still
    // hold the file: with the weak close degree it goes at once, without a
    // write. The group follows, then the datasets. The last one closed
    // makes the library end the file: it writes what it can (all of it when
    // the disk has room again), and a failure goes with the dataset's
    // identifier. Nothing of the file stays open in the library, for its
    // clean-up at exit or anything else, and the file itself is closed
    // where it is. (Chunks the library could not write are not freed with
    // their dataset: a small loss, once per failed file.)
    if (objects == nullptr || !objects->file) {
        return;
    }
    std::optional<H5::DataSet>* const series[]
        = {&objects->current, &objects->voltage, &objects->gaps};
    std::optional<H5::DataSet>* last = nullptr;
    for (std::optional<H5::DataSet>* dataset : series) {
        if (*dataset) {
            last = dataset;
        }
    }
    if (last == nullptr) {
        // A creation that failed before the first dataset was made: the
        // file would end with the close of its own identifier. It is kept
        // open instead, unused, until the library's clean-up at exit
        // closes it once (which survives when the disk has room by then).
        static std::vector<std::unique_ptr<Objects>>* const kept
            = new std::vector<std::unique_ptr<Objects>>();
        kept->push_back(std::move(objects));
        return;
    }
    const auto closeQuietly = [](auto& object) {
        try {
            object.close();
        } catch (const H5::Exception&) {
            // The failure that led here has been told already.
        }
    };
    closeQuietly(*objects->file);
    if (objects->events) {
        closeQuietly(*objects->events);
    }
    for (std::optional<H5::DataSet>* dataset : series) {
        if (*dataset && dataset != last) {
            closeQuietly(**dataset);
        }
    }
    closeQuietly(**last);
    H5::Exception::clearErrorStack();
    // A close that failed left its object holding an identifier the
    // library no longer has: its destructor finds it gone and does
    // nothing.
}

void EventFileWriter::drop()
{
    // In the order of a failed file: the file's end is written by the close
    // of the last dataset, so that even a write that fails then (a disk that
    // filled up after the flush) leaves nothing open in the library.
    release(std::move(objects_));
}
