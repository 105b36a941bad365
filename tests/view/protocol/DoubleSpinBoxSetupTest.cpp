// The spin-box set-up shared by every numeric field of the protocol side.
#include "view/protocol/DoubleSpinBoxSetup.h"

#include <QDoubleSpinBox>
#include <QtTest>

class DoubleSpinBoxSetupTest : public QObject {
    Q_OBJECT

private slots:
    // The decimals are the fewest that can write the step, but at most three: 0.25 needs two,
    // while 0.0001 would need four and gets three. A step of 0 gives no hint and also gets three.
    void decimalsFollowTheRangesStep()
    {
        struct Case {
            double step;
            int decimals;
        };
        // clang-format off
        const Case cases[] = {
            {1.0, 0}, {0.5, 1}, {0.25, 2}, {2.5, 1}, {0.001, 3}, {0.0001, 3}, {0.125, 3},
            {0.05, 2}, {0.2, 1}, {10.0, 0}, {0.0, 3},
        };
        // clang-format on
        for (const Case& c : cases) {
            QDoubleSpinBox box;
            setDoubleSpinBoxRange(&box, RangedMeasurement_t(-10.0, 10.0, c.step), 0);
            QVERIFY2(box.decimals() == c.decimals, qPrintable(QString::number(c.step)));
            // The step itself is kept unrounded, even where the box shows fewer decimals than it
            // has.
            QCOMPARE(box.singleStep(), c.step);
        }
    }

    void modesSetTheSpanAndOtherModesLeaveIt()
    {
        struct Case {
            int mode;
            double min;
            double max;
        };
        // Mode 0 takes the range as it is, mode 1 starts it at 0, and mode 2 doubles both ends, so
        // -200 to 200 becomes -400 to 400. Mode 7 leaves the -3 to 3 set beforehand, yet decimals
        // and step still follow the range.
        const Case cases[]
            = {{0, -200.0, 200.0}, {1, 0.0, 200.0}, {2, -400.0, 400.0}, {7, -3.0, 3.0}};
        for (const Case& c : cases) {
            QDoubleSpinBox box;
            box.setRange(-3.0, 3.0);
            QDoubleSpinBox* returned
                = setDoubleSpinBoxRange(&box, RangedMeasurement_t(-200.0, 200.0, 0.5), c.mode);
            QCOMPARE(returned, &box);
            QCOMPARE(box.minimum(), c.min);
            QCOMPARE(box.maximum(), c.max);
            QCOMPARE(box.decimals(), 1);
            QCOMPARE(box.singleStep(), 0.5);
        }
    }

    void anEmptyRangeAllowsOnlyZero()
    {
        QDoubleSpinBox box;
        setDoubleSpinBoxRange(&box, RangedMeasurement_t(), 2);
        box.setValue(5.0);
        QCOMPARE(box.minimum(), 0.0);
        QCOMPARE(box.maximum(), 0.0);
        QCOMPARE(box.value(), 0.0);
    }

    void copyTakesLimitsDecimalsStepAndValue()
    {
        QDoubleSpinBox source;
        setDoubleSpinBoxRange(&source, RangedMeasurement_t(0.001, 5.0, 0.001), 0);
        source.setValue(2.345);
        QDoubleSpinBox target;
        // Starts the target at no decimals, so the order of copying matters: a box rounds to its
        // current decimals, and a minimum of 0.001 copied too early would become 0, and 2.345
        // would become 2.
        target.setDecimals(0);
        copyDoubleSpinBoxSetup(&source, &target);
        QCOMPARE(target.minimum(), 0.001);
        QCOMPARE(target.maximum(), 5.0);
        QCOMPARE(target.decimals(), 3);
        QCOMPARE(target.singleStep(), 0.001);
        QCOMPARE(target.value(), 2.345);
    }

    void unitTextIsPrefixSymbolAndUnit()
    {
        QCOMPARE(rangeUnitText(RangedMeasurement_t(0, 1, 1, PrefixMilli, "V")), QString("mV"));
        QCOMPARE(rangeUnitText(RangedMeasurement_t(0, 1, 1, PrefixPico, "A")), QString("pA"));
        // Without a prefix a space takes its place, so the text starts with a blank.
        QCOMPARE(rangeUnitText(RangedMeasurement_t(0, 1, 1, PrefixNone, "Hz")), QString(" Hz"));
    }
};

QTEST_MAIN(DoubleSpinBoxSetupTest)
#include "DoubleSpinBoxSetupTest.moc"
