// Fuzz target: the protocols file. A document that reads is written and
// read again: the second read must succeed and give the same record, and
// writing that record must give the same text, so that loading and saving a
// file never changes what it holds.

#include "protocol/ProtocolFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    YAML::Protocols first;
    if (!ProtocolFile::parse(text, first)) {
        return 0;
    }
    const std::string written = ProtocolFile::format(first);
    YAML::Protocols second;
    std::string problem;
    if (!ProtocolFile::parse(written, second, &problem)) {
        std::abort();
    }
    if (!(second == first)) {
        std::abort();
    }
    if (ProtocolFile::format(second) != written) {
        std::abort();
    }
    return 0;
}
