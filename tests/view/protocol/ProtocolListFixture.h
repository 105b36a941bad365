#ifndef TAVU_TESTS_VIEW_PROTOCOL_PROTOCOLLISTFIXTURE_H
#define TAVU_TESTS_VIEW_PROTOCOL_PROTOCOLLISTFIXTURE_H

// What the protocol-list, import/export and dock tests share: protocol
// records with a recognisable content (the sweeps), protocols files written
// into and read from the temporary home's protocols folder, a device with
// two entries in every table, and the pause of the lists' construction
// recorded instead of slept.

#include "protocol/ProtocolFile.h"
#include "support/ProtocolEditorDevice.h"
#include "view/protocol/ProtocolList.h"
#include "view/protocol/ProtocolWidget.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace tavu_test {

inline YAML::VoltageProtocol voltageRecord(
    const std::string& name, int digit = -1, int sweeps = 1, int mode = 0)
{
    YAML::VoltageProtocol record;
    record.name = name;
    record.shortcutIndex = digit;
    record.sweeps = sweeps;
    record.operationMode = mode;
    record.currentRange = "None";
    record.voltageRange = "None";
    record.samplingRate = "None";
    return record;
}

inline YAML::CurrentProtocol currentRecord(
    const std::string& name, int digit = -1, int sweeps = 1, int mode = 0)
{
    YAML::CurrentProtocol record;
    static_cast<YAML::ProtocolFields&>(record) = voltageRecord(name, digit, sweeps, mode);
    return record;
}

inline QString protocolsFolder()
{
    return ProtocolList::protocolsFolder();
}

inline QString protocolPath(const QString& baseName)
{
    return ProtocolList::protocolFilePath(baseName);
}

inline void writeProtocols(const QString& baseName, const YAML::Protocols& protocols)
{
    QDir().mkpath(protocolsFolder());
    QString error;
    if (!ProtocolFile::save(protocolPath(baseName), protocols, &error)) {
        qFatal("cannot write %s", qPrintable(error));
    }
}

inline void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qFatal("cannot write %s", qPrintable(path));
    }
    file.write(text);
}

inline QByteArray readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline YAML::Protocols readProtocols(const QString& path)
{
    YAML::Protocols protocols;
    QString error;
    if (!ProtocolFile::load(path, protocols, &error)) {
        qWarning("%s", qPrintable(error));
    }
    return protocols;
}

// "name(digit)" per record, or "name" without a digit; sweeps with "/s"
// when asked.
template <typename Record>
QStringList describe(const std::vector<Record>& records, bool withSweeps = false)
{
    QStringList out;
    for (const Record& record : records) {
        QString text = QString::fromStdString(record.name);
        if (record.shortcutIndex >= 0) {
            text += QStringLiteral("(%1)").arg(record.shortcutIndex);
        }
        if (withSweeps) {
            text += QStringLiteral("/%1").arg(record.sweeps);
        }
        out << text;
    }
    return out;
}

// The rows of a list the same way, from its records.
inline QStringList describe(const ProtocolList& list, bool withSweeps = false)
{
    YAML::Protocols rows = list.getProtocols();
    return list.getClampingModality() == VoltageClamp ? describe(rows.voltageProtocols, withSweeps)
                                                      : describe(rows.currentProtocols, withSweeps);
}

inline void giveTwoOfEach(ProtocolEditorDevice& device)
{
    device.vcVoltageRanges = {RangedMeasurement_t(-200.0, 200.0, 0.125, PrefixMilli, "V"),
        RangedMeasurement_t(-1.0, 1.0, 0.001, PrefixNone, "V")};
    device.vcCurrentRanges = {RangedMeasurement_t(-200.0, 200.0, 0.01, PrefixPico, "A"),
        RangedMeasurement_t(-20.0, 20.0, 0.001, PrefixNano, "A")};
    device.ccCurrentRanges = {RangedMeasurement_t(-2.0, 2.0, 0.0625, PrefixNano, "A"),
        RangedMeasurement_t(-20.0, 20.0, 0.5, PrefixNano, "A")};
    device.ccVoltageRanges = {RangedMeasurement_t(-1000.0, 1000.0, 0.125, PrefixMilli, "V"),
        RangedMeasurement_t(-2.0, 2.0, 0.001, PrefixNone, "V")};
    device.samplingRates
        = {Measurement_t(10.0, PrefixKilo, "Hz"), Measurement_t(20.0, PrefixKilo, "Hz")};
}

// Records the lists' construction pauses instead of sleeping.
class RecordedPauses {
public:
    RecordedPauses()
    {
        previous_ = ProtocolList::setPause([this](int ms) { pauses.push_back(ms); });
    }
    ~RecordedPauses() { ProtocolList::setPause(previous_); }
    RecordedPauses(const RecordedPauses&) = delete;
    RecordedPauses& operator=(const RecordedPauses&) = delete;

    std::vector<int> pauses;

private:
    ProtocolList::Pause previous_;
};

// Empties the protocols folder (and the backups in it).
inline void clearProtocolsFolder()
{
    QDir(protocolsFolder()).removeRecursively();
    QFile::remove(QDir::homePath() + QStringLiteral("/TAVU/Protocols"));
    QDir().mkpath(protocolsFolder());
}

} // namespace tavu_test

#endif
