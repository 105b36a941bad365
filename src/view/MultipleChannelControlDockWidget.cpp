/*
 * Turns a feature list into a column of button groups whose clicks leave the dock as signals. The
 * constructor creates the scrolled content and its layout first, because the group methods reach
 * that layout through content_, and then adds the groups from top to bottom. Button rows are
 * tables pairing a label with a member pointer and a signal, from which OptionGroupBuilder
 * creates, stores and connects the buttons. Pointers of groups that are not built stay null.
 */
#include "view/MultipleChannelControlDockWidget.h"

#include "view/DockScrollArea.h"
#include "view/OptionGroupBuilder.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MultipleChannelControlDockWidget::MultipleChannelControlDockWidget(
    const Features& features, QWidget* parent)
    : QDockWidget(parent)
{
    content_ = new QWidget(this);
    content_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    // The content scrolls when the dock column is too short for it.
    setWidget(new DockScrollArea(content_, this));
    // The constructor installs the layout on content_, so no pointer is kept; content_->layout()
    // returns it whenever a group is added.
    new QVBoxLayout(content_);
    setWindowTitle(QStringLiteral("Multiple channel controls"));
    setObjectName(QStringLiteral("multipleChannelControlsDw"));

    addSwitchGroups(features);
    // The optional is also the switch: without a range there is no zap group, and zapButton and
    // zapSpinBox stay null.
    if (features.zapRange) {
        addZapGroup(*features.zapRange);
    }
    if (features.liquidJunction) {
        addOffsetCorrectionGroup();
    }

    using Dock = MultipleChannelControlDockWidget;
    static const ButtonOption BigPlotButtons[] = {
        {"ON (E)", "addToBigPlotButton", &Dock::addToBigPlotButton, &Dock::sigAddToBigPlot},
        {"OFF", "removeFromBigPlotButton", &Dock::removeFromBigPlotButton,
            &Dock::sigRemoveFromBigPlot},
    };
    QGroupBox* bigPlotGroup = addGroup(QStringLiteral("Expand trace"), "expandTraceGroup");
    OptionGroupBuilder(bigPlotGroup, bigPlotGroup->layout()).addButtons(this, BigPlotButtons);

    // The expanding spacer takes the leftover height, so the groups stay together at the top
    // instead of spreading out.
    auto* spacer = new QWidget(content_);
    spacer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    content_->layout()->addWidget(spacer);
}

MultipleChannelControlDockWidget::~MultipleChannelControlDockWidget() = default;

void MultipleChannelControlDockWidget::addSwitchGroups(const Features& features)
{
    using Dock = MultipleChannelControlDockWidget;
    // Each row begins with a pointer to the Features flag that decides whether its group appears.
    // Member pointers refer to no particular object, so one static table serves every dock; the
    // instance comes in as the owner passed to addButtons.
    static const SwitchGroupOption Groups[] = {
        {&Features::channelOnOff, "Channels input", "channelsGroup",
            {{"ON", "channelsOnButton", &Dock::channelsOnButton, &Dock::sigTurnChannelOn},
                {"OFF (O)", "channelsOffButton", &Dock::channelsOffButton,
                    &Dock::sigTurnChannelOff}}},
        {&Features::calibrationResistors, "Calibration resistors", "calibrationResistorsGroup",
            {{"ON (R)", "calibrationResistorsOnButton", &Dock::calibrationResistorsOnButton,
                 &Dock::sigTurnCalibrationResistorsOn},
                {"OFF", "calibrationResistorsOffButton", &Dock::calibrationResistorsOffButton,
                    &Dock::sigTurnCalibrationResistorsOff}}},
        {&Features::stimulusOnOff, "Stimulus", "stimulusGroup",
            {{"ON", "stimuliOnButton", &Dock::stimuliOnButton, &Dock::sigTurnStimulsOn},
                {"OFF (X)", "stimuliOffButton", &Dock::stimuliOffButton,
                    &Dock::sigTurnStimulsOff}}},
    };
    for (const SwitchGroupOption& option : Groups) {
        // Reads the row's flag from this device's features: with only stimulusOnOff set, the first
        // two rows are skipped and their button members stay null.
        if (features.*option.shown) {
            QGroupBox* group = addGroup(QString::fromLatin1(option.title), option.objectName);
            OptionGroupBuilder(group, group->layout()).addButtons(this, option.buttons);
        }
    }
}

void MultipleChannelControlDockWidget::addZapGroup(const RangedMeasurement_t& zapRange)
{
    QGroupBox* group = addGroup(QStringLiteral("Zap pulse"), "zapGroup");
    zapButton = new QPushButton(QStringLiteral("ZAP"), group);
    zapButton->setObjectName(QStringLiteral("zapButton"));
    group->layout()->addWidget(zapButton);
    // The box works in milliseconds, to agree with its "ms" label and with the prefix sigZap
    // sends: 0.001 s to 1 s becomes 1 to 1000.
    const RangedMeasurement_t range = toMilliseconds(zapRange);
    zapSpinBox = new QDoubleSpinBox(group);
    zapSpinBox->setObjectName(QStringLiteral("zapSpinBox"));
    // The range has to come before the value: a new QDoubleSpinBox ends at 99.99 and would cut the
    // initial 100 down to that.
    zapSpinBox->setRange(range.min, range.max);
    // Clamped into the range when 100 ms lies outside it.
    zapSpinBox->setValue(InitialZapMs);
    group->layout()->addWidget(zapSpinBox);
    group->layout()->addWidget(new QLabel(QStringLiteral("ms"), group));
    // The box is read at the click, so each signal carries the value shown at that moment.
    connect(zapButton, &QPushButton::clicked, this,
        [this]() { emit sigZap(Measurement_t(zapSpinBox->value(), PrefixMilli, "s")); });
}

void MultipleChannelControlDockWidget::addOffsetCorrectionGroup()
{
    using Dock = MultipleChannelControlDockWidget;
    static const ButtonOption StartStopButtons[] = {
        {"Start", "startOffsetCorrectionButton", &Dock::startOffsetCorrectionButton,
            &Dock::sigStartOffsetCorrection},
        {"Stop", "stopOffsetCorrectionButton", &Dock::stopOffsetCorrectionButton,
            &Dock::sigStopOffsetCorrection},
    };
    static const ButtonOption RecalibrationButtons[] = {
        {"ON (C)", "offsetRecalibrationOnButton", &Dock::offsetRecalibrationOnButton,
            &Dock::sigTurnOffsetRecalibrationOn},
        {"OFF", "offsetRecalibrationOffButton", &Dock::offsetRecalibrationOffButton,
            &Dock::sigTurnOffsetRecalibrationOff},
        {"RESET", "offsetRecalibrationResetButton", &Dock::offsetRecalibrationResetButton,
            &Dock::sigResetOffsetRecalibration},
    };
    static const ButtonOption LjcButtons[] = {
        {"ON (J)", "ljcOnButton", &Dock::ljcOnButton, &Dock::sigTurnLjcOn},
        {"OFF", "ljcOffButton", &Dock::ljcOffButton, &Dock::sigTurnLjcOff},
        {"RESET", "ljcResetButton", &Dock::ljcResetButton, &Dock::sigResetLj},
    };

    // addGroup would install a horizontal layout, while this group stacks its rows vertically, so
    // it is put together here.
    auto* group = new QGroupBox(QStringLiteral("Offset correction"), content_);
    group->setObjectName(QStringLiteral("offsetCorrectionGroup"));
    auto* groupLayout = new QVBoxLayout(group);
    content_->layout()->addWidget(group);

    expertCheckBox = new QCheckBox(QStringLiteral("Expert"), group);
    expertCheckBox->setObjectName(QStringLiteral("expertCheckBox"));
    groupLayout->addWidget(expertCheckBox);
    // clicked follows a user's click but not setChecked, so a check mark set from code would not
    // switch the rows.
    connect(expertCheckBox, &QCheckBox::clicked, this,
        &MultipleChannelControlDockWidget::onExpertClicked);

    startStopRow = new QWidget(group);
    startStopRow->setObjectName(QStringLiteral("startStopRow"));
    groupLayout->addWidget(startStopRow);
    OptionGroupBuilder(startStopRow, new QHBoxLayout(startStopRow))
        .addButtons(this, StartStopButtons);

    // The procedures' own buttons wait for Expert.
    const auto addHiddenGroup = [group, groupLayout](const QString& title, const char* name) {
        auto* subgroup = new QGroupBox(title, group);
        subgroup->setObjectName(QString::fromLatin1(name));
        new QHBoxLayout(subgroup);
        groupLayout->addWidget(subgroup);
        return subgroup;
    };
    offsetRecalibrationGroup
        = addHiddenGroup(QStringLiteral("Offset recalibration"), "offsetRecalibrationGroup");
    OptionGroupBuilder(offsetRecalibrationGroup, offsetRecalibrationGroup->layout())
        .addButtons(this, RecalibrationButtons);
    // An explicit hide() keeps the group out of sight when the dock itself is shown, until
    // onExpertClicked makes it visible. This matches the check box, which starts unchecked with
    // the guided row showing.
    offsetRecalibrationGroup->hide();
    ljcGroup = addHiddenGroup(QStringLiteral("Liquid junction compensation"), "ljcGroup");
    OptionGroupBuilder(ljcGroup, ljcGroup->layout()).addButtons(this, LjcButtons);
    ljcGroup->hide();
}

// The group gets an empty horizontal layout that callers fill through group->layout(). The layout
// of content_ must already exist.
QGroupBox* MultipleChannelControlDockWidget::addGroup(const QString& title, const char* objectName)
{
    QWidget* content = content_;
    auto* group = new QGroupBox(title, content);
    group->setObjectName(QString::fromLatin1(objectName));
    new QHBoxLayout(group);
    content->layout()->addWidget(group);
    return group;
}

// Keeps the guided row and the procedure groups mutually exclusive. The pointers need no check,
// because the connection is made in addOffsetCorrectionGroup, which sets all three before a click
// can be handled.
void MultipleChannelControlDockWidget::onExpertClicked(bool checked)
{
    startStopRow->setVisible(!checked);
    offsetRecalibrationGroup->setVisible(checked);
    ljcGroup->setVisible(checked);
}

// Only the check box is affected: its checked state and the rows now visible stay as they are.
void MultipleChannelControlDockWidget::setExpertEnabled(bool enabled)
{
    if (expertCheckBox != nullptr) {
        expertCheckBox->setEnabled(enabled);
    }
}

bool MultipleChannelControlDockWidget::isExpertChecked() const
{
    return expertCheckBox != nullptr && expertCheckBox->isChecked();
}

// convertToPrefix changes the object it is called on, so the work is done on a copy and the
// caller's range keeps its prefix.
RangedMeasurement_t MultipleChannelControlDockWidget::toMilliseconds(
    const RangedMeasurement_t& range)
{
    RangedMeasurement_t converted = range;
    converted.convertToPrefix(PrefixMilli);
    return converted;
}
