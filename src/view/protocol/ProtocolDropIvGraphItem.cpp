/*
 * Builds a panel whose interval count drives the number of time points, two per interval. A change
 * in the spin box reaches setTimePointsNum, which adds or removes points at the end, resizes the
 * cursor slots, writes the count back to the spin box and renews the text. cursorsSummary then
 * reads the points in pairs.
 */
#include "view/protocol/ProtocolDropIvGraphItem.h"

#include "view/protocol/ProtocolDropAnalysisItemParam.h"

#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStringList>

namespace {

// clang-format off
const ProtocolDropAnalysisItem::Kind IvGraphKind {8, 4, 2,
    ":imgs/analysis iv graph.png", "I/V graph property panel",
    "Plots an I/V graph of the current and voltage\nvalues sampled within specific intervals.\n\n"
    "The number of intervals can be modified, and\neach pair of consecutive time point must enclose\n"
    "one of the intervals in which I/V samples are collected:\n\n"
    "e.g.Time points 1 and 2 must enclose an interval I0.",
    ""};
// clang-format on

constexpr int MinIntervals = 1;
constexpr int MaxIntervals = 8;

} // namespace

ProtocolDropIvGraphItem::ProtocolDropIvGraphItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropAnalysisItem(device, ctrlManager, holding, 0, listItemType, IvGraphKind)
{
    paramsLayout->addWidget(new QLabel(QStringLiteral("Intervals #")), 1, 0, 1, 2, Qt::AlignRight);
    intervalsSpinBox = new QSpinBox;
    // Raising the minimum to 1 moves the box off its initial 0 and emits valueChanged, so the
    // range is set before the handler is connected.
    intervalsSpinBox->setRange(MinIntervals, MaxIntervals);
    paramsLayout->addWidget(intervalsSpinBox, 1, 2, 1, 3);
    connect(intervalsSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int n) {
        if (2 * n != timePointsNum) {
            setTimePointsNum(2 * n);
        }
    });
    ProtocolDropAnalysisItem::initTimePoints();
}

void ProtocolDropIvGraphItem::setTimePointsNum(int n)
{
    const int m = timePointsNum;
    timePointsNum = n;
    for (int k = m + 1; k <= n; k++) {
        addTimePoint(k);
    }
    for (int k = m; k > n; k--) {
        removeTimePoint(k);
    }
    if (n == m) {
        return;
    }
    // New slots start as null; setCursors then runs again for the new count if cursors were
    // already given.
    timePointCursors.resize(static_cast<std::size_t>(n < 0 ? 0 : n), nullptr);
    if (cursors != nullptr) {
        setCursors(cursors);
    }
    {
        // The spin box shows the intervals without asking for them again.
        const QSignalBlocker blocker(intervalsSpinBox);
        // For an odd n such as 5 the box shows 2; unblocked, the handler would see 4 != 5 and drop
        // the fifth point.
        intervalsSpinBox->setValue(n / 2);
    }
    onSetString();
}

QString ProtocolDropIvGraphItem::cursorsSummary() const
{
    QStringList lines;
    // Interval 1 reads entries 2 and 3; an unpaired last point is left out.
    for (int i = 0; i < timePointsNum / 2; i++) {
        const auto first = static_cast<std::size_t>(2 * i);
        lines << QStringLiteral("I%1: cursors %2-%3")
                     .arg(i)
                     .arg(timePointParams[first]->getCursorIdx())
                     .arg(timePointParams[first + 1]->getCursorIdx());
    }
    return lines.join(QLatin1Char('\n'));
}
