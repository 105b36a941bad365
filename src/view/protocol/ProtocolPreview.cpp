/*
 * Turns a protocol into curves on a plot and checks it against the device's limits. updateView
 * drives the work: it clears the old drawing, expands the drop items into segments, walks those
 * into curves and timing entries, and in a full preview publishes the results before it settles
 * the error text. Segments, curves and timing entries are owned here while the protocol, the plot
 * and its cursors hold plain pointers to them, so the order in which they are replaced matters.
 * The setters for the protocol, the holding and the range do not redraw; a call of updateView must
 * follow.
 */
#include "view/protocol/ProtocolPreview.h"

#include "protocol/ProtocolDeviceInfo.h"
#include "protocol/ProtocolExpansion.h"
#include "protocol/ProtocolPhase.h"
#include "view/Curve.h"
#include "view/ImageResources.h"
#include "view/protocol/PreviewCursorsManager.h"
#include "view/protocol/ProtocolDropItem.h"
#include "view/protocol/ProtocolPlot.h"
#include "view/protocol/ProtocolWidget.h"

#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <qwt_plot_textlabel.h>

#include <algorithm>
#include <cfloat>

namespace {

const char* const HintText = " Double-click to add cursors ";
const char* const HelpToolTip
    = "Click Manage Cursors to interact with the protocol cursors:\n"
      "- double click on the plot to create a new cursor\n"
      "- right click on a cursor to open its properties panel\n"
      "- left click and drag to move a cursor\n"
      "- drag a cursor below the plot to delete it (WARNING: this can't be undone)";

// The prefix symbol and the unit of a range: "mV", "ms", "pA".
QString unitText(const RangedMeasurement_t& range)
{
    // An index outside femto to peta is pulled to the nearer end before it reaches the table.
    const int prefix = std::clamp<int>(range.prefix, PrefixFemto, PrefixPeta);
    return QString::fromStdString(UnitPrefixes[prefix] + range.unit);
}

QLabel* iconLabel(const QString& resource, int iconSize, int labelSize)
{
    auto* label = new QLabel;
    label->setFixedSize(labelSize, labelSize);
    label->setPixmap(QPixmap(resource).scaled(
        iconSize, iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return label;
}

} // namespace

// One curve of the drawing and the point arrays it draws in place; the
// arrays outlive the curve.
struct ProtocolPreview::CurveData {
    std::vector<double> x;
    std::vector<double> y;
    // Declared last and so destroyed first, while the arrays it draws from still exist.
    std::unique_ptr<Curve> curve;
};

ProtocolPreview::ProtocolPreview(const ProtocolDeviceInfo* device,
    const RangedMeasurement_t& durationRange, const RangedMeasurement_t& stimulusRange,
    const QString& title, QWidget* parent)
    : ProtocolPreview(device, durationRange, stimulusRange, title, false, parent)
{ }

ProtocolPreview::ProtocolPreview(const ProtocolDeviceInfo* device,
    const RangedMeasurement_t& durationRange, const RangedMeasurement_t& stimulusRange,
    const QString& title, bool minimal, QWidget* parent)
    : QWidget(parent)
    , device(device)
    , minimal(minimal)
    , stimulusRange(stimulusRange)
    , holding(0.0, stimulusRange.prefix, stimulusRange.unit)
    , durationRange(durationRange)
{
    // Comes before build, which reads its icons from resource paths under :/imgs.
    loadImageResources();
    // Without a device both maxima stay 0, and a failed query leaves maxProtocolItems at 0 as
    // well. They are read before build, because the warning's tooltip is composed there from
    // maxTriggerEvents.
    if (device != nullptr) {
        int32_t items = 0;
        if (device->getMaxProtocolItemsNum(items) == Success) {
            maxProtocolItems = items;
        }
        maxTriggerEvents = device->getMaxOutputTriggerEventsNum();
    }
    build(title);
    // The manager and setStimulusRange both need the plot, so they follow build. The call below
    // also computes the first limits, with a holding of zero.
    cursorsManager = PreviewCursorsManager::create(plot, 0);
    setStimulusRange(stimulusRange);
    if (minimal) {
        cursorBar->hide();
    }
}

ProtocolPreview::~ProtocolPreview()
{
    // Curves and the error label leave the plot before it goes with the
    // widget's children; the cursors manager before the plot it watches.
    cursorsManager.reset();
    curveViews.clear();
    curves.clear();
    errorLabel.reset();
}

void ProtocolPreview::build(const QString& title)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(2);

    timeUnitText = unitText(durationRange);
    plot = new ProtocolPlot(title, timeUnitText, QString(), this);
    plot->setAxisAutoScale(QwtPlot::yLeft, true);
    plot->setAxisAutoScale(QwtPlot::xBottom, true);

    cursorBar = new QFrame;
    cursorBar->setFrameStyle(QFrame::Box | QFrame::Sunken);
    cursorBar->setLineWidth(1);
    cursorBar->setMidLineWidth(0);
    auto* bar = new QHBoxLayout(cursorBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(2);

    manageCursorsButton = new QPushButton(QStringLiteral("Manage cursors"));
    manageCursorsButton->setCheckable(true);
    manageCursorsButton->setChecked(false);

    auto* helpLabel = iconLabel(QStringLiteral(":/imgs/help icon.png"), 24, 26);
    helpLabel->setObjectName("helpLabel");
    helpLabel->setToolTip(QString::fromUtf8(HelpToolTip));

    // The text counts one trigger fewer than the device's maximum: 5 events give "the first 4",
    // while 0 or 1 give the text that none are available. It is fixed here and does not follow
    // later changes.
    triggerWarningLabel = iconLabel(QStringLiteral(":/imgs/warning icon.png"), 24, 26);
    triggerWarningLabel->setToolTip(maxTriggerEvents < 2
            ? QStringLiteral("Output digital trigger events are not available for this device.")
            : QStringLiteral("Too many output digital trigger events set.\nOnly the first ")
                + QString::number(maxTriggerEvents - 1)
                + QStringLiteral(" triggers will be applied."));
    triggerWarningLabel->hide();

    hintLabel = new QLabel(QString::fromUtf8(HintText));
    hintLabel->setStyleSheet(QStringLiteral("color:red"));
    // The width is measured from the full hint and then fixed before the text is cleared, so
    // showing or hiding the hint does not shift the items beside it.
    hintLabel->setFixedWidth(hintLabel->fontMetrics().horizontalAdvance(HintText));
    hintLabel->setText(QString());

    placeholderLabel = new QLabel;
    // As large as the warning icon. Just one of the two is visible at a time, so the bar keeps its
    // layout when the warning comes or goes.
    placeholderLabel->setFixedSize(26, 26);

    binClosedPixmap = QPixmap(QStringLiteral(":/imgs/trash bin closed.png"))
                          .scaled(30, 30, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    binOpenPixmap = QPixmap(QStringLiteral(":/imgs/trash bin open.png"))
                        .scaled(30, 30, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    binLabel = new QLabel;
    binLabel->setFixedSize(32, 32);
    binLabel->setPixmap(binClosedPixmap);
    binLabel->setToolTip(QStringLiteral("Cursors bin: drag cursors here to delete them"));

    // Keeps the bin centred: as wide as the items left of the first spacer.
    auto* balance = new QWidget;
    // The button has not been laid out yet, so its size hint stands in for its width; the labels
    // have fixed widths that can be read already. The placeholder is left out because it takes the
    // place of the warning, which is counted.
    balance->setFixedWidth(manageCursorsButton->sizeHint().width() + helpLabel->width()
        + triggerWarningLabel->width() + hintLabel->width());

    bar->addWidget(manageCursorsButton);
    bar->addWidget(helpLabel);
    bar->addWidget(triggerWarningLabel);
    bar->addWidget(hintLabel);
    bar->addWidget(placeholderLabel);
    bar->addStretch();
    bar->addWidget(binLabel);
    bar->addStretch();
    bar->addWidget(balance);

    layout->addWidget(plot);
    layout->addWidget(cursorBar);

    // Both connections use clicked, which setChecked does not emit. Code that changes the mode
    // must go through click(), as switchCursorManagementOff does, or the plot and the hint fall
    // out of step with the button.
    connect(
        manageCursorsButton, &QPushButton::clicked, plot, &ProtocolPlot::onEnableCursorManagement);
    connect(manageCursorsButton, &QPushButton::clicked, this,
        [this](bool on) { hintLabel->setText(on ? QString::fromUtf8(HintText) : QString()); });
    connect(plot, &ProtocolPlot::openCursorBin, this,
        [this](bool open) { binLabel->setPixmap(open ? binOpenPixmap : binClosedPixmap); });

    // Kept as a member so that showError replaces the words alone and the bold red format carries
    // over to each message.
    errorText = QwtText(QStringLiteral("ERROR"), QwtText::RichText);
    errorText.setRenderFlags(Qt::AlignCenter);
    QFont bold = errorText.font();
    bold.setWeight(75);
    errorText.setFont(bold);
    errorText.setColor(Qt::red);
    errorLabel = std::make_unique<QwtPlotTextLabel>();
    errorLabel->setText(errorText);
    errorLabel->attach(plot);
    errorLabel->hide();
}

void ProtocolPreview::setProtocolWidget(ProtocolWidget* protocolWidget)
{
    // A guarded pointer: it becomes null when the protocol is destroyed, and the next updateView
    // then leaves an empty plot.
    protocol = protocolWidget;
    // A minimal preview has a manager too, but does not give it the protocol.
    if (!minimal && cursorsManager != nullptr) {
        cursorsManager->setProtocolWidget(protocolWidget);
    }
}

void ProtocolPreview::setStimulusRange(const RangedMeasurement_t& range)
{
    stimulusRange = range;
    // The limits are computed from bare numbers, so the holding must be in the range's prefix
    // first: with a range in mV, a holding of 0.1 V has to count as 100.
    holding.convertToPrefix(stimulusRange.prefix);
    recomputeLimits();
    stimulusUnitText = unitText(stimulusRange);
    plot->setValueUnitLabel(QwtText(stimulusUnitText));
}

void ProtocolPreview::setHolding(const Measurement_t& value)
{
    // The value may come in another prefix than the range; it is converted before the limits use
    // it.
    holding = value;
    holding.convertToPrefix(stimulusRange.prefix);
    recomputeLimits();
}

void ProtocolPreview::recomputeLimits()
{
    // Only the stored limits change here. A drawing already on the plot is checked against them at
    // the next updateView.
    const StimulusLimits limits
        = stimulusLimits(stimulusRange.min, stimulusRange.max, holding.value);
    minimumAllowed = limits.minimum;
    maximumAllowed = limits.maximum;
}

void ProtocolPreview::setTriggerWarningVisible(bool visible)
{
    triggerWarningLabel->setVisible(visible);
    placeholderLabel->setVisible(!visible);
}

void ProtocolPreview::setAnalysisDropList(ProtocolItemDropList* analysisDropList)
{
    if (cursorsManager != nullptr) {
        cursorsManager->setAnalysisDropList(analysisDropList);
    }
}

std::vector<YAML::Cursor> ProtocolPreview::getYamlCursors() const
{
    return plot->getYamlCursors();
}

void ProtocolPreview::setYamlCursors(const std::vector<YAML::Cursor>& cursors)
{
    plot->addYamlCursors(cursors);
}

QString ProtocolPreview::getErrorText() const
{
    // The text outlives hideError, so this answers the last message even when none is shown, and
    // "ERROR" before the first one. Use isErrorShown to tell whether it applies.
    return errorLabel->text().text();
}

bool ProtocolPreview::isErrorShown() const
{
    // This is the plot item's own flag, so it can be true while the preview itself is not on
    // screen.
    return errorLabel->isVisible();
}

void ProtocolPreview::showError(const QString& text)
{
    errorText.setText(text);
    errorLabel->setText(errorText);
    errorLabel->show();
}

void ProtocolPreview::hideError()
{
    errorLabel->hide();
}

void ProtocolPreview::switchCursorManagementOff()
{
    // click() toggles, so it may only run while the button is checked; on an unchecked one it
    // would switch management on.
    if (manageCursorsButton->isChecked()) {
        manageCursorsButton->click();
    }
}

ProtocolApplicationStatus_t ProtocolPreview::expandProtocol(ProtocolWidget* protocolWidget)
{
    std::vector<ProtocolPhase> phases;
    for (const ProtocolDropItem* item : protocolWidget->getDropItems()) {
        phases.push_back(item->toProtocolPhase());
    }
    ProtocolExpansion expansion = expandProtocolPhases(phases, protocolWidget->getHolding().value,
        protocolWidget->isHoldingReferenced(), maxProtocolItems);
    // Segments are taken over whatever the status is, because updateView publishes them for a
    // failed expansion too. They are appended, so a caller that has not emptied the list gets the
    // old ones as well.
    for (auto& segment : expansion.segments) {
        segments.push_back(std::move(segment));
    }
    if (expansion.status == ProtocolStarted) {
        hideError();
    } else if (expansion.status != ProtocolNoItems) {
        showError(QString::fromStdString(protocolExpansionLabel(expansion.status)));
        plot->replot();
    }
    return expansion.status;
}

void ProtocolPreview::clearDrawing()
{
    // The plain pointers go before the curves they point to. The timing entries are not touched
    // here, since the plot's cursors stand on them until they are relocated.
    curveViews.clear();
    curves.clear();
    segments.clear();
}

void ProtocolPreview::showCurves(std::vector<PreviewCurve> drawn)
{
    for (PreviewCurve& c : drawn) {
        // Each curve's data has its own heap block, so growth of the vector moves pointers and
        // leaves the arrays where the curve expects them.
        auto data = std::make_unique<CurveData>();
        // The arrays must be in their final place before bindSamples takes their addresses.
        // Resizing them later would leave the curve reading freed memory.
        data->x = std::move(c.x);
        data->y = std::move(c.y);
        data->curve = std::make_unique<Curve>(c.kind, c.penWidth);
        // The arrays belong to this preview and outlive the curve.
        data->curve->bindSamples(
            data->x.data(), data->y.data(), static_cast<int>(data->x.size()), PlotDataGuard{});
        data->curve->attach(plot);
        curveViews.push_back(data->curve.get());
        curves.push_back(std::move(data));
    }
}

void ProtocolPreview::updateView()
{
    // The protocol's list of expanded segments points into the old segments
    // until this update publishes the new ones: a full preview empties it
    // first, so that nothing can read it in between.
    if (!minimal && protocol != nullptr) {
        protocol->setExpandedItems({});
    }
    clearDrawing();
    if (protocol == nullptr) {
        plot->replot();
        return;
    }
    ProtocolWidget* p = protocol;
    ProtocolApplicationStatus_t status = expandProtocol(p);
    const double holdingValue = p->getHolding().value;
    const int sweeps = p->getSweeps();
    // Plain pointers into segments, good until the next clearDrawing. The list is built before the
    // status is looked at because both outcomes publish it.
    std::vector<ProtocolItem*> expanded;
    for (const auto& segment : segments) {
        expanded.push_back(segment.get());
    }

    // The expansion failed, and expandProtocol has dealt with the error label, so no curves are
    // made. The timing entries of the last walk stay in place, and with them the anchors of the
    // cursors, which are just hidden.
    if (status != ProtocolStarted) {
        if (!minimal) {
            p->setExpandedItems(expanded);
            p->setStatus(status);
            plot->setCursorsVisible(false);
            switchCursorManagementOff();
            if (cursorsManager != nullptr) {
                cursorsManager->setAnalysisEnabled(false);
            }
            p->setValid(false);
        }
        plot->replot();
        return;
    }

    std::unique_ptr<ProtocolTimingList> entries;
    // A minimal preview hands the walk a null list and so collects no timing.
    if (!minimal) {
        entries = std::make_unique<ProtocolTimingList>();
    }
    PreviewWalkSettings settings;
    settings.sweeps = sweeps;
    settings.holding = holdingValue;
    settings.minimal = minimal;
    settings.limits = {minimumAllowed, maximumAllowed};
    settings.minimumDuration = durationRange.min;
    PreviewWalk walk = walkProtocolPreview(expanded, settings, entries.get());
    // An expansion that succeeded can still break a stimulus or duration limit, so the walk's
    // status replaces the earlier one. The curves it returned are shown in either case, with the
    // message over them.
    status = walk.status;
    showCurves(std::move(walk.curves));

    if (!minimal) {
        p->setExpandedItems(expanded);
        p->setStatus(status);
        plot->setCursorsVisible(status == ProtocolStarted);
        if (status != ProtocolStarted) {
            switchCursorManagementOff();
        }
        // The cursors still stand on the old entries until the plot has
        // relocated them: the old list goes after that.
        std::unique_ptr<ProtocolTimingList> previous = std::move(timingEntries);
        // Assigning straight over timingEntries would free the old list at once; previous holds it
        // until the end of this block, after the cursors have moved.
        timingEntries = std::move(entries);
        // The protocol needs the new entries before the plot's setProtocolWidget runs, because
        // that call relocates the cursors on whatever the protocol then offers.
        p->setTimingEntries(timingEntries.get());
        plot->setProtocolWidget(p);
        if (cursorsManager != nullptr) {
            cursorsManager->setAnalysisEnabled(status == ProtocolStarted);
        }
        p->setValid(status == ProtocolStarted);
        // The walk supplies the extremes actually reached; step, prefix and unit are those of the
        // stimulus range.
        p->setStimulusExtent(RangedMeasurement_t(walk.stimulusMinimum, walk.stimulusMaximum,
            stimulusRange.step, stimulusRange.prefix, stimulusRange.unit));
    }

    // Only statuses of the walk arrive here, as failed expansions have returned above. The
    // stimulus limits quoted are the ones that take the holding into account.
    switch (status) {
    case ProtocolStimulusTooHigh:
        showError(QStringLiteral("Item stimulus above max value: %1 ").arg(maximumAllowed)
            + stimulusUnitText);
        break;
    case ProtocolStimulusTooLow:
        showError(QStringLiteral("Item stimulus below min value: %1 ").arg(minimumAllowed)
            + stimulusUnitText);
        break;
    case ProtocolDurationTooLow:
        showError(QStringLiteral("Item duration below min value: %1 ")
                      .arg(std::max(0.0, durationRange.min))
            + timeUnitText);
        break;
    default:
        hideError();
        break;
    }
    plot->replot();
}

MinimalProtocolPreview::MinimalProtocolPreview(const ProtocolDeviceInfo* device,
    const RangedMeasurement_t& durationRange, const RangedMeasurement_t& stimulusRange,
    const QString& title, QWidget* parent)
    : ProtocolPreview(device, durationRange, stimulusRange, title, true, parent)
{ }
