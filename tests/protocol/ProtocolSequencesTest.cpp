/*
 * Checks how records are put into the voltage and current lists of a Protocols value and how their
 * names are listed. The records differ only in name and sweeps, and the sweep count serves as a
 * mark that shows which record ended up at which place.
 */
#include "protocol/ProtocolSequences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

YAML::VoltageProtocol voltage(const std::string& name, int sweeps)
{
    YAML::VoltageProtocol record;
    record.name = name;
    record.sweeps = sweeps;
    return record;
}

YAML::CurrentProtocol current(const std::string& name, int sweeps)
{
    YAML::CurrentProtocol record;
    record.name = name;
    record.sweeps = sweeps;
    return record;
}

// Taking the counts in list order checks content and position of the records with one comparison.
template <typename Record> std::vector<int> sweepsOf(const std::vector<Record>& records)
{
    std::vector<int> out;
    for (const Record& record : records) {
        out.push_back(record.sweeps);
    }
    return out;
}

} // namespace

TEST(ProtocolSequences, OverwritingReplacesEveryRecordOfTheNameOrAppends)
{
    YAML::Protocols protocols;
    protocols.voltageProtocols = {voltage("A", 1), voltage("B", 2), voltage("A", 3)};
    protocols.currentProtocols = {current("A", 4)};

    // Both records named A, at places 0 and 2, take the new content where they stand; B between
    // them keeps its 2.
    YAML::overwriteVoltageProtocol(protocols, voltage("A", 9));
    EXPECT_EQ(sweepsOf(protocols.voltageProtocols), (std::vector<int>{9, 2, 9}));
    // Names compare byte for byte.
    YAML::overwriteVoltageProtocol(protocols, voltage("a", 8));
    EXPECT_EQ(sweepsOf(protocols.voltageProtocols), (std::vector<int>{9, 2, 9, 8}));
    // The other sequence is not touched.
    EXPECT_EQ(sweepsOf(protocols.currentProtocols), (std::vector<int>{4}));

    YAML::overwriteCurrentProtocol(protocols, current("A", 7));
    // No record is named C, so this one goes to the end.
    YAML::overwriteCurrentProtocol(protocols, current("C", 6));
    EXPECT_EQ(sweepsOf(protocols.currentProtocols), (std::vector<int>{7, 6}));
    EXPECT_EQ(YAML::getCurrentProtocolNames(protocols), (std::vector<std::string>{"A", "C"}));
}

TEST(ProtocolSequences, AppendingKeepsDuplicatesAndNamesFollowTheOrder)
{
    YAML::Protocols protocols;
    YAML::appendVoltageProtocol(protocols, voltage("B", 1));
    YAML::appendVoltageProtocol(protocols, voltage("A", 2));
    YAML::appendVoltageProtocol(protocols, voltage("B", 3));
    YAML::appendCurrentProtocol(protocols, current("X", 4));
    // The names are neither sorted nor made unique, so an index into them is also an index into
    // the records.
    EXPECT_EQ(YAML::getVoltageProtocolNames(protocols), (std::vector<std::string>{"B", "A", "B"}));
    EXPECT_EQ(YAML::getCurrentProtocolNames(protocols), (std::vector<std::string>{"X"}));
}
