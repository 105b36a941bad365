/*
 * Checks the straight-line fit through current-voltage points and the CSV export of such points.
 * The fit tests pass plain arrays with a unit prefix per axis and read back four values in a fixed
 * order: slope, its inverse, the voltage at zero current and the current at zero voltage. A
 * companion call gives the reason why points allow no line, or an empty text. The export tests
 * derive a file name per channel, write into a temporary directory and compare the whole text read
 * back.
 */
#include "analysis/IvGraphFit.h"
#include "analysis/IvGraphExport.h"
#include "support/DecimalCommaLocale.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Returns a marker text when the file can't be opened, so that a missing file can't pass for an
// empty one in a comparison.
QString readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("<unreadable>");
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace

TEST(IvGraphFitTest, PointsInMillivoltsAndPicoampereGiveNanosiemensGigaohmMillivoltsPicoampere)
{
    // The points lie on y = 2x + 10: 2 pA per mV is 2 nS, the inverse is 0.5 GOhm, y is 0 at x =
    // -5 mV, and y is 10 pA at x = 0.
    const double x[] = {-10.0, 0.0, 10.0, 20.0};
    const double y[] = {-10.0, 10.0, 30.0, 50.0};
    const auto fit = ivLinearFit(x, y, 4, PrefixMilli, PrefixPico);
    ASSERT_EQ(fit.size(), 4u);
    EXPECT_DOUBLE_EQ(fit[0].value, 2.0);
    EXPECT_EQ(fit[0].prefix, PrefixNano);
    EXPECT_EQ(fit[0].unit, "S");
    EXPECT_DOUBLE_EQ(fit[1].value, 0.5);
    EXPECT_EQ(fit[1].prefix, PrefixGiga);
    EXPECT_EQ(fit[1].unit, "Ohm");
    EXPECT_DOUBLE_EQ(fit[2].value, -5.0);
    EXPECT_EQ(fit[2].prefix, PrefixMilli);
    EXPECT_EQ(fit[2].unit, "V");
    EXPECT_DOUBLE_EQ(fit[3].value, 10.0);
    EXPECT_EQ(fit[3].prefix, PrefixPico);
    EXPECT_EQ(fit[3].unit, "A");
}

TEST(IvGraphFitTest, PointsAtOneVoltageHaveNoFiniteSlope)
{
    const double x[] = {5.0, 5.0, 5.0};
    const double y[] = {1.0, 2.0, 3.0};
    const auto fit = ivLinearFit(x, y, 3, PrefixMilli, PrefixNano);
    // With no spread in x the slope has no finite value; infinity and NaN both pass here.
    EXPECT_FALSE(std::isfinite(fit[0].value));
}

// Points that give no line are named with the reason, so that the table
// shows no figure for them; a line through enough points has no problem.
TEST(IvGraphFitTest, PointsThatGiveNoLineAreNamedWithTheReason)
{
    struct Case {
        const char* what;
        std::vector<double> x;
        std::vector<double> y;
        const char* problem;
    };
    // clang-format off
    const Case cases[] = {
        {"none",              {},              {},              "No fit: no points, at least 3 needed"},
        {"one",               {-70},           {12},            "No fit: 1 point, at least 3 needed"},
        {"two",               {-70, -69.9},    {3, 2},          "No fit: 2 points, at least 3 needed"},
        {"one voltage",       {5, 5, 5, 5},    {1, 2, 3, 4},    "No fit: all 4 points at one voltage"},
        {"one current",       {-10, 0, 10},    {7, 7, 7},       "No fit: the current does not change with the voltage"},
        {"three on a line",   {-10, 0, 10},    {-10, 10, 30},   ""},
        {"a falling line",    {-10, 0, 10},    {30, 10, -10},   ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Too few points takes precedence: a single point also lies at one voltage, yet the count
        // is the reason expected.
        EXPECT_EQ(ivFitProblem(c.x.data(), c.y.data(), static_cast<int>(c.x.size())), c.problem)
            << c.what;
    }
}

TEST(IvGraphExportTest, EveryChannelGetsAFileOfItsOwn)
{
    struct Case {
        const char* chosen;
        int channel;
        const char* file;
    };
    // clang-format off
    const Case cases[] = {
        {"/d/run.csv",        0, "/d/run_0.csv"},
        {"/d/run.csv",        1, "/d/run_1.csv"},
        {"/d/run.csv",       12, "/d/run_12.csv"},
        {"/d/a.b.csv",        3, "/d/a.b_3.csv"},
        {"/d/run",            0, "/d/run_0"},
        {"/d/run",            1, "/d/run_1"},
        {"/d/run.txt",        2, "/d/run.txt_2"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Only a final ".csv" counts as the extension and stays last; after any other name, as in
        // "run.txt", the channel number goes at the very end. Channel 0 is numbered too.
        EXPECT_EQ(ivExportFileName(QString(c.chosen), c.channel), QString(c.file)) << c.chosen;
    }
}

TEST(IvGraphExportTest, TheFileHoldsTheHeaderAndOneLinePerPointWithAFullStopInAnyLocale)
{
    tavu_test::DecimalCommaLocale comma;
    // Copies the present default locale, so it must be constructed before setDefault replaces it.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("run_0.csv");
    const QString header = ivExportHeader(RangedMeasurement_t(-200.0, 200.0, 0.1, PrefixMilli, "V"),
        RangedMeasurement_t(-0.5, 0.5, 0.001, PrefixNano, "A"));
    // The values probe number formatting: six significant digits turn 1234567 into 1.23457e+06,
    // and a decimal comma in -12.5 would clash with the column separator.
    const double x[] = {-12.5, 0.0, 1234567.0, 0.00001};
    const double y[] = {3.25, -0.125, 2.0, -7.0};
    ASSERT_TRUE(writeIvGraphCsv(path, header, x, y, 4));
    QLocale::setDefault(previous);
    EXPECT_EQ(readAll(path),
        QString("Voltage 200 mV, Current 0.5 nA\n"
                "-12.5,3.25\n"
                "0,-0.125\n"
                "1.23457e+06,2\n"
                "1e-05,-7\n"));
}

TEST(IvGraphExportTest, AChannelWithoutPointsGetsOnlyTheHeaderAndAnUnwritableFileFails)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("empty.csv");
    // Null arrays go with a count of 0; the header still ends in a line break.
    ASSERT_TRUE(writeIvGraphCsv(path, "Voltage 1 V, Current 1 A", nullptr, nullptr, 0));
    EXPECT_EQ(readAll(path), QString("Voltage 1 V, Current 1 A\n"));
    // The folder "missing" doesn't exist, so the file can't be created and the call must report
    // false.
    EXPECT_FALSE(writeIvGraphCsv(dir.filePath("missing/folder.csv"), "h", nullptr, nullptr, 0));
}
