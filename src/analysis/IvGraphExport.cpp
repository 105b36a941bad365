/*
 * Produces the CSV file of one channel's I/V points. Naming, header text and writing are separate
 * functions that share no state: writeIvGraphCsv takes the finished path and header as plain
 * arguments and calls neither of the others.
 */
#include "analysis/IvGraphExport.h"

#include <QFile>
#include <QLocale>
#include <QTextStream>

QString ivExportFileName(const QString& chosen, int channel)
{
    const QString suffix = QStringLiteral("_") + QString::number(channel);
    const int dot = chosen.lastIndexOf(QLatin1Char('.'));
    // Only the start of the tail is compared, and case counts: run.csv2 gives run_0.csv2, while
    // run.CSV gives run.CSV_0.
    if (dot >= 0 && chosen.midRef(dot).startsWith(QLatin1String(".csv"))) {
        QString name = chosen;
        name.insert(dot, suffix);
        return name;
    }
    return chosen + suffix;
}

QString ivExportHeader(
    const RangedMeasurement_t& voltageRange, const RangedMeasurement_t& currentRange)
{
    return QStringLiteral("Voltage ") + QString::fromStdString(voltageRange.getMaxLabel(8))
        + QStringLiteral(", Current ") + QString::fromStdString(currentRange.getMaxLabel(8));
}

bool writeIvGraphCsv(const QString& path, const QString& header, const double* voltages,
    const double* currents, int points)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        return false;
    }
    QTextStream out(&file);
    // The stream's own default is the C locale already; set it so that a
    // changed default can never bring a decimal comma into the file.
    out.setLocale(QLocale::c());
    out << header << '\n';
    for (int j = 0; j < points; ++j) {
        out << voltages[j] << ',' << currents[j] << '\n';
    }
    // The stream buffers its text, so a full disk may show only here; the status is read after the
    // flush for that reason.
    out.flush();
    return out.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
}
