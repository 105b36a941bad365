/*
 * Checks the .bit files in the firmware folder against a fixed list, and checks how the bitstream
 * reader treats well-formed, malformed and absent files. Both tests go through
 * SimulatedBitstream::read, which returns a status and hands back the design name through its
 * second argument. The first test only reads the shipped files, while the second writes and
 * removes a temporary one.
 */
#include "devicelib/platform/simulated/SimulatedBitstream.h"
#include "support/TestDataDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

using sim::SimulatedBitstream;

namespace {

// TAVU_TEST_DATA_DIR is <repository>/tests/data.
const std::filesystem::path FirmwareFolder
    = std::filesystem::path(TAVU_TEST_DATA_DIR).parent_path().parent_path() / "FW";

} // namespace

// The firmware folder holds one placeholder per bitstream the Opal Kelly
// models load, each naming its own design.
TEST(PlaceholderBitstreams, EveryModelBitstreamIsThereAndNamesItself)
{
    // The comparison at the end works in both directions, so a bitstream added to or removed from
    // the folder needs the same change here.
    const std::set<std::string> expected = {"Dunsel_V0_6_pcbV1.bit", "Dunsel_V0_6_pcbV2.bit",
        "Harvel_V02.bit", "Harvel_V03.1.bit", "Harvel_V03.bit", "Harvel_V04.bit", "Harvel_V05.bit",
        "Harvel_V06.bit", "Harvel_ZQ3c_V01.bit", "Korvil_SB_V01.bit", "Korvil_V04.bit",
        "Korvil_V05.bit", "Korvil_V07.bit", "Korvil_quad_analog_V08.bit",
        "Korvil_quad_analog_digv01_V08.bit", "Pellin_V02.bit", "Quarro_ZQ1c_V01.bit",
        "TB_ZQ3ab_V02.bit", "TB_ZQ3c_V01.bit", "TB_ZQ3d_V01.bit"};
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(FirmwareFolder)) {
        // Other kinds of file may sit in the folder without failing the test.
        if (entry.path().extension() != ".bit") {
            continue;
        }
        const std::string name = entry.path().filename().string();
        found.insert(name);
        std::string design;
        ASSERT_EQ(
            SimulatedBitstream::read(entry.path().string(), design), SimulatedBitstream::Status::Ok)
            << name;
        EXPECT_EQ(design, name);
    }
    EXPECT_EQ(found, expected);
}

TEST(PlaceholderBitstreams, DesignDefaultsToTheFileName)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    // The process id keeps test runs going on at the same time from sharing one file.
    const std::string path
        = (dir / ("tavu-bitstream-" + std::to_string(::getpid()) + ".bit")).string();
    {
        // The inner block closes the stream, so the text is on disk before read opens the file.
        // Binary mode keeps the \r\n as written, and the line after the marker names no design.
        std::ofstream out(path, std::ios::binary);
        out << SimulatedBitstream::Marker << "\r\nsome other line\n";
    }
    std::string design;
    EXPECT_EQ(SimulatedBitstream::read(path, design), SimulatedBitstream::Status::Ok);
    EXPECT_EQ(design, std::filesystem::path(path).filename().string());
    {
        std::ofstream out(path, std::ios::binary);
        // Reopening replaces the old content. One byte ahead of the marker is enough for a
        // refusal, so the marker has to start the file.
        out << "x" << SimulatedBitstream::Marker << "\n";
    }
    EXPECT_EQ(SimulatedBitstream::read(path, design), SimulatedBitstream::Status::NotABitstream);
    std::filesystem::remove(path);
    // A missing file has its own status, distinct from a file with the wrong content.
    EXPECT_EQ(SimulatedBitstream::read(path, design), SimulatedBitstream::Status::Unreadable);
}
