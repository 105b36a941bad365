/*
 * Builds a column of option groups from what a device source offers and turns user input into
 * signals that carry list positions, values or a modality. The constructor creates the widgets
 * once and connects them; the source is only read, so a choice takes effect through whoever
 * receives the signal. refreshFromDevice carries state the other way, from the source into the
 * widgets, while emitSelections sends out what the widgets show. Both directions rely on buttons
 * and stored groups standing in the same order as the source's lists.
 */
#include "view/DeviceControlDockWidget.h"

#include "view/DeviceOptionSource.h"
#include "view/DockScrollArea.h"

#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <optional>

namespace {

// Checks button idx of the group; an index the device gives beyond the
// group's buttons, or none, leaves the checks as they are.
void checkAt(const OptionGroupBuilder::RadioGroup& group, std::optional<uint32_t> idx)
{
    // setChecked raises toggled but not clicked, and the buttons are connected through clicked
    // alone, so a refresh does not send the device's own choice back to it.
    if (idx && *idx < group.buttons.size()) {
        group.buttons[*idx]->setChecked(true);
    }
}

// A group that was not created has a null pointer; the call then does nothing, so callers need no
// check of their own.
void setGroupVisible(const OptionGroupBuilder::RadioGroup& group, bool visible)
{
    if (group.group != nullptr) {
        group.group->setVisible(visible);
    }
}

void setGroupEnabled(const OptionGroupBuilder::RadioGroup& group, bool enabled)
{
    if (group.group != nullptr) {
        group.group->setEnabled(enabled);
    }
}

// Position of the checked button; none when the group has no buttons.
std::optional<int> checkedPosition(const OptionGroupBuilder::RadioGroup& group)
{
    for (std::size_t i = 0; i < group.buttons.size(); ++i) {
        if (group.buttons[i]->isChecked()) {
            return static_cast<int>(i);
        }
    }
    // Reached also when there are buttons but none is checked; the callers then emit nothing for
    // that group.
    return std::nullopt;
}

} // namespace

QString DeviceControlDockWidget::modalityText(ClampingModality_t modality)
{
    switch (modality) {
    case VoltageClamp:
        return QStringLiteral("Voltage clamp");
    case ZeroCurrentClamp:
        return QStringLiteral("I0 clamp");
    case CurrentClamp:
        return QStringLiteral("Current clamp");
    case DynamicClamp:
        return QStringLiteral("Dynamic clamp");
    // Names the count enumerator instead of using a default, so that a compiler with switch
    // warnings can report a modality added without a text.
    case ClampingModalitiesNum:
        break;
    }
    return QString();
}

DeviceControlDockWidget::DeviceControlDockWidget(const DeviceOptionSource* source)
    : QDockWidget(nullptr)
    , device(source)
{
    // QMainWindow's saveState and restoreState identify a dock by its object name, so a layout
    // saved under one name is not applied to a dock with another.
    setObjectName(QStringLiteral("deviceControlsDw"));

    auto* content = new QWidget(this);
    // The content scrolls when the dock column is too short for it.
    setWidget(new DockScrollArea(content, this));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 1);
    layout->setSpacing(1);
    setWindowTitle(QStringLiteral("Device controls"));

    const OptionGroupBuilder builder(content, layout);
    // The voltage-clamp and current-clamp groups share their titles; the object names tell them
    // apart, and refreshFromDevice shows only the set that fits the modality.
    vcCurrentRange = addRadioGroup(builder, QStringLiteral("Current Ranges"),
        OptionGroupBuilder::maximumLabels(device->vcCurrentRanges()), "vcCurrentRangeGroup",
        &DeviceControlDockWidget::sigVcCurrentRangeSelected);
    vcVoltageRange = addRadioGroup(builder, QStringLiteral("Voltage Ranges"),
        OptionGroupBuilder::maximumLabels(device->vcVoltageRanges()), "vcVoltageRangeGroup",
        &DeviceControlDockWidget::sigVcVoltageRangeSelected);
    ccCurrentRange = addRadioGroup(builder, QStringLiteral("Current Ranges"),
        OptionGroupBuilder::maximumLabels(device->ccCurrentRanges()), "ccCurrentRangeGroup",
        &DeviceControlDockWidget::sigCcCurrentRangeSelected);
    ccVoltageRange = addRadioGroup(builder, QStringLiteral("Voltage Ranges"),
        OptionGroupBuilder::maximumLabels(device->ccVoltageRanges()), "ccVoltageRangeGroup",
        &DeviceControlDockWidget::sigCcVoltageRangeSelected);
    vcVoltageFilter = addRadioGroup(builder, QStringLiteral("Stimulus Filters"),
        OptionGroupBuilder::niceLabels(device->vcVoltageFilters()), "vcVoltageFilterGroup",
        &DeviceControlDockWidget::sigVcVoltageFilterSelected);
    ccCurrentFilter = addRadioGroup(builder, QStringLiteral("Stimulus Filters"),
        OptionGroupBuilder::niceLabels(device->ccCurrentFilters()), "ccCurrentFilterGroup",
        &DeviceControlDockWidget::sigCcCurrentFilterSelected);
    samplingRate = addRadioGroup(builder, QStringLiteral("Sampling Rates"),
        OptionGroupBuilder::niceLabels(device->samplingRates()), "samplingRateGroup",
        &DeviceControlDockWidget::sigSamplingRateSelected);

    const std::vector<CustomOptionList> options = device->customOptions();
    // Connected here rather than through the addRadioGroup member, whose signals take a single
    // int: this signal also needs the option's position. Both indexes are captured by value
    // because the lambdas outlive the loops.
    for (std::size_t option = 0; option < options.size(); ++option) {
        RadioGroup group = builder.addRadioGroup(QString::fromStdString(options[option].name),
            OptionGroupBuilder::texts(options[option].texts));
        for (std::size_t i = 0; i < group.buttons.size(); ++i) {
            connect(
                group.buttons[i], &QRadioButton::clicked, this, [this, option, i](bool checked) {
                    if (checked) {
                        emit sigCustomOptionSelected(
                            static_cast<uint>(option), static_cast<int>(i));
                    }
                });
        }
        // Stored even if the group has no buttons, so that customOptions[n] stays the device's
        // option n, which emitSelections counts on.
        customOptions.push_back(std::move(group));
    }

    const std::vector<CustomDoubleValue> values = device->customDoubles();
    for (std::size_t value = 0; value < values.size(); ++value) {
        OptionGroupBuilder::CustomValueGroup group = builder.addCustomValueGroup(values[value]);
        // The lambda below keeps this pointer rather than a reference to group, which is a local
        // whose copy in customDoubles may move when the vector grows.
        QDoubleSpinBox* spinBox = group.spinBox;
        connect(spinBox, &QDoubleSpinBox::editingFinished, this, [this, value, spinBox]() {
            emit sigCustomDoubleChanged(static_cast<uint>(value), spinBox->value());
        });
        customDoubles.push_back(group);
    }

    downsamplingGroup = new QGroupBox(QStringLiteral("Downsampling Ratio"), content);
    downsamplingGroup->setObjectName(QStringLiteral("downsamplingGroup"));
    auto* downsamplingLayout = new QVBoxLayout(downsamplingGroup);
    downsamplingLayout->setContentsMargins(2, 2, 2, 2);
    downsamplingLayout->setSpacing(2);
    downsamplingSpinBox = new QSpinBox(downsamplingGroup);
    // A maximum of 0 (or one beyond what the box can hold) still leaves a
    // valid range.
    const uint32_t maxRatio = device->maxDownsamplingRatio();
    // For example, a maximum of 0 gives the range 1 to 1, and 4000000000 is cut to INT_MAX before
    // the cast, which could otherwise turn it negative.
    downsamplingSpinBox->setRange(1, static_cast<int>(std::clamp<uint32_t>(maxRatio, 1, INT_MAX)));
    downsamplingSpinBox->setValue(1);
    // editingFinished comes when Return is pressed or the box loses focus, not on setValue, so
    // refreshFromDevice can set the ratio without an echo.
    connect(downsamplingSpinBox, &QSpinBox::editingFinished, this,
        [this]() { emit sigDownsamplingRatioSelected(downsamplingSpinBox->value()); });
    downsamplingLayout->addWidget(downsamplingSpinBox);
    finalSamplingRateLabel = new QLabel(downsamplingGroup);
    downsamplingLayout->addWidget(finalSamplingRateLabel);
    layout->addWidget(downsamplingGroup);
    // With a maximum below 2 the only ratio left is 1, so there is nothing to choose.
    downsamplingGroup->setEnabled(maxRatio >= 2);

    // Kept as a member because it translates a button's position into a modality, both in the
    // connections below and in emitSelections. With the list {VoltageClamp, CurrentClamp}, button
    // 1 stands for CurrentClamp whatever that enumerator's number is.
    clampingModalities = device->clampingModalities();
    QStringList modalityTexts;
    for (ClampingModality_t modality : clampingModalities) {
        modalityTexts << modalityText(modality);
    }
    clampingModality = builder.addRadioGroup(QStringLiteral("Clamping Modality"), modalityTexts);
    if (clampingModality.group != nullptr) {
        clampingModality.group->setObjectName(QStringLiteral("clampingModalityGroup"));
    }
    for (std::size_t i = 0; i < clampingModality.buttons.size(); ++i) {
        const ClampingModality_t modality = clampingModalities[i];
        connect(clampingModality.buttons[i], &QRadioButton::clicked, this,
            [this, modality](bool checked) {
                if (checked) {
                    emit sigClampingModalitySelected(modality);
                }
            });
    }

    // Takes up the height left over, so that the groups stay together at the top of the dock.
    auto* spacer = new QWidget(content);
    spacer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(spacer);
}

DeviceControlDockWidget::~DeviceControlDockWidget() = default;

DeviceControlDockWidget::RadioGroup DeviceControlDockWidget::addRadioGroup(
    const OptionGroupBuilder& builder, const QString& title, const QStringList& texts,
    const char* objectName, void (DeviceControlDockWidget::*signal)(int))
{
    RadioGroup group = builder.addRadioGroup(title, texts);
    // Without a group box there is nothing to name or connect. The group is returned as it is, and
    // the helpers above skip it by its null pointer or its empty button list.
    if (group.group == nullptr) {
        return group;
    }
    group.group->setObjectName(QString::fromLatin1(objectName));
    for (std::size_t i = 0; i < group.buttons.size(); ++i) {
        const int idx = static_cast<int>(i);
        // The signal is a member pointer, so this one lambda body serves every group: a click on
        // the third sampling-rate button emits sigSamplingRateSelected(2).
        connect(group.buttons[i], &QRadioButton::clicked, this, [this, signal, idx](bool checked) {
            if (checked) {
                emit(this->*signal)(idx);
            }
        });
    }
    return group;
}

void DeviceControlDockWidget::emitChecked(
    const RadioGroup& group, void (DeviceControlDockWidget::*signal)(int))
{
    if (const std::optional<int> idx = checkedPosition(group)) {
        emit(this->*signal)(*idx);
    }
}

void DeviceControlDockWidget::emitSelections()
{
    if (const std::optional<int> idx = checkedPosition(clampingModality)) {
        emit sigClampingModalitySelected(clampingModalities[static_cast<std::size_t>(*idx)]);
    }

    // Read only after the modality has been emitted: directly connected slots run before emit
    // returns, so if one switches the device, the new modality is seen here. Read earlier, it
    // could select the ranges of the modality just left.
    const ClampingModality_t modality = device->clampingModality();
    // Dynamic clamp matches neither branch, so like zero-current clamp it sends no range or
    // stimulus filter.
    if (modality == VoltageClamp) {
        emitChecked(vcCurrentRange, &DeviceControlDockWidget::sigVcCurrentRangeSelected);
        emitChecked(vcVoltageRange, &DeviceControlDockWidget::sigVcVoltageRangeSelected);
        emitChecked(vcVoltageFilter, &DeviceControlDockWidget::sigVcVoltageFilterSelected);
    } else if (modality == CurrentClamp) {
        emitChecked(ccCurrentRange, &DeviceControlDockWidget::sigCcCurrentRangeSelected);
        emitChecked(ccVoltageRange, &DeviceControlDockWidget::sigCcVoltageRangeSelected);
        emitChecked(ccCurrentFilter, &DeviceControlDockWidget::sigCcCurrentFilterSelected);
    }

    emitChecked(samplingRate, &DeviceControlDockWidget::sigSamplingRateSelected);
    // Sent even when the downsampling group is disabled; the box's lower bound keeps the ratio at
    // 1 or more.
    emit sigDownsamplingRatioSelected(downsamplingSpinBox->value());

    for (std::size_t option = 0; option < customOptions.size(); ++option) {
        if (const std::optional<int> idx = checkedPosition(customOptions[option])) {
            emit sigCustomOptionSelected(static_cast<uint>(option), *idx);
        }
    }
    // A value whose range admits none is not sent.
    for (std::size_t value = 0; value < customDoubles.size(); ++value) {
        if (customDoubles[value].valid) {
            emit sigCustomDoubleChanged(
                static_cast<uint>(value), customDoubles[value].spinBox->value());
        }
    }
}

void DeviceControlDockWidget::refreshFromDevice()
{
    const ClampingModality_t modality = device->clampingModality();
    // In any other modality both sets of groups keep the visibility and the checks they had.
    if (modality == VoltageClamp || modality == CurrentClamp) {
        const bool voltageClamp = modality == VoltageClamp;
        setGroupVisible(ccVoltageRange, !voltageClamp);
        setGroupVisible(ccCurrentRange, !voltageClamp);
        setGroupVisible(ccCurrentFilter, !voltageClamp);
        setGroupVisible(vcVoltageRange, voltageClamp);
        setGroupVisible(vcCurrentRange, voltageClamp);
        setGroupVisible(vcVoltageFilter, voltageClamp);
        // Only the set being shown is checked anew; the hidden one keeps its old checks until its
        // modality is in force at a refresh.
        if (voltageClamp) {
            checkAt(vcCurrentRange, device->vcCurrentRangeIdx());
            checkAt(vcVoltageRange, device->vcVoltageRangeIdx());
            checkAt(vcVoltageFilter, device->vcVoltageFilterIdx());
        } else {
            checkAt(ccCurrentRange, device->ccCurrentRangeIdx());
            checkAt(ccVoltageRange, device->ccVoltageRangeIdx());
            checkAt(ccCurrentFilter, device->ccCurrentFilterIdx());
        }
    }

    checkAt(samplingRate, device->samplingRateIdx());

    const uint32_t ratio = device->downsamplingRatio();
    // The cut to INT_MAX keeps the cast from going negative, and the box then limits the value to
    // its own range, so a ratio of 0 is shown as 1.
    downsamplingSpinBox->setValue(static_cast<int>(std::min<uint32_t>(ratio, INT_MAX)));
    // With a rate of 200 kHz held as 200 and the kilo prefix, a ratio of 4 gives 50 with the same
    // prefix.
    const Measurement_t rate = device->samplingRate();
    // The final rate keeps the prefix and unit of the sampling rate; a ratio
    // of 0 counts as 1.
    const Measurement_t finalRate(
        rate.value / std::max<uint32_t>(ratio, 1), rate.prefix, rate.unit);
    finalSamplingRateLabel->setText(
        QStringLiteral("Final sampling rate: ") + QString::fromStdString(finalRate.niceLabel()));

    // Stands outside the modality block above, so the button is also updated in zero-current and
    // dynamic clamp.
    checkAt(clampingModality, device->clampingModalityIdx());
}

// Enabling is independent of visibility: a group disabled while hidden is still disabled when
// refreshFromDevice shows it again.
void DeviceControlDockWidget::setVcCurrentRangesEnabled(bool enabled)
{
    setGroupEnabled(vcCurrentRange, enabled);
}

void DeviceControlDockWidget::setVcVoltageRangesEnabled(bool enabled)
{
    setGroupEnabled(vcVoltageRange, enabled);
}

void DeviceControlDockWidget::setCcCurrentRangesEnabled(bool enabled)
{
    setGroupEnabled(ccCurrentRange, enabled);
}

void DeviceControlDockWidget::setCcVoltageRangesEnabled(bool enabled)
{
    setGroupEnabled(ccVoltageRange, enabled);
}

void DeviceControlDockWidget::setSamplingRatesEnabled(bool enabled)
{
    setGroupEnabled(samplingRate, enabled);
}

void DeviceControlDockWidget::setDownsamplingEnabled(bool enabled)
{
    // Acts on the box alone, so it cannot undo the constructor's disabling of the whole group: Qt
    // keeps a child disabled as long as its parent is.
    downsamplingSpinBox->setEnabled(enabled);
}
