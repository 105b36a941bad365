// The bounded reader of outside files: what stands at a path decides, before
// anything is read, whether it is read at all, and the limit holds to the
// byte.

#include "devicelib/core/BoundedFileReader.h"
#include "support/HostileFiles.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tavu_test::HostileFile;

constexpr uint64_t Limit = BoundedFileReader::MaxFirmwareFileBytes;

// Opening the stream truncates what stood at the path, so repeated calls on one path leave exactly
// n bytes. The temporary stream closes at the end of the statement, so the bytes are written out
// before the caller reads them.
void writeBytes(const fs::path& path, std::size_t n, char fill = 'x')
{
    std::ofstream(path, std::ios::binary) << std::string(n, fill);
}

TEST(BoundedFileReader, HostileStandInsAreRefusedByWhatTheyAreNotByWhatTheyHold)
{
    tavu_test::TempFolder folder("tavu_bounded_");
    const fs::path path = folder.file("image.bin");
    for (const HostileFile& file : tavu_test::hostileFiles()) {
        SCOPED_TRACE(file.name);
        tavu_test::placeHostileFile(file, path);
        const BoundedFileReader::Status_t expected = file.kind == HostileFile::NotRegular
            ? BoundedFileReader::ReadNotRegularFile
            : file.kind == HostileFile::TooLarge ? BoundedFileReader::ReadTooLarge
                                                 : BoundedFileReader::ReadOk;
        // ReadFailed is never an expected status here, so a check or read that did not run cannot
        // pass unnoticed.
        BoundedFileReader::Status_t checked = BoundedFileReader::ReadFailed;
        BoundedFileReader::Status_t read = BoundedFileReader::ReadFailed;
        // Both outputs start filled: a refused read has to clear them, and a good one has to
        // replace them, since appending would give 4099 bytes instead of 4096.
        std::vector<uint8_t> bytes = {1, 2, 3};
        std::string text = "left over";
        EXPECT_TRUE(tavu_test::readsBounded(path, [&] {
            checked = BoundedFileReader::check(path.string(), Limit);
            read = BoundedFileReader::read(path.string(), Limit, bytes);
            BoundedFileReader::read(path.string(), Limit, text);
        }));
        EXPECT_EQ(checked, expected);
        EXPECT_EQ(read, expected);
        // Nothing of a refused file is handed out.
        EXPECT_EQ(bytes.size(), expected == BoundedFileReader::ReadOk ? 4096u : 0u);
        EXPECT_EQ(text.size(), expected == BoundedFileReader::ReadOk ? 4096u : 0u);
    }
}

TEST(BoundedFileReader, TheLimitHoldsToTheByteAndLinksToFilesAreFollowed)
{
    tavu_test::TempFolder folder("tavu_bounded_");
    const fs::path path = folder.file("image.bin");
    struct Case {
        std::size_t size;
        uint64_t limit;
        BoundedFileReader::Status_t expected;
    };
    // Sizes stand on both sides of each limit: 10 bytes under a limit of 10 are read, 11 are
    // refused. An empty file counts as read, not as missing.
    const Case cases[] = {
        {0, 10, BoundedFileReader::ReadOk},
        {10, 10, BoundedFileReader::ReadOk},
        {11, 10, BoundedFileReader::ReadTooLarge},
        {70000, 70000, BoundedFileReader::ReadOk}, // more than one pass of reading
        {70001, 70000, BoundedFileReader::ReadTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        writeBytes(path, c.size);
        std::vector<uint8_t> bytes;
        EXPECT_EQ(BoundedFileReader::check(path.string(), c.limit), c.expected);
        EXPECT_EQ(BoundedFileReader::read(path.string(), c.limit, bytes), c.expected);
        // A file one byte over yields nothing, not its first part: 70001 bytes under a limit of
        // 70000 leave 0.
        EXPECT_EQ(bytes.size(), c.expected == BoundedFileReader::ReadOk ? c.size : 0u);
    }

    writeBytes(path, 5, 'a');
    const fs::path link = folder.file("link.bin");
    fs::create_symlink(path, link);
    std::string text;
    EXPECT_EQ(BoundedFileReader::read(link.string(), Limit, text), BoundedFileReader::ReadOk);
    EXPECT_EQ(text, "aaaaa");

    // The text still holds "aaaaa" from the link, so finding it empty afterwards shows that a
    // missing file clears the output too.
    EXPECT_EQ(BoundedFileReader::read(folder.file("none.bin"), Limit, text),
        BoundedFileReader::ReadMissing);
    EXPECT_TRUE(text.empty());
    // Here image.bin is a regular file, so no path can lead below it; that counts as missing, not
    // as a failed read.
    EXPECT_EQ(BoundedFileReader::check(folder.file("image.bin/below"), Limit),
        BoundedFileReader::ReadMissing);
}

} // namespace
