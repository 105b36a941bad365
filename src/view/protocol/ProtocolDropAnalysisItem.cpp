/*
 * Turns the cursors picked for an analysis into a verdict and a list text. A constant Kind
 * supplies what differs between analyses; the shared constructor copies it, then each leaf
 * constructor calls initTimePoints to build one row per time point. Once setCursors has supplied
 * the list, a parameter's setWidgetString signal, an accepted dialog, setEnabled or removeCursors
 * leads to onSetString, which shows either the cursor summary or the first failure. Verdicts
 * travel as display text, with the explanation in the tool tip.
 */
#include "view/protocol/ProtocolDropAnalysisItem.h"

#include "view/protocol/ProtocolCursor.h"
#include "view/protocol/ProtocolDropAnalysisItemParam.h"
#include "view/protocol/ProtocolIcon.h"

#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>

// Callers compare the returned verdict with this text, so no failure message may have the same
// wording.
const char* const ProtocolDropAnalysisItem::CheckPassedText = "OK";
const char* const ProtocolDropAnalysisItem::CursorsNotSetText = "Cursors not set";

namespace {

// The number of placeholders must match the kind's time points, because cursorsSummary fills one
// per point.
const char* const TwoPointSummary = "I0: cursors %1-%2";
const char* const FourPointSummary = "V0: cursors %1-%2\nV1: cursors %3-%4";

// clang-format off
const ProtocolDropAnalysisItem::Kind NoiseReportKind {3, 0, 2,
    ":imgs/analysis noise report.png", "Noise report property panel",
    "Allows estimation of the signals mean values and\nstandard deviations while applying a constant\n"
    "holding stimulus H0.\n\nTime points 1 and 2 must enclose an interval\nin which H0 is applied.",
    "H0: cursors %1-%2"};
// The leading numbers are the analysis type, the record type index and the number of time points.
// The index cannot be worked out from the type: type 4 has index 1, but type 6 has index 5 and
// type 7 has index 3.
const ProtocolDropAnalysisItem::Kind HistogramKind {4, 1, 2,
    ":imgs/analysis histogram.png", "Histogram property panel",
    "Allows estimation of the histogram of a signal\nin a given interval I0.\n\n"
    "Time points 1 and 2 must enclose the interval\nI0.",
    TwoPointSummary};
const ProtocolDropAnalysisItem::Kind SpectrumKind {5, 2, 2,
    ":imgs/analysis spectrum.png", "Spectrum property panel",
    "Allows estimation of the spectrum of a signal\nin a given interval I0.\n\n"
    "Time points 1 and 2 must enclose the interval\nI0.",
    TwoPointSummary};
const ProtocolDropAnalysisItem::Kind ResistanceEstimationKind {6, 5, 4,
    ":imgs/analysis resistance estimation.png", "Resistance estimation property panel",
    "Allows estimation total DUT resistance.\nEstimations are based on current response\n"
    "following a voltage step from V0 to V1.\n\nTime points 1 and 2 must enclose an interval\n"
    "in which V0 is reasonably at regime value.\n\nTime points 3 and 4 must enclose the interval\n"
    "in which V1 is reasonably at regime value.",
    FourPointSummary};
const ProtocolDropAnalysisItem::Kind MembraneTestKind {7, 3, 4,
    ":imgs/analysis membrane test.png", "Membrane test property panel",
    "Allows estimation of seal resistance, pipette\ncapacitance, access resistance, membrane\n"
    "capacitance and membrane resistance.\nEstimations are based on current response\n"
    "following a voltage step from V0 to V1.\n\nTime points 1 and 2 must enclose an interval\n"
    "in which V0 is reasonably at regime value.\n\nTime points 3 and 4 must enclose the interval\n"
    "where V1 is applied, starting from the step,\nso that the current peak is completely included.",
    FourPointSummary};
// Voltage tracking has no record type: its index stays -1.
const ProtocolDropAnalysisItem::Kind VoltageTrackingKind {9, -1, 2,
    ":imgs/analysis voltage tracking.png", "Voltage tracking property panel",
    "Allows automatic correction of applied current\nto keep a fixed potential.\n\n"
    "Time points 1 and 2 must enclose the interval\nI0 in which the potential is monitored.",
    TwoPointSummary};
const ProtocolDropAnalysisItem::Kind ApThresholdKind {10, 6, 2,
    ":imgs/analysis ap threshold.png", "Action potential threshold property panel",
    "Allows estimation of the voltage threshold for action\npotentials generation and subthreshold current.\n\n"
    "Time points 1 and 2 must enclose the interval\nI0 in which the potential is monitored.",
    TwoPointSummary};
const ProtocolDropAnalysisItem::Kind ApStatisticsKind {11, 7, 2,
    ":imgs/analysis ap statistics.png", "Action potential statistics property panel",
    "Allows detection of action potentials and the estimation.\nof several statistics, such as inter AP time, AP frequency,\n"
    "AP durations, and AP rise slope.\n\nTime points 1 and 2 must enclose the interval\n"
    "I0 in which the action potentials are monitored.",
    TwoPointSummary};
// clang-format on

} // namespace

// Copies the kind into members that the checks read later. It builds no time point rows; the leaf
// constructors do that once timePointsNum is set.
ProtocolDropAnalysisItem::ProtocolDropAnalysisItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int stimulusModality, int listItemType,
    const Kind& kind)
    : ProtocolDropItem(device, ctrlManager, holding, stimulusModality, listItemType)
{
    disableReceiveData();
    QListWidgetItem::setBackground(QColor(255, 255, 222));
    setText(QString::fromLatin1(CursorsNotSetText));
    setColumnStretches(2, 2, 2, 2, 2);

    analysisTypeIdx = kind.analysisTypeIdx;
    setIcon(protocolIcon(QString::fromLatin1(kind.icon)));
    propertyDialog->setWindowTitle(QString::fromLatin1(kind.title));
    setDescription(QString::fromLatin1(kind.description));
    timePointsNum = kind.timePointsNum;
    analysisType = kind.analysisType;
    summary = QString::fromLatin1(kind.summary);
}

ProtocolDropAnalysisItem::~ProtocolDropAnalysisItem() = default;

void ProtocolDropAnalysisItem::openPropertyDialog()
{
    runPropertyDialog(false);
}

// k counts from 1 and decides only the label and the grid row, while the parameter goes to the end
// of timePointParams. Calls must come in ascending order without gaps, so that point k sits at
// index k - 1. Point 1 takes row 2, with its label in columns 0 and 1 and its combo box in columns
// 2 to 4.
void ProtocolDropAnalysisItem::addTimePoint(int k)
{
    auto param = std::make_unique<ProtocolDropAnalysisItemParam>(QString("Time point %1").arg(k));
    connect(param.get(), &ProtocolDropAnalysisItemParam::setWidgetString, this,
        &ProtocolDropAnalysisItem::onSetString);
    paramsLayout->addWidget(param->getLabel(), k + 1, 0, 1, 2, Qt::AlignRight);
    paramsLayout->addWidget(param->getCursorComboBox(), k + 1, 2, 1, 3);
    timePointParams.push_back(std::move(param));
}

void ProtocolDropAnalysisItem::removeTimePoint(int k)
{
    // A k of 0 or less wraps to a huge unsigned value, so the one comparison below rejects it
    // along with a k past the end.
    const std::size_t index = static_cast<std::size_t>(k - 1);
    if (index >= timePointParams.size()) {
        return;
    }
    ProtocolDropAnalysisItemParam* param = timePointParams[index].get();
    for (QWidget* widget : {static_cast<QWidget*>(param->getLabel()),
             static_cast<QWidget*>(param->getCursorComboBox())}) {
        if (widget != nullptr) {
            paramsLayout->removeWidget(widget);
            delete widget;
        }
    }
    // Later parameters move down one index: after removing point 2 of 4, the old point 3 sits at
    // index 1 but keeps its label and row. timePointsNum does not change here.
    timePointParams.erase(timePointParams.begin() + static_cast<std::ptrdiff_t>(index));
}

// Meant to run once per item, since a second run would append further rows and parameters.
void ProtocolDropAnalysisItem::initTimePoints()
{
    for (int k = 1; k <= timePointsNum; k++) {
        addTimePoint(k);
    }
    timePointCursors.assign(static_cast<std::size_t>(timePointsNum), nullptr);
}

// Keeps the pointer, not a copy, so the list must outlive its use here. A null list counts as zero
// cursors.
void ProtocolDropAnalysisItem::setCursors(const CursorList* cursorList)
{
    cursors = cursorList;
    const int count = cursors != nullptr ? static_cast<int>(cursors->size()) : 0;
    for (const auto& param : timePointParams) {
        param->setCursorsNum(count);
    }
}

void ProtocolDropAnalysisItem::clearToolTip()
{
    setToolTip(QString());
}

// Takes the path of an accepted dialog, so the text is re-checked and analysisChanged goes out
// even when the flag already had this value.
void ProtocolDropAnalysisItem::setEnabled(bool isEnabled)
{
    enabled = isEnabled;
    onAcceptPropertyDialog();
}

// Returns the text to display and sets the tool tip to match. Each test relies on the one before:
// enabled, enough cursors and parameters, selections in range, then order and loops. The early
// returns leave timePointCursors as it was.
QString ProtocolDropAnalysisItem::onCheckCursorsValidity()
{
    if (!enabled) {
        setToolTip(QStringLiteral("A valid protocol is mandatory to use analysis"));
        return QStringLiteral("Invalid protocol");
    }
    const int cursorsNum = cursors != nullptr ? static_cast<int>(cursors->size()) : 0;
    // A four-point analysis with three cursors in the list fails here, before its selections are
    // read. The parameter count guards the indexing in both loops.
    bool allSet = cursors != nullptr && cursorsNum >= timePointsNum
        && static_cast<int>(timePointParams.size()) >= timePointsNum;
    for (int j = 0; allSet && j < timePointsNum; j++) {
        // Selections count from 1, so anything lower means not set; the upper bound catches
        // numbers beyond the current list.
        const int idx = timePointParams[static_cast<std::size_t>(j)]->getCursorIdx();
        allSet = idx >= 1 && idx <= cursorsNum;
    }
    if (!allSet) {
        setToolTip(QStringLiteral(
            "One or more of the required cursors\nhaven't been set for this analysis"));
        return QString::fromLatin1(CursorsNotSetText);
    }
    // Selections become pointers: 1 and 3 pick list entries 0 and 2.
    timePointCursors.assign(static_cast<std::size_t>(timePointsNum), nullptr);
    for (int j = 0; j < timePointsNum; j++) {
        const int idx = timePointParams[static_cast<std::size_t>(j)]->getCursorIdx();
        timePointCursors[static_cast<std::size_t>(j)]
            = (*cursors)[static_cast<std::size_t>(idx - 1)];
    }
    return checkCursorsOrder();
}

// first and second are time point positions counted from 0, while the messages quote the cursor
// numbers selected there. One call tests either order or loops, which lets the caller decide which
// failure is reported first.
QString ProtocolDropAnalysisItem::checkPair(int first, int second, bool orderOnly)
{
    const ProtocolCursor* a = timePointCursors[static_cast<std::size_t>(first)];
    const ProtocolCursor* b = timePointCursors[static_cast<std::size_t>(second)];
    const int numberA = timePointParams[static_cast<std::size_t>(first)]->getCursorIdx();
    const int numberB = timePointParams[static_cast<std::size_t>(second)]->getCursorIdx();
    // A null list entry cannot be compared and lets the pair pass.
    if (a == nullptr || b == nullptr) {
        return QString::fromLatin1(CheckPassedText);
    }
    if (orderOnly) {
        if (!a->precedes(*b)) {
            setToolTip(QStringLiteral(
                "This analysis can execute correctly\nonly if cursors are in a given order.\n"
                "Note that wrong cursors order may be due\nto cursors repetition or sweep "
                "properties"));
            return QStringLiteral("Cursor %1 must\nprecede cursor %2").arg(numberA).arg(numberB);
        }
    } else if (!a->executesSameLoops(*b)) {
        setToolTip(QStringLiteral(
            "This analysis can execute correctly\nonly if some cursors are activated\nwithin "
            "the same loops. This means, for\nexample, the if one cursor is active\non all "
            "repetitions, a coupled cursor\ncan't be active only on 1 repetition."));
        return QStringLiteral("Cursors %1 and %2\nmust execute the same loops")
            .arg(numberA)
            .arg(numberB);
    }
    return QString::fromLatin1(CheckPassedText);
}

// Stops at the first failure and leaves that pair's tool tip in place. It reads timePointCursors,
// so the selections must have been resolved first.
QString ProtocolDropAnalysisItem::checkCursorsOrder()
{
    const QString passed = QString::fromLatin1(CheckPassedText);
    QString result = passed;
    if (timePointsNum == 4 && analysisType != IvGraphAnalysisType) {
        // Every order first, then every pairing of loops.
        for (bool orderOnly : {true, false}) {
            // Compares points 1-2, 2-3 and 3-4. An order failure in 3-4 is therefore reported
            // ahead of a loop failure in 1-2.
            for (int j = 0; j < 3 && result == passed; j++) {
                result = checkPair(j, j + 1, orderOnly);
            }
        }
    } else if (analysisType == IvGraphAnalysisType) {
        // Whole intervals only; each follows the previous one.
        for (int i = 0; i < timePointsNum / 2 && result == passed; i++) {
            // Here order and loops alternate pair by pair. With 4 points, i = 0 tests 1-2; i = 1
            // tests 2-3, which joins the intervals, and then 3-4. With 5 points the division gives
            // two intervals, and the last point is not compared.
            if (i > 0) {
                result = checkPair(2 * i - 1, 2 * i, true);
                if (result == passed) {
                    result = checkPair(2 * i - 1, 2 * i, false);
                }
            }
            if (result == passed) {
                result = checkPair(2 * i, 2 * i + 1, true);
            }
            if (result == passed) {
                result = checkPair(2 * i, 2 * i + 1, false);
            }
        }
    } else if (timePointsNum >= 2) {
        // Only the first two points are compared; with fewer than two the check passes.
        result = checkPair(0, 1, true);
        if (result == passed) {
            result = checkPair(0, 1, false);
        }
    }
    // Removes the warning an earlier failed check may have left.
    if (result == passed) {
        setToolTip(QString());
    }
    return result;
}

void ProtocolDropAnalysisItem::removeCursors(
    const CursorList* cursorList, const QVector<int>& newIndexes)
{
    // The new list and the renumbered selections must both be in place before the final call
    // re-checks them, or old numbers would be tested against the new list.
    cursors = cursorList;
    for (const auto& param : timePointParams) {
        param->renumberCursors(newIndexes);
    }
    onAcceptPropertyDialog();
}

// Each arg call fills the lowest placeholder left: with selections 3 and 5, "I0: cursors %1-%2"
// becomes "I0: cursors 3-%2", then "I0: cursors 3-5".
QString ProtocolDropAnalysisItem::cursorsSummary() const
{
    QString text = summary;
    for (int j = 0; j < timePointsNum && j < static_cast<int>(timePointParams.size()); j++) {
        text = text.arg(timePointParams[static_cast<std::size_t>(j)]->getCursorIdx());
    }
    return text;
}

// Refreshes text and tool tip only. It does not emit analysisChanged, which is left to
// onAcceptPropertyDialog.
void ProtocolDropAnalysisItem::onSetString()
{
    const QString result = onCheckCursorsValidity();
    setText(result == QLatin1String(CheckPassedText) ? cursorsSummary() : result);
}

// The text is refreshed before the signal, so directly connected slots find the item already
// checked.
void ProtocolDropAnalysisItem::onAcceptPropertyDialog()
{
    onSetString();
    closeDialog(true);
    emit analysisChanged();
}

void ProtocolDropAnalysisItem::onRejectPropertyDialog()
{
    closeDialog(false);
}

// Needs no re-check, since neither the cursor checks nor the summary use the holding value.
void ProtocolDropAnalysisItem::onUpdateHold(double value)
{
    holding = value;
}

// initTimePoints waits for the base constructor because it needs the timePointsNum copied from the
// kind. The 0 is the stimulus modality, shared by the leaf classes down to the membrane test.
ProtocolDropNoiseReportItem::ProtocolDropNoiseReportItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropAnalysisItem(device, ctrlManager, holding, 0, listItemType, NoiseReportKind)
{
    initTimePoints();
}

ProtocolDropHistogramItem::ProtocolDropHistogramItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropAnalysisItem(device, ctrlManager, holding, 0, listItemType, HistogramKind)
{
    initTimePoints();
}

ProtocolDropSpectrumItem::ProtocolDropSpectrumItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropAnalysisItem(device, ctrlManager, holding, 0, listItemType, SpectrumKind)
{
    initTimePoints();
}

ProtocolDropResistanceEstimationItem::ProtocolDropResistanceEstimationItem(
    const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager, double holding,
    int listItemType)
    : ProtocolDropAnalysisItem(
        device, ctrlManager, holding, 0, listItemType, ResistanceEstimationKind)
{
    initTimePoints();
}

ProtocolDropMembraneTestItem::ProtocolDropMembraneTestItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropAnalysisItem(device, ctrlManager, holding, 0, listItemType, MembraneTestKind)
{
    initTimePoints();
}

// From here on the leaf classes pass stimulus modality 2 instead of 0; the construction steps are
// the same.
ProtocolDropVoltageTrackingItem::ProtocolDropVoltageTrackingItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropAnalysisItem(device, ctrlManager, holding, 2, listItemType, VoltageTrackingKind)
{
    initTimePoints();
}

ProtocolDropApThresholdItem::ProtocolDropApThresholdItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropAnalysisItem(device, ctrlManager, holding, 2, listItemType, ApThresholdKind)
{
    initTimePoints();
}

ProtocolDropApStatisticsItem::ProtocolDropApStatisticsItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropAnalysisItem(device, ctrlManager, holding, 2, listItemType, ApStatisticsKind)
{
    initTimePoints();
}
