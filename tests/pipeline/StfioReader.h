#ifndef TAVU_TESTS_PIPELINE_STFIOREADER_H
#define TAVU_TESTS_PIPELINE_STFIOREADER_H

// Reads ABF files with an independent reader: the stfio Python module
// (Debian's python3-stfio), run as a black box through tests/data/abf_read.py.
// READ_OR_SKIP skips the calling test when the reader is not installed (fails
// it under CI=true).

#include "support/IndependentReader.h"
#include "support/TestDataDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace tavu_test {

inline const QString Python = QStringLiteral("/usr/bin/python3");
inline const QString ReaderScript
    = QString::fromUtf8(TAVU_TEST_DATA_DIR) + QStringLiteral("/abf_read.py");

struct ReadChannel {
    std::string name;
    std::string units;
    std::vector<double> values;
};

struct ReadResult {
    bool skipped = false;
    std::string problem; // the reader failed when not empty
    double dtMs = 0.0;
    std::vector<ReadChannel> channels;
};

// Runs the reader on path. skipped is set when Python or stfio is missing.
inline ReadResult readWithStfio(const QString& path)
{
    ReadResult r;
    if (!QFile::exists(Python)) {
        r.skipped = true;
        r.problem = "/usr/bin/python3 is not installed";
        return r;
    }
    QProcess process;
    process.start(Python, {ReaderScript, path});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        r.problem = "the reader did not finish";
        process.kill();
        process.waitForFinished();
        return r;
    }
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    if (process.exitCode() == 3) {
        r.skipped = true;
        r.problem = err.trimmed().toStdString();
        return r;
    }
    if (process.exitCode() != 0) {
        r.problem
            = "reader exit code " + std::to_string(process.exitCode()) + ": " + err.toStdString();
        return r;
    }
    const QByteArray marker("ABF-READ-RESULT ");
    for (const QByteArray& line : out.split('\n')) {
        if (!line.startsWith(marker)) {
            continue;
        }
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line.mid(marker.size()), &error);
        if (!doc.isObject()) {
            r.problem = "unreadable reader output: " + error.errorString().toStdString();
            return r;
        }
        const QJsonObject top = doc.object();
        r.dtMs = top.value("dt").toDouble();
        for (const QJsonValue& c : top.value("channels").toArray()) {
            ReadChannel ch;
            ch.name = c.toObject().value("name").toString().toStdString();
            ch.units = c.toObject().value("units").toString().toStdString();
            for (const QJsonValue& v : c.toObject().value("values").toArray()) {
                ch.values.push_back(v.toDouble());
            }
            r.channels.push_back(std::move(ch));
        }
        return r;
    }
    r.problem = "no result line in the reader output: " + out.left(2000).toStdString();
    return r;
}

#define READ_OR_SKIP(result, path)                                                                 \
    const ::tavu_test::ReadResult result = ::tavu_test::readWithStfio(path);                       \
    if (result.skipped) {                                                                          \
        TAVU_WITHOUT_READER("independent ABF reader not available ("                               \
            << result.problem << "); install Debian's python3-stfio to run this check");           \
    }                                                                                              \
    ASSERT_EQ(result.problem, "")

// The reader's values are the raw values times the range's resolution, to
// within half a resolution step (so each reads back as its own raw value).
inline void expectValues(const ReadChannel& channel, const std::vector<int16_t>& raw, double step)
{
    ASSERT_EQ(channel.values.size(), raw.size());
    size_t mismatches = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        const double expected = raw[i] * step;
        if (std::fabs(channel.values[i] - expected) > 0.5 * step) {
            if (++mismatches <= 5) {
                ADD_FAILURE() << "sample " << i << ": read " << channel.values[i] << ", written "
                              << raw[i] << " x " << step << " = " << expected;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

} // namespace tavu_test

#endif
