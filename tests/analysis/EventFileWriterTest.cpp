// The HDF5 event file: attributes with their names, types and values, the
// groups, the extensible datasets and their chunks, appends, event datasets
// and the counter across files, names that never replace a file, a file
// that survives a crash after a flush, and failures reported instead of
// thrown. Read back through the HDF5 API, h5dump and h5py.

#include "analysis/EventFileWriter.h"
#include "support/FileSizeLimit.h"
#include "support/IndependentReader.h"
#include "support/TestFolders.h"

#include <H5Cpp.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
using tavu_test::TempFolder;

// 14:03:59 local time on 2026-03-05.
std::time_t localTime(int hour, int minute, int second)
{
    std::tm t = {};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

EventFileHeader header()
{
    EventFileHeader h;
    h.clampingModality = "Voltage clamp";
    h.deviceInfo = "version: 1, subversion: 2, firmware: 3";
    h.serialNumber = "SIMUSB_FW11";
    h.deviceName = "Board 10M";
    h.currentRange = RangedMeasurement_t(-200.0, 200.0, 0.0125, PrefixPico, "A");
    h.voltageRange = RangedMeasurement_t(-500.0, 500.0, 1.0, PrefixMilli, "V");
    h.samplingRateHz = 200000.0;
    return h;
}

std::vector<int16_t> readSeries(H5::H5File& file, const std::string& path)
{
    H5::DataSet dataset = file.openDataSet(path);
    hsize_t size = 0;
    dataset.getSpace().getSimpleExtentDims(&size);
    std::vector<int16_t> values(size);
    if (size > 0) {
        dataset.read(values.data(), H5::PredType::NATIVE_INT16);
    }
    return values;
}

std::string readString(const H5::H5Object& where, const std::string& name)
{
    H5::Attribute attribute = where.openAttribute(name);
    std::string value;
    attribute.read(attribute.getStrType(), value);
    return value;
}

double readDouble(const H5::H5Object& where, const std::string& name)
{
    double value = 0.0;
    where.openAttribute(name).read(H5::PredType::NATIVE_DOUBLE, &value);
    return value;
}

// Output of a command, and whether it ended with status 0.
std::pair<std::string, bool> run(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return {out, false};
    }
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    return {out, ::pclose(pipe) == 0};
}

// Writes a small recording: two appends of I and V, two events.
void writeRecording(EventFileWriter& writer)
{
    ASSERT_TRUE(writer.appendBaseline({1, 2, 3}));
    ASSERT_TRUE(writer.appendStimulus({-70, -70, -70}));
    ASSERT_TRUE(writer.appendBaseline({}));
    ASSERT_TRUE(writer.appendBaseline({4, 5}));
    ASSERT_TRUE(writer.appendStimulus({-60, -60}));
    ASSERT_TRUE(writer.writeEvent(EventRecord{123456789012ull, -70, {10, -20, 30}}));
    ASSERT_TRUE(writer.writeEvent(EventRecord{7, 40, std::vector<int16_t>(25000, 9)}));
}

class EventFileTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::string base() const { return folder.file("run"); }
};

TEST_F(EventFileTest, TheFileIsNamedFromTheBaseAndTheSecondAndNeverReplacesAnother)
{
    EventFileWriter writer;
    const std::time_t t = localTime(14, 3, 59);
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(writer.open(base(), header(), t)) << writer.lastError();
        paths.push_back(writer.path());
        ASSERT_TRUE(writer.writeEvent(EventRecord{uint64_t(i), 0, {int16_t(i)}}));
        writer.close();
    }
    EXPECT_EQ(paths[0], folder.file("run_14_03_59.h5"));
    EXPECT_EQ(paths[1], folder.file("run_14_03_59_1.h5"));
    EXPECT_EQ(paths[2], folder.file("run_14_03_59_2.h5"));
    // Each file keeps its own event, numbered on from the file before.
    for (int i = 0; i < 3; ++i) {
        H5::H5File file(paths[i], H5F_ACC_RDONLY);
        EXPECT_EQ(readSeries(file, "/electrophysiology/ch_0/Events/e_" + std::to_string(i)),
            std::vector<int16_t>{int16_t(i)});
    }
    EXPECT_EQ(writer.eventCounter(), 3u);
}

TEST_F(EventFileTest, AttributesGroupsAndDatasetsReadBackThroughTheLibrary)
{
    EventFileWriter writer;
    ASSERT_TRUE(writer.open(base(), header(), localTime(9, 5, 7))) << writer.lastError();
    writeRecording(writer);
    writer.close();
    EXPECT_FALSE(writer.isOpen());

    H5::H5File file(folder.file("run_09_05_07.h5"), H5F_ACC_RDONLY);
    H5::Group root = file.openGroup("/");
    struct StringAttribute {
        const char* name;
        const char* value;
    };
    // clang-format off
    const StringAttribute strings[] = {
        {"Date time (Year-Month-Day Hour:Minute:Second)", "2026-03-05 09:05:07"},
        {"Acquisition modality", "Events"},
        {"Clamping modality", "Voltage clamp"},
        {"Device info", "version: 1, subversion: 2, firmware: 3"},
        {"Serial number", "SIMUSB_FW11"},
        {"Acquisition software", "TAVU"},
        {"Device name", "Board 10M"},
    };
    // clang-format on
    for (const StringAttribute& a : strings) {
        SCOPED_TRACE(a.name);
        H5::Attribute attribute = root.openAttribute(a.name);
        EXPECT_EQ(attribute.getTypeClass(), H5T_STRING);
        EXPECT_TRUE(attribute.getStrType().isVariableStr());
        EXPECT_EQ(attribute.getSpace().getSimpleExtentType(), H5S_SCALAR);
        EXPECT_EQ(readString(root, a.name), a.value);
    }
    H5::Attribute version = root.openAttribute("Version");
    EXPECT_TRUE(version.getDataType() == H5::PredType::STD_I16LE);
    int16_t v = 0;
    version.read(H5::PredType::NATIVE_INT16, &v);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(root.getNumAttrs(), 8);

    H5::Group baseline = file.openGroup("/electrophysiology/ch_0/Baseline");
    H5::Group events = file.openGroup("/electrophysiology/ch_0/Events");
    for (const H5::Group* g : {&baseline, &events}) {
        EXPECT_EQ(readString(*g, "Current uom"), "pA");
        EXPECT_EQ(readDouble(*g, "Current resolution"), 0.0125);
        EXPECT_DOUBLE_EQ(readDouble(*g, "Current multiplier"), 1e-12);
        EXPECT_EQ(readString(*g, "Voltage uom"), "mV");
        EXPECT_EQ(readDouble(*g, "Voltage resolution"), 1.0);
        EXPECT_DOUBLE_EQ(readDouble(*g, "Voltage multiplier"), 1e-3);
        EXPECT_TRUE(
            g->openAttribute("Current resolution").getDataType() == H5::PredType::IEEE_F64LE);
    }
    EXPECT_EQ(baseline.getNumAttrs(), 6);
    EXPECT_EQ(events.getNumAttrs(), 8);
    EXPECT_EQ(readDouble(events, "Sampling rate (Hz)"), 200000.0);
    EXPECT_EQ(readDouble(events, "Sampling period (s)"), 1.0 / 200000.0);

    struct Series {
        const char* path;
        std::vector<int16_t> values;
    };
    const Series series[] = {
        {"/electrophysiology/ch_0/Baseline/I", {1, 2, 3, 4, 5}},
        {"/electrophysiology/ch_0/Baseline/V", {-70, -70, -70, -60, -60}},
        {"/electrophysiology/ch_0/Events/e_0", {10, -20, 30}},
        {"/electrophysiology/ch_0/Events/e_1", std::vector<int16_t>(25000, 9)},
    };
    for (const Series& s : series) {
        SCOPED_TRACE(s.path);
        H5::DataSet dataset = file.openDataSet(s.path);
        EXPECT_TRUE(dataset.getDataType() == H5::PredType::STD_I16LE);
        H5::DataSpace space = dataset.getSpace();
        ASSERT_EQ(space.getSimpleExtentNdims(), 1);
        hsize_t size = 0;
        hsize_t maximum = 0;
        space.getSimpleExtentDims(&size, &maximum);
        EXPECT_EQ(maximum, H5S_UNLIMITED);
        hsize_t chunk = 0;
        H5::DSetCreatPropList properties = dataset.getCreatePlist();
        ASSERT_EQ(properties.getLayout(), H5D_CHUNKED);
        properties.getChunk(1, &chunk);
        EXPECT_EQ(chunk, 10000u);
        EXPECT_EQ(readSeries(file, s.path), s.values);
    }
    H5::DataSet i = file.openDataSet("/electrophysiology/ch_0/Baseline/I");
    EXPECT_EQ(readDouble(i, "Sampling rate (Hz)"), 500.0);
    EXPECT_EQ(readDouble(i, "Sampling period (s)"), 0.002);

    H5::DataSet e0 = file.openDataSet("/electrophysiology/ch_0/Events/e_0");
    H5::Attribute offset = e0.openAttribute("Sample offset");
    EXPECT_TRUE(offset.getDataType() == H5::PredType::STD_U64LE);
    uint64_t o = 0;
    offset.read(H5::PredType::NATIVE_UINT64, &o);
    EXPECT_EQ(o, 123456789012ull);
    H5::Attribute stimulus = e0.openAttribute("Stimulus");
    EXPECT_TRUE(stimulus.getDataType() == H5::PredType::STD_I16LE);
    int16_t st = 0;
    stimulus.read(H5::PredType::NATIVE_INT16, &st);
    EXPECT_EQ(st, -70);
}

// Where samples of the stream are missing, the file marks the place: one
// record of "/electrophysiology/ch_0/Gaps" per gap, pointing between the
// baseline values and between the events written around it. The rest of
// the file keeps its layout: "Events" holds only the event datasets.
TEST_F(EventFileTest, GapsAreMarkedAmongTheBaselineValuesAndTheEvents)
{
    EventFileWriter writer;
    ASSERT_TRUE(writer.open(base(), header(), localTime(11, 0, 0))) << writer.lastError();
    const auto event = [](uint64_t window, uint64_t start, int16_t value) {
        DetectedEvent e;
        e.record = EventRecord{window, 0, {value}, start};
        return e;
    };
    EventDetectionResult first;
    first.baseline.samples = {1, 2, 3};
    first.stimulus.samples = {-70, -70, -70};
    first.events = {event(100, 130, 1), event(90, 400, 2)};
    // A gap of a known 5000 samples after the second baseline value and the
    // first event.
    first.gaps.push_back(DetectedGap{6000, 5000, true, 1, 2});
    ASSERT_TRUE(writer.writeResult(first));
    EventDetectionResult second;
    second.baseline.samples = {4, 5};
    second.stimulus.samples = {-60, -60};
    second.events = {event(9000, 9100, 3)};
    // A gap of unknown size before everything of this result.
    second.gaps.push_back(DetectedGap{8000, 0, false, 0, 0});
    ASSERT_TRUE(writer.writeResult(second));
    EXPECT_EQ(writer.baselineLength(), 5u);
    writer.close();

    H5::H5File file(folder.file("run_11_00_00.h5"), H5F_ACC_RDONLY);
    EXPECT_EQ(readSeries(file, "/electrophysiology/ch_0/Baseline/I"),
        (std::vector<int16_t>{1, 2, 3, 4, 5}));
    H5::Group events = file.openGroup("/electrophysiology/ch_0/Events");
    ASSERT_EQ(events.getNumObjs(), 3u);
    for (hsize_t i = 0; i < 3; ++i) {
        EXPECT_EQ(events.getObjnameByIdx(i), "e_" + std::to_string(i));
    }
    // The events' first samples grow from e_0 on, whatever their windows.
    const uint64_t starts[] = {130, 400, 9100};
    for (int i = 0; i < 3; ++i) {
        H5::DataSet e = file.openDataSet("/electrophysiology/ch_0/Events/e_" + std::to_string(i));
        H5::Attribute start = e.openAttribute("Event offset");
        EXPECT_TRUE(start.getDataType() == H5::PredType::STD_U64LE);
        uint64_t value = 0;
        start.read(H5::PredType::NATIVE_UINT64, &value);
        EXPECT_EQ(value, starts[i]);
    }

    struct Record {
        uint64_t sampleOffset;
        int64_t missing;
        uint64_t baselineIndex;
        uint64_t nextEvent;
    };
    H5::CompType type(sizeof(Record));
    type.insertMember("Sample offset", HOFFSET(Record, sampleOffset), H5::PredType::NATIVE_UINT64);
    type.insertMember("Missing samples", HOFFSET(Record, missing), H5::PredType::NATIVE_INT64);
    type.insertMember(
        "Baseline index", HOFFSET(Record, baselineIndex), H5::PredType::NATIVE_UINT64);
    type.insertMember("Next event", HOFFSET(Record, nextEvent), H5::PredType::NATIVE_UINT64);
    H5::DataSet gaps = file.openDataSet("/electrophysiology/ch_0/Gaps");
    hsize_t count = 0;
    hsize_t maximum = 0;
    gaps.getSpace().getSimpleExtentDims(&count, &maximum);
    EXPECT_EQ(maximum, H5S_UNLIMITED);
    ASSERT_EQ(count, 2u);
    Record records[2] = {};
    gaps.read(records, type);
    EXPECT_EQ(records[0].sampleOffset, 6000u);
    EXPECT_EQ(records[0].missing, 5000);
    EXPECT_EQ(records[0].baselineIndex, 2u);
    EXPECT_EQ(records[0].nextEvent, 1u);
    EXPECT_EQ(records[1].sampleOffset, 8000u);
    EXPECT_EQ(records[1].missing, -1);
    EXPECT_EQ(records[1].baselineIndex, 3u);
    EXPECT_EQ(records[1].nextEvent, 2u);
}

TEST_F(EventFileTest, ARangeWithoutPrefixKeepsTheBlankInItsUnit)
{
    EventFileHeader h = header();
    h.currentRange = RangedMeasurement_t(-2.0, 2.0, 0.001, PrefixNone, "A");
    h.voltageRange = RangedMeasurement_t(-2.0, 2.0, 0.001, PrefixNone, "V");
    EventFileWriter writer;
    ASSERT_TRUE(writer.open(base(), h, localTime(1, 2, 3)));
    writer.close();
    H5::H5File file(folder.file("run_01_02_03.h5"), H5F_ACC_RDONLY);
    H5::Group events = file.openGroup("/electrophysiology/ch_0/Events");
    EXPECT_EQ(readString(events, "Current uom"), " A");
    EXPECT_EQ(readString(events, "Voltage uom"), " V");
    EXPECT_EQ(readDouble(events, "Current multiplier"), 1.0);
}

TEST_F(EventFileTest, TheDebianToolsReadTheFile)
{
    EventFileWriter writer;
    ASSERT_TRUE(writer.open(base(), header(), localTime(9, 5, 7)));
    writeRecording(writer);
    writer.close();
    const std::string path = folder.file("run_09_05_07.h5");

    if (!run("command -v h5dump").second) {
        TAVU_WITHOUT_READER("h5dump (hdf5-tools) is not installed");
    }
    const auto [dump, dumped] = run("h5dump -H '" + path + "'");
    ASSERT_TRUE(dumped) << dump;
    for (const char* expected : {"ATTRIBUTE \"Acquisition software\"", "H5T_VARIABLE",
             "GROUP \"Baseline\"", "DATASET \"I\"", "DATASET \"e_1\"", "H5T_STD_I16LE",
             "H5T_STD_U64LE", "H5T_IEEE_F64LE", "( 25000 ) / ( H5S_UNLIMITED )"}) {
        EXPECT_NE(dump.find(expected), std::string::npos) << expected << "\n" << dump;
    }
    const auto [chunks, chunked]
        = run("h5dump -p -d /electrophysiology/ch_0/Baseline/V '" + path + "'");
    ASSERT_TRUE(chunked) << chunks;
    EXPECT_NE(chunks.find("CHUNKED ( 10000 )"), std::string::npos) << chunks;

    // Debian's interpreter, where python3-h5py installs the module.
    if (!run("/usr/bin/python3 -c 'import h5py'").second) {
        TAVU_WITHOUT_READER("h5py (python3-h5py) is not installed");
    }
    const std::string script = folder.file("check.py");
    std::ofstream(script) << R"(import sys, h5py
f = h5py.File(sys.argv[1], 'r')
ch = f['electrophysiology/ch_0']
assert f.attrs['Acquisition software'] == 'TAVU', f.attrs['Acquisition software']
assert f.attrs['Version'] == 1 and f.attrs['Version'].dtype == 'int16'
assert list(ch['Baseline/I'][:]) == [1, 2, 3, 4, 5]
assert ch['Baseline/V'].chunks == (10000,) and ch['Baseline/V'].maxshape == (None,)
assert ch['Events'].attrs['Current uom'] == 'pA'
assert sorted(ch['Events'].keys()) == ['e_0', 'e_1']
assert ch['Events/e_0'].attrs['Sample offset'] == 123456789012
assert ch['Events/e_0'].attrs['Sample offset'].dtype == 'uint64'
assert ch['Events/e_1'].shape == (25000,)
print('ok')
)";
    const auto [out, ok] = run("/usr/bin/python3 '" + script + "' '" + path + "'");
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(out, "ok\n");
}

TEST_F(EventFileTest, AProcessKilledAfterAFlushLeavesAReadableFile)
{
    const std::time_t t = localTime(10, 0, 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        EventFileWriter writer;
        if (!writer.open(base(), header(), t)) {
            ::_exit(2);
        }
        writer.appendBaseline(std::vector<int16_t>(1500, 11));
        writer.writeEvent(EventRecord{5, 1, {1, 2, 3}});
        writer.flush();
        // Written after the flush: may be lost, must not spoil the rest.
        writer.appendBaseline(std::vector<int16_t>(700, 12));
        ::raise(SIGKILL);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    H5::H5File file(folder.file("run_10_00_00.h5"), H5F_ACC_RDONLY);
    const std::vector<int16_t> baseline = readSeries(file, "/electrophysiology/ch_0/Baseline/I");
    ASSERT_GE(baseline.size(), 1500u);
    EXPECT_EQ(std::vector<int16_t>(baseline.begin(), baseline.begin() + 1500),
        std::vector<int16_t>(1500, 11));
    EXPECT_EQ(
        readSeries(file, "/electrophysiology/ch_0/Events/e_0"), (std::vector<int16_t>{1, 2, 3}));
}

TEST_F(EventFileTest, FailuresAreAnsweredWithTheReasonAndLeaveNoFileOpen)
{
    // A folder that cannot be made: its parent is a file.
    const std::string blocker = folder.file("plain");
    std::ofstream(blocker) << "x";
    EventFileWriter writer;
    EXPECT_FALSE(writer.open(blocker + "/events/run", header(), localTime(1, 1, 1)));
    EXPECT_FALSE(writer.isOpen());
    EXPECT_NE(writer.lastError().find("Not a directory"), std::string::npos) << writer.lastError();
    EXPECT_FALSE(writer.appendBaseline({1}));
    EXPECT_FALSE(writer.writeEvent(EventRecord{}));

    // A missing folder is made.
    EXPECT_TRUE(writer.open(folder.file("new/deeper/run"), header(), localTime(1, 1, 1)))
        << writer.lastError();
    EXPECT_TRUE(std::filesystem::exists(folder.file("new/deeper/run_01_01_01.h5")));
    writer.close();

    // A disk that fills up while recording.
    ASSERT_TRUE(writer.open(base(), header(), localTime(1, 1, 2)));
    bool failed = false;
    {
        tavu_test::FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.ok);
        for (int k = 0; k < 200 && !failed; ++k) {
            failed = !writer.writeEvent(EventRecord{uint64_t(k), 0, std::vector<int16_t>(5000, 3)})
                || !writer.flush();
        }
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(writer.isOpen());
    EXPECT_NE(writer.lastError().find("Cannot write to the event file"), std::string::npos)
        << writer.lastError();
    // The system's reason, which the user can act on, beside the library's.
    EXPECT_NE(writer.lastError().find(std::strerror(EFBIG)), std::string::npos)
        << writer.lastError();
}

// A disk that fills up after the last write: only the flush of close()
// finds it full. close() answers false with the reason and the writer holds
// no file; once the disk has room again the library's own clean-up at exit,
// which closes what is still open in it, survives the file. The file stays
// where it is, as after a failed write.
TEST_F(EventFileTest, AFinalFlushThatFailsIsAnsweredAndTheProcessStillEndsCleanly)
{
    const std::string path = folder.file("run_01_01_03.h5");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 0;
        {
            EventFileWriter writer;
            if (!writer.open(base(), header(), localTime(1, 1, 3)) || writer.path() != path) {
                ::_exit(2);
            }
            // Three chunks of each series, held in the library's cache until
            // a flush.
            if (!writer.appendBaseline(std::vector<int16_t>(30000, 7))
                || !writer.appendStimulus(std::vector<int16_t>(30000, -70))) {
                ::_exit(3);
            }
            tavu_test::FileSizeLimit full(std::filesystem::file_size(path));
            if (!full.ok) {
                ::_exit(4);
            }
            if (writer.close()) {
                status = 5;
            } else if (writer.isOpen()) {
                status = 6;
            } else if (writer.lastError().find("Cannot write to the event file " + path)
                == std::string::npos) {
                status = 7;
            }
        }
        // The library's clean-up, as at exit. The process then ends without
        // the rest of exit: a leak check (sanitizer builds) would count what
        // the library keeps of files that tests before this one abandoned
        // and this copy of the test program inherited.
        H5close();
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    const char* const why[] = {"", "", "the file was not created", "the series were not written",
        "the file-size limit could not be set", "close answered true", "the file is still open",
        "lastError() does not tell the write that failed"};
    const int code = WEXITSTATUS(status);
    EXPECT_EQ(code, 0) << (code < 8 ? why[code] : "");
    EXPECT_TRUE(std::filesystem::exists(path));
}

// A disk that is still full when the program ends: the process ends through
// exit(), with the library's own clean-up, and with status 0, whichever
// write found the disk full. A file closed before the disk filled keeps
// everything it holds; the file that could not be written stays where it
// is, unless it was the new file of a recording that could not begin.
TEST_F(EventFileTest, ADiskStillFullAtExitLetsTheProcessEndCleanly)
{
    enum class Failing { PeriodicFlush, FinalFlush, WriterDestroyed, Creation };
    struct Case {
        const char* name;
        Failing failing;
    };
    // clang-format off
    const Case cases[] = {
        {"the flush while recording", Failing::PeriodicFlush},
        {"the flush of close()", Failing::FinalFlush},
        {"the close of the writer's destructor", Failing::WriterDestroyed},
        {"the creation of a file", Failing::Creation},
    };
    // clang-format on
    const char* const why[] = {"", "", "a file was not created", "the kept file was not written",
        "the series were not written", "the file-size limit could not be set",
        "the failing step answered true", "the writer still holds a file"};
    int hour = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++hour;
        const std::string kept = folder.file("kept_" + std::to_string(hour) + "_00_00.h5");
        const std::string full = folder.file("full_" + std::to_string(hour) + "_00_00.h5");
        // Nothing buffered is written twice, by the child's exit as well.
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            {
                EventFileWriter writer;
                if (!writer.open(folder.file("kept"), header(), localTime(hour, 0, 0))
                    || writer.path() != kept) {
                    ::_exit(2);
                }
                if (!writer.appendBaseline({1, 2, 3}) || !writer.writeEvent(EventRecord{9, 0, {4}})
                    || !writer.close()) {
                    ::_exit(3);
                }
            }
            auto writer = std::make_unique<EventFileWriter>();
            std::uintmax_t room = 1024;
            if (c.failing != Failing::Creation) {
                if (!writer->open(folder.file("full"), header(), localTime(hour, 0, 0))
                    || writer->path() != full) {
                    ::_exit(2);
                }
                // Three chunks of each series, held in the library's cache
                // until a flush.
                if (!writer->appendBaseline(std::vector<int16_t>(30000, 7))
                    || !writer->appendStimulus(std::vector<int16_t>(30000, -70))) {
                    ::_exit(4);
                }
                room = std::filesystem::file_size(full);
            }
            // Still in force at the end: exit() destroys no local object.
            tavu_test::FileSizeLimit limit(room);
            if (!limit.ok) {
                ::_exit(5);
            }
            bool answered = true;
            switch (c.failing) {
            case Failing::PeriodicFlush:
                answered = writer->flush();
                break;
            case Failing::FinalFlush:
                answered = writer->close();
                break;
            case Failing::WriterDestroyed:
                writer.reset();
                answered = false;
                break;
            case Failing::Creation:
                answered = writer->open(folder.file("full"), header(), localTime(hour, 0, 0));
                break;
            }
            if (answered) {
                ::_exit(6);
            }
            if (writer != nullptr && writer->isOpen()) {
                ::_exit(7);
            }
            std::exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
        EXPECT_EQ(code, 0) << (code < 8 ? why[code] : "");
        EXPECT_EQ(std::filesystem::exists(full), c.failing != Failing::Creation);
        ASSERT_TRUE(std::filesystem::exists(kept));
        H5::H5File file(kept, H5F_ACC_RDONLY);
        EXPECT_EQ(readSeries(file, "/electrophysiology/ch_0/Baseline/I"),
            (std::vector<int16_t>{1, 2, 3}));
        EXPECT_EQ(readSeries(file, "/electrophysiology/ch_0/Events/e_0"), std::vector<int16_t>{4});
    }
}

} // namespace
