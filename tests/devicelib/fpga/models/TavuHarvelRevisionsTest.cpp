// The firmware revisions of the 384-channel reference model: each keeps the
// reference map (fw_v05 on adding the protocol-reset bit), changes only
// what its firmware changes, and fw_v06 reads the receive layout of
// protocol 5.

#include "devicelib/fpga/models/HarvelReferenceMap.h"
#include "devicelib/fpga/models/MapCoverageCheck.h"
#include "devicelib/fpga/models/OpenFpgaModel.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v03.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v04.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v05.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v05_fw_v06.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using tavu_test::MapRow;
using tavu_test::OpenFpgaModel;

// The reference map, and the words it uses: all of the image but words 1,
// 2 and 4-9.
const std::set<uint32_t> ReferenceWords = tavu_test::wordSpans({{0, 0}, {3, 3}, {10, 4887}});

// The reference map with the protocol-reset bit of fw_v05 on; word 4 in use.
std::vector<MapRow> withProtocolReset()
{
    std::vector<MapRow> map = tavu_test::harvelReferenceMap();
    map.push_back({{"protocolResetCoder"}, 4, 14, 1});
    return map;
}
const std::set<uint32_t> ProtocolResetWords = tavu_test::wordSpans({{0, 0}, {3, 4}, {10, 4887}});

TEST(TavuHarvelRevisionsTest, Fw03KeepsTheReferenceMap)
{
    const OpenFpgaModel<TavuHarvel_prot_v04_fw_v03> m;
    tavu_test::checkMapCoverage(m, tavu_test::harvelReferenceMap(), ReferenceWords);
}

TEST(TavuHarvelRevisionsTest, Fw05AddsTheProtocolResetBit)
{
    const OpenFpgaModel<TavuHarvel_prot_v04_fw_v05> m;
    tavu_test::checkMapCoverage(m, withProtocolReset(), ProtocolResetWords);
    // Appended after the reference coders.
    ASSERT_FALSE(m.coders.owned().empty());
    EXPECT_EQ(m.coders.owned().back().get(),
        static_cast<const CommandCoder*>(m.protocolEncoder.coders().protocolResetCoder));
}

TEST(TavuHarvelRevisionsTest, Prot05Fw06KeepsTheFw05Map)
{
    const OpenFpgaModel<TavuHarvel_prot_v05_fw_v06> m;
    tavu_test::checkMapCoverage(m, withProtocolReset(), ProtocolResetWords);
}

// Each revision keeps the reference record but for its firmware: a
// bitstream of its own, and everything else (image, clock ratio and the
// tables derived from it) the reference model's. The literals a revision
// changes are seen at work in the connection acceptance table.
TEST(TavuHarvelRevisionsTest, RecordsChangeOnlyWhatTheirFirmwareChanges)
{
    const TavuHarvelRecord_t reference = TavuHarvel_prot_v04_fw_v04::modelRecord();
    struct Revision {
        const char* name;
        TavuHarvelRecord_t record;
    };
    const Revision revisions[] = {
        {"fw_v03", TavuHarvel_prot_v04_fw_v03::modelRecord()},
        {"fw_v05", TavuHarvel_prot_v04_fw_v05::modelRecord()},
        {"prot_v05_fw_v06", TavuHarvel_prot_v05_fw_v06::modelRecord()},
    };
    for (const Revision& r : revisions) {
        SCOPED_TRACE(r.name);
        EXPECT_NE(r.record.bitstreamFileName, reference.bitstreamFileName);
        EXPECT_EQ(r.record.deviceName, reference.deviceName);
        EXPECT_EQ(r.record.txDataWords, reference.txDataWords);
        EXPECT_EQ(r.record.clockRatio, reference.clockRatio);
        EXPECT_EQ(r.record.samplingRatesArray.size(), reference.samplingRatesArray.size());
        EXPECT_EQ(r.record.rsCorrBwArray.back().value, reference.rsCorrBwArray.back().value);
        EXPECT_EQ(r.record.defaultUserDomainParams, reference.defaultUserDomainParams);
    }
}

TEST(TavuHarvelRevisionsTest, Prot05ReadsASixWordHeaderNoTailAndATwoWordAuxiliaryFrame)
{
    const OpenFpgaModel<TavuHarvel_prot_v05_fw_v06> fw06;
    // Data at 0 (768 words), header at 768 (6 words), auxiliary at 774 (2
    // words); type word 772 no longer names a tail.
    EXPECT_EQ(
        fw06.rxWordOffsets, (std::vector<uint16_t>{0, 0xFFFF, 0xFFFF, 0xFFFF, 768, 0xFFFF, 774}));
    EXPECT_EQ(fw06.rxWordLengths, (std::vector<uint16_t>{768, 0, 0, 0, 6, 0, 2}));

    // The protocol-4 revisions keep the reference layout.
    const OpenFpgaModel<TavuHarvel_prot_v04_fw_v05> fw05;
    EXPECT_EQ(
        fw05.rxWordOffsets, (std::vector<uint16_t>{0, 0xFFFF, 0xFFFF, 0xFFFF, 768, 772, 773}));
    EXPECT_EQ(fw05.rxWordLengths, (std::vector<uint16_t>{768, 0, 0, 0, 4, 1, 1}));
}

} // namespace
