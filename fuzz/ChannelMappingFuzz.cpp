// Fuzz target: the channel-mapping file that DeviceFacade reads. The input
// is written to a file of its own and loaded for a device of 1 to 8 current
// channels chosen by the first byte. A mapping that loads must hold one
// entry per channel, in channel order; one that does not must leave the
// mapping in force as it was.

#include "pipeline/DeviceFacade.h"
#include "pipeline/FakeDevice.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// A folder of this process's own for the mapping file, in memory where the
// system has such a folder.
std::string mappingPath()
{
    static const std::string path = [] {
        const std::string base = std::filesystem::is_directory("/dev/shm")
            ? std::string("/dev/shm")
            : std::filesystem::temp_directory_path().string();
        std::string pattern = base + "/tavu-fuzz-mapping-XXXXXX";
        check(::mkdtemp(pattern.data()) != nullptr);
        return pattern + "/mapping.yaml";
    }();
    return path;
}

bool sameMapping(
    const std::vector<YAML::ChannelMapping>& a, const std::vector<YAML::ChannelMapping>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].index != b[i].index || a[i].name != b[i].name || a[i].visible != b[i].visible) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const uint16_t channels = static_cast<uint16_t>(1 + data[0] % 8);
    const std::string path = mappingPath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }

    tavu_test::FakeDevice device(0, channels);
    DeviceFacade facade(&device, std::string());
    const std::vector<YAML::ChannelMapping> before = facade.getChannelMapping();
    std::string error;
    if (facade.loadChannelMapping(path, &error)) {
        const std::vector<YAML::ChannelMapping> mapping = facade.getChannelMapping();
        check(mapping.size() == channels);
        for (std::size_t i = 0; i < mapping.size(); ++i) {
            check(mapping[i].index == static_cast<int>(i));
        }
    } else {
        check(!error.empty());
        check(sameMapping(facade.getChannelMapping(), before));
    }
    return 0;
}
