/*
 * Edits one value per channel for each of four operations and sends the values on request through
 * a signal of that operation. Each operation the device offers gets a page of channel rows and a
 * "Set all channels" row. Rows are built only when their channel is first selected; until then the
 * value lives in unbuiltValues, and rowValue and setRowValue hide the difference. Range selections
 * reach the pages through applySetup, values read back from the device through setReadBackValues,
 * and Apply collects the rows of the selected channels. The current index of the combo box decides
 * which page all this acts on.
 */
#include "view/SingleChannelControlDockWidget.h"

#include "view/NoWheelSpinBox.h"
#include "view/PanelDeviceSource.h"
#include "view/SpinBoxWithChannel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// The lists hold OperationsNum entries indexed by operation, and a null page marks an operation
// the device does not offer. The names must stay in the order of the operation constants, because
// the combo box index is used directly as the operation. The device is used here and in later
// handlers, so it must not be null and must outlive their use.
SingleChannelControlDockWidget::SingleChannelControlDockWidget(
    const PanelDeviceSource* device, QWidget* parent)
    : QDockWidget(parent)
    , device(device)
    , operationNames({QStringLiteral("Holding stimulus"), QStringLiteral("Offset recalibration"),
          QStringLiteral("Liquid junction compensation"), QStringLiteral("Stimulus half")})
    , setAllRows(OperationsNum, nullptr)
    , pages(OperationsNum, nullptr)
    , channelRows(OperationsNum)
    , setAllWidgets(OperationsNum, nullptr)
    , setAllSpinBoxes(OperationsNum, nullptr)
    , pageSetups(OperationsNum)
    , rowLayouts(OperationsNum, nullptr)
    , unbuiltValues(OperationsNum)
{
    hide();
    auto* content = new QWidget();
    content->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    setWidget(content);
    setWindowTitle(QStringLiteral("Single channel controls"));
    setObjectName(QStringLiteral("singleChannelControlsDw"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);

    voltageChannelsNum = static_cast<int>(device->voltageChannelsNumber());
    currentChannelsNum = std::max(0, static_cast<int>(device->currentChannelsNumber()));
    operationCombo = new QComboBox();
    for (const QString& name : operationNames) {
        operationCombo->addItem(name);
    }
    layout->addWidget(operationCombo);

    auto* model = qobject_cast<QStandardItemModel*>(operationCombo->model());
    for (int k = 0; k < OperationsNum; ++k) {
        std::vector<RangedMeasurement_t> ranges;
        // The list must be non-empty as well as supported, because the page is set up from its
        // first range. Stimulus half needs the device's own flag on top of that.
        bool offered = readOperationList(k, ranges) && !ranges.empty();
        if (k == StimHalf) {
            offered = offered && device->hasStimHalf();
        }
        if (offered) {
            buildPage(k, ranges.front());
            const bool visible = k == HoldingStimulus;
            pages[k]->setVisible(visible);
            setAllWidgets[k]->setVisible(visible);
            layout->addWidget(pages[k]);
            layout->addWidget(setAllWidgets[k]);
        } else if (k != OffsetRecalibration && model != nullptr) {
            // An operation that is not offered stays in the list but cannot be picked, so the
            // indexes of the others do not shift. Offset recalibration is left selectable even so;
            // without a page, choosing it shows no rows and Apply sends nothing.
            QStandardItem* item = model->item(k);
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        }
    }
    built = true;

    auto* grid = new QGridLayout();
    applyButton = new QPushButton(QStringLiteral("Apply"));
    grid->addWidget(applyButton, 0, 0, 1, 2);
    layout->addLayout(grid);
    connect(applyButton, &QPushButton::clicked, this,
        qOverload<>(&SingleChannelControlDockWidget::onApplyButtonClicked));
    // Connected only after the items were added and the pages built, so filling the combo box does
    // not call onOperationSelected on half-built pages.
    connect(operationCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &SingleChannelControlDockWidget::onOperationSelected);
    // The widget filters its own events, which lets eventFilter see key presses that reach the
    // dock.
    installEventFilter(this);
}

SingleChannelControlDockWidget::~SingleChannelControlDockWidget() = default;

bool SingleChannelControlDockWidget::readOperationList(
    int operation, std::vector<RangedMeasurement_t>& ranges) const
{
    switch (operation) {
    case HoldingStimulus:
        return device->holdingVoltageTunerFeatures(ranges);
    case OffsetRecalibration:
        return device->vcCurrentRanges(ranges);
    case LiquidJunction:
        return device->liquidJunctionFeatures(ranges);
    case StimHalf:
        return device->voltageStimHalfFeatures(ranges);
    default:
        return false;
    }
}

QString SingleChannelControlDockWidget::suffixOf(const RangedMeasurement_t& range)
{
    return QStringLiteral(" ") + QString::fromStdString(range.getFullUnit());
}

SingleChannelControlDockWidget::PageSetup SingleChannelControlDockWidget::setupOf(
    const RangedMeasurement_t& range, const QString& suffix)
{
    PageSetup setup;
    setup.min = range.min;
    setup.max = range.max;
    setup.decimals = range.decimals();
    setup.suffix = suffix;
    return setup;
}

// Gives a value without a spin box the result a spin box would give, so that a channel reads the
// same before and after its row is built. With 2 decimals and a range of -1 to 1, 0.237 becomes
// 0.24 and 1.5 becomes 1.
double SingleChannelControlDockWidget::keptValue(const PageSetup& setup, double value)
{
    // A spin box rounds to its decimals and keeps the value within its range.
    const double scale = std::pow(10.0, setup.decimals);
    const double rounded = std::round(value * scale) / scale;
    // A maximum below the minimum is taken as the minimum, as setRange does.
    return std::clamp(rounded, setup.min, std::max(setup.min, setup.max));
}

NoWheelSpinBox* SingleChannelControlDockWidget::makeSpinBox(const PageSetup& setup) const
{
    auto* spinBox = new NoWheelSpinBox();
    spinBox->setSuffix(setup.suffix);
    spinBox->setRange(setup.min, setup.max);
    // If the range does not contain 0, the box takes the nearest bound, as keptValue does for the
    // unbuilt values.
    spinBox->setValue(0.0);
    spinBox->setDecimals(setup.decimals);
    return spinBox;
}

QString SingleChannelControlDockWidget::channelName(int channel) const
{
    const std::vector<std::string> names = device->channelsNames();
    // A mapping with fewer names than channels leaves the label empty.
    return channel < static_cast<int>(names.size()) ? QString::fromStdString(names[channel])
                                                    : QString();
}

// Creates the page and the set-all row of one operation and records them in the lists. The setup,
// the values and the null rows have to be in place before ensureRow is called, since it reads all
// three. The caller puts the widgets into the layout and decides which are visible.
void SingleChannelControlDockWidget::buildPage(int operation, const RangedMeasurement_t& first)
{
    const PageSetup setup = setupOf(first, suffixOf(first));
    pageSetups[operation] = setup;
    unbuiltValues[operation].assign(currentChannelsNum, keptValue(setup, 0.0));
    channelRows[operation] = QVector<SpinBoxWithChannel*>(currentChannelsNum, nullptr);

    auto* page = new QWidget();
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(1);
    auto* scrollArea = new QScrollArea();
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    auto* rowsWidget = new QWidget();
    auto* rowsLayout = new QVBoxLayout(rowsWidget);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(1);
    // The filler stays last in the layout and takes the spare height, which keeps a few rows
    // together at the top.
    auto* filler = new QWidget();
    filler->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    rowsLayout->addWidget(filler);
    scrollArea->setWidget(rowsWidget);
    pageLayout->addWidget(scrollArea);
    pages[operation] = page;
    rowLayouts[operation] = rowsLayout;

    // Only the selected channels' rows show, so only they are built now.
    const std::vector<bool> selected = device->selectedChannels();
    for (int i = 0; i < currentChannelsNum && i < static_cast<int>(selected.size()); ++i) {
        if (selected[i]) {
            ensureRow(operation, i)->setVisible(true);
        }
    }

    auto* setAllWidget = new QWidget();
    auto* setAllLayout = new QGridLayout(setAllWidget);
    setAllLayout->setContentsMargins(0, 0, 0, 2);
    setAllLayout->setSpacing(0);
    auto* setAllButton = new QPushButton(QStringLiteral("Set all channels"));
    setAllLayout->addWidget(setAllButton, 0, 0);
    NoWheelSpinBox* setAllSpinBox = makeSpinBox(setup);
    auto* setAllRow = new SpinBoxWithChannel(std::string(), setAllSpinBox);
    setAllLayout->addWidget(setAllRow, 0, 1);
    connect(setAllButton, &QPushButton::clicked, this,
        &SingleChannelControlDockWidget::onSetAllButtonClicked);
    setAllWidgets[operation] = setAllWidget;
    setAllRows[operation] = setAllRow;
    setAllSpinBoxes[operation] = setAllSpinBox;
}

// Returns the row of a channel, building it on first use with the value kept for it so far. Both
// indexes must be valid and the operation must have a page; nothing is checked here. From then on
// the spin box holds the value and the unbuiltValues entry is no longer read. A new row starts
// hidden, and the caller shows it.
SpinBoxWithChannel* SingleChannelControlDockWidget::ensureRow(int operation, int channel)
{
    SpinBoxWithChannel*& row = channelRows[operation][channel];
    if (row != nullptr) {
        return row;
    }
    NoWheelSpinBox* spinBox = makeSpinBox(pageSetups[operation]);
    spinBox->setValue(unbuiltValues[operation][channel]);
    row = new SpinBoxWithChannel(channelName(channel).toStdString(), spinBox);
    row->setVisible(false);
    // Rows stay in channel order above the filler.
    int position = 0;
    // The layout holds just the built rows and the filler, so the position is the number of built
    // rows before this channel. With rows 0 and 5 present, channel 3 goes in at position 1.
    for (int i = 0; i < channel; ++i) {
        if (channelRows[operation][i] != nullptr) {
            ++position;
        }
    }
    rowLayouts[operation]->insertWidget(position, row);
    return row;
}

// Also covers the -1 a combo box reports without a selection. The methods that take an operation
// index rely on this test before they use the lists.
bool SingleChannelControlDockWidget::hasPage(int operation) const
{
    return operation >= 0 && operation < OperationsNum && pages[operation] != nullptr;
}

double SingleChannelControlDockWidget::rowValue(int operation, int channel) const
{
    if (!hasPage(operation) || channel < 0 || channel >= currentChannelsNum) {
        return 0.0;
    }
    const SpinBoxWithChannel* row = channelRows[operation][channel];
    return row != nullptr ? row->spinBox->value() : unbuiltValues[operation][channel];
}

// Both branches round and limit the value to the page's setup: the spin box does it itself,
// keptValue does it for a channel without a row. Unknown operations and channels are ignored.
void SingleChannelControlDockWidget::setRowValue(int operation, int channel, double value)
{
    if (!hasPage(operation) || channel < 0 || channel >= currentChannelsNum) {
        return;
    }
    SpinBoxWithChannel* row = channelRows[operation][channel];
    if (row != nullptr) {
        row->spinBox->setValue(value);
    } else {
        unbuiltValues[operation][channel] = keptValue(pageSetups[operation], value);
    }
}

// Returns null for a channel whose row is not built yet, even though it has a value; rowValue
// reads that.
SpinBoxWithChannel* SingleChannelControlDockWidget::row(int operation, int channel) const
{
    if (!hasPage(operation) || channel < 0 || channel >= currentChannelsNum) {
        return nullptr;
    }
    return channelRows[operation][channel];
}

NoWheelSpinBox* SingleChannelControlDockWidget::setAllSpinBox(int operation) const
{
    return hasPage(operation) ? setAllSpinBoxes[operation] : nullptr;
}

void SingleChannelControlDockWidget::onOperationSelected(int operationIdx)
{
    for (int k = 0; k < OperationsNum; ++k) {
        if (hasPage(k)) {
            pages[k]->hide();
            setAllWidgets[k]->hide();
        }
    }
    if (hasPage(operationIdx)) {
        pages[operationIdx]->show();
        setAllWidgets[operationIdx]->show();
    }
    // The channel selection may have changed while this page was hidden, and onUpdate handles only
    // the current page, so its rows are brought up to date now.
    onUpdate();
}

// Matches the visible rows to the selected channels, building missing ones. A deselected row is
// hidden and not deleted, so it keeps its value. Channels beyond the end of the device's list
// count as not selected.
void SingleChannelControlDockWidget::onUpdate()
{
    const int k = operationCombo->currentIndex();
    if (!built || !hasPage(k)) {
        return;
    }
    const std::vector<bool> selected = device->selectedChannels();
    for (int i = 0; i < currentChannelsNum; ++i) {
        const bool show = i < static_cast<int>(selected.size()) && selected[i];
        if (show) {
            ensureRow(k, i)->setVisible(true);
        } else if (channelRows[k][i] != nullptr) {
            channelRows[k][i]->setVisible(false);
        }
    }
}

const RangedMeasurement_t& SingleChannelControlDockWidget::rangeOf(int operation) const
{
    switch (operation) {
    case OffsetRecalibration:
        return offsetRange;
    case LiquidJunction:
        return liquidJunctionRange;
    // Stimulus half has no range of its own and shares the one of the holding stimulus.
    default:
        return holdingRange;
    }
}

void SingleChannelControlDockWidget::onApplyButtonClicked()
{
    onApplyButtonClicked(operationCombo->currentIndex(), false);
}

void SingleChannelControlDockWidget::onApplyButtonClicked(int idx, bool applyAll)
{
    // An operation without a page has no values to send.
    if (!hasPage(idx)) {
        return;
    }
    std::vector<bool> flags;
    if (applyAll) {
        flags.assign(currentChannelsNum, true);
    } else {
        flags = device->selectedChannels();
    }
    const RangedMeasurement_t& range = rangeOf(idx);
    // The two lists run in parallel: entry n of values belongs to channel channelIndexes[n]. With
    // channels 0 and 2 of three selected, the indexes are {0, 2} and there are two values. If none
    // is selected, the signal still goes out with empty lists.
    std::vector<uint16_t> channelIndexes;
    std::vector<Measurement_t> values;
    for (int i = 0; i < currentChannelsNum && i < static_cast<int>(flags.size()); ++i) {
        if (flags[i]) {
            channelIndexes.push_back(static_cast<uint16_t>(i));
            // The number is taken as shown on the page and labelled with the range's prefix and
            // unit, so the page's setup and rangeOf must describe the same range.
            values.emplace_back(rowValue(idx, i), range.prefix, range.unit);
        }
    }
    switch (idx) {
    case HoldingStimulus:
        emit sigAppliedHoldValues(channelIndexes, values);
        break;
    case OffsetRecalibration:
        emit sigAppliedOffsetRecalibration(channelIndexes, values);
        break;
    case LiquidJunction:
        emit sigLiquidJunctionValues(channelIndexes, values);
        break;
    case StimHalf:
        emit sigAppliedStimHalfValues(channelIndexes, values);
        break;
    default:
        break;
    }
}

// Copies the common value into the selected channels only. Nothing is sent until Apply is pressed.
void SingleChannelControlDockWidget::onSetAllButtonClicked()
{
    const int k = operationCombo->currentIndex();
    if (!hasPage(k)) {
        return;
    }
    const double value = setAllSpinBoxes[k]->value();
    const std::vector<bool> selected = device->selectedChannels();
    for (int i = 0; i < currentChannelsNum && i < static_cast<int>(selected.size()); ++i) {
        if (selected[i]) {
            setRowValue(k, i, value);
        }
    }
}

// Changes range, decimals and suffix of an existing page and keeps its values as far as the new
// range allows: a 150 becomes 100 if the maximum drops to 100. Numbers are not converted, so the
// same figure then stands in the new unit. Channels without a row are limited in the same way.
void SingleChannelControlDockWidget::applySetup(int operation, const PageSetup& setup)
{
    if (!hasPage(operation)) {
        return;
    }
    pageSetups[operation] = setup;
    auto setUp = [&setup](QDoubleSpinBox* spinBox) {
        spinBox->setRange(setup.min, setup.max);
        spinBox->setDecimals(setup.decimals);
        spinBox->setSuffix(setup.suffix);
    };
    setUp(setAllSpinBoxes[operation]);
    for (int i = 0; i < currentChannelsNum; ++i) {
        if (SpinBoxWithChannel* row = channelRows[operation][i]) {
            setUp(row->spinBox);
        } else {
            unbuiltValues[operation][i] = keptValue(setup, unbuiltValues[operation][i]);
        }
    }
}

void SingleChannelControlDockWidget::onVcVoltageRangeSelected(int idx)
{
    std::vector<RangedMeasurement_t> ranges;
    // The device call stands first because it fills the list whose size is then tested. A negative
    // or too large index leaves the previous holdingRange in force.
    if (device->holdingVoltageTunerFeatures(ranges) && idx >= 0
        && idx < static_cast<int>(ranges.size())) {
        holdingRange = ranges[idx];
        applySetup(HoldingStimulus, setupOf(holdingRange, suffixOf(holdingRange)));
        applySetup(StimHalf, setupOf(holdingRange, suffixOf(holdingRange)));
    } else {
        applySetup(StimHalf, setupOf(holdingRange, QStringLiteral(" ")));
    }
    // The liquid-junction range follows the voltage-clamp voltage range.
    ranges.clear();
    if (device->liquidJunctionFeatures(ranges) && idx >= 0
        && idx < static_cast<int>(ranges.size())) {
        liquidJunctionRange = ranges[idx];
        applySetup(LiquidJunction, setupOf(liquidJunctionRange, suffixOf(liquidJunctionRange)));
    }
}

void SingleChannelControlDockWidget::onVcCurrentRangeSelected(int idx)
{
    std::vector<RangedMeasurement_t> ranges;
    if (device->vcCurrentRanges(ranges) && idx >= 0 && idx < static_cast<int>(ranges.size())) {
        offsetRange = ranges[idx];
        applySetup(OffsetRecalibration, setupOf(offsetRange, suffixOf(offsetRange)));
    }
}

// Writes the same holdingRange as onVcVoltageRangeSelected, so the later of the two selections
// decides the unit of the holding and stimulus half pages. The liquid-junction range is not
// touched.
void SingleChannelControlDockWidget::onCcCurrentRangeSelected(int idx)
{
    std::vector<RangedMeasurement_t> ranges;
    if (device->holdingCurrentTunerFeatures(ranges) && idx >= 0
        && idx < static_cast<int>(ranges.size())) {
        holdingRange = ranges[idx];
        applySetup(HoldingStimulus, setupOf(holdingRange, suffixOf(holdingRange)));
        applySetup(StimHalf, setupOf(holdingRange, suffixOf(holdingRange)));
    } else {
        applySetup(StimHalf, setupOf(holdingRange, QStringLiteral(" ")));
    }
}

// Shares offsetRange with onVcCurrentRangeSelected in the same way: the last selection wins.
void SingleChannelControlDockWidget::onCcVoltageRangeSelected(int idx)
{
    std::vector<RangedMeasurement_t> ranges;
    if (device->ccVoltageRanges(ranges) && idx >= 0 && idx < static_cast<int>(ranges.size())) {
        offsetRange = ranges[idx];
        applySetup(OffsetRecalibration, setupOf(offsetRange, suffixOf(offsetRange)));
    }
}

void SingleChannelControlDockWidget::setReadBackValues(
    int operation, const RangedMeasurement_t& range, const std::vector<Measurement_t>& values)
{
    // A list shorter than the channel count leaves the remaining channels as they were, and extra
    // entries are ignored.
    for (int i = 0; i < currentChannelsNum && i < static_cast<int>(values.size()); ++i) {
        // The device keeps these in its own prefix (offsets in base units):
        // shown in the page's prefix, so that Apply sends them back unchanged.
        Measurement_t value = values[i];
        value.convertToPrefix(range.prefix);
        setRowValue(operation, i, value.value);
    }
}

void SingleChannelControlDockWidget::setOffsetRecalibrationValues(std::vector<Measurement_t> values)
{
    setReadBackValues(OffsetRecalibration, offsetRange, values);
}

void SingleChannelControlDockWidget::setLiquidJunctionValues(std::vector<Measurement_t> values)
{
    setReadBackValues(LiquidJunction, liquidJunctionRange, values);
}

// Relabels the built rows and hides them, on the hidden pages too. onUpdate has to run afterwards
// to show the selected rows of the current page again; rows built later fetch the new name
// themselves.
void SingleChannelControlDockWidget::reloadChannelNames()
{
    for (int k = 0; k < OperationsNum; ++k) {
        if (!hasPage(k)) {
            continue;
        }
        for (int i = 0; i < currentChannelsNum; ++i) {
            if (SpinBoxWithChannel* row = channelRows[k][i]) {
                row->label->setText(channelName(i));
                row->setVisible(false);
            }
        }
    }
}

bool SingleChannelControlDockWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return and the keypad's Enter both act like the Apply button. The event is still passed
        // on, so normal key handling goes ahead.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            onApplyButtonClicked(operationCombo->currentIndex(), false);
        }
    }
    return QDockWidget::eventFilter(watched, event);
}
