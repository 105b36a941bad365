#include "view/MultipleChannelControlDockWidget.h"

#include "view/DockScrollArea.h"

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
    QWidget* content = content_;
    content->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    // The content scrolls when the dock column is too short for it.
    setWidget(new DockScrollArea(content, this));
    new QVBoxLayout(content);
    setWindowTitle(QStringLiteral("Multiple channel controls"));
    setObjectName(QStringLiteral("multipleChannelControlsDw"));

    if (features.channelOnOff) {
        QGroupBox* group = addGroup(QStringLiteral("Channels input"), "channelsGroup");
        channelsOnButton = addButton(group, QStringLiteral("ON"), "channelsOnButton",
            &MultipleChannelControlDockWidget::sigTurnChannelOn);
        channelsOffButton = addButton(group, QStringLiteral("OFF (O)"), "channelsOffButton",
            &MultipleChannelControlDockWidget::sigTurnChannelOff);
    }

    if (features.calibrationResistors) {
        QGroupBox* group
            = addGroup(QStringLiteral("Calibration resistors"), "calibrationResistorsGroup");
        calibrationResistorsOnButton
            = addButton(group, QStringLiteral("ON (R)"), "calibrationResistorsOnButton",
                &MultipleChannelControlDockWidget::sigTurnCalibrationResistorsOn);
        calibrationResistorsOffButton
            = addButton(group, QStringLiteral("OFF"), "calibrationResistorsOffButton",
                &MultipleChannelControlDockWidget::sigTurnCalibrationResistorsOff);
    }

    if (features.stimulusOnOff) {
        QGroupBox* group = addGroup(QStringLiteral("Stimulus"), "stimulusGroup");
        stimuliOnButton = addButton(group, QStringLiteral("ON"), "stimuliOnButton",
            &MultipleChannelControlDockWidget::sigTurnStimulsOn);
        stimuliOffButton = addButton(group, QStringLiteral("OFF (X)"), "stimuliOffButton",
            &MultipleChannelControlDockWidget::sigTurnStimulsOff);
    }

    if (features.zapRange) {
        QGroupBox* group = addGroup(QStringLiteral("Zap pulse"), "zapGroup");
        zapButton = new QPushButton(QStringLiteral("ZAP"), group);
        zapButton->setObjectName(QStringLiteral("zapButton"));
        group->layout()->addWidget(zapButton);
        const RangedMeasurement_t range = toMilliseconds(*features.zapRange);
        zapSpinBox = new QDoubleSpinBox(group);
        zapSpinBox->setObjectName(QStringLiteral("zapSpinBox"));
        zapSpinBox->setRange(range.min, range.max);
        // Clamped into the range when 100 ms lies outside it.
        zapSpinBox->setValue(InitialZapMs);
        group->layout()->addWidget(zapSpinBox);
        group->layout()->addWidget(new QLabel(QStringLiteral("ms"), group));
        connect(zapButton, &QPushButton::clicked, this,
            [this]() { emit sigZap(Measurement_t(zapSpinBox->value(), PrefixMilli, "s")); });
    }

    if (features.liquidJunction) {
        auto* group = new QGroupBox(QStringLiteral("Offset correction"), content);
        group->setObjectName(QStringLiteral("offsetCorrectionGroup"));
        auto* groupLayout = new QVBoxLayout(group);
        content->layout()->addWidget(group);

        expertCheckBox = new QCheckBox(QStringLiteral("Expert"), group);
        expertCheckBox->setObjectName(QStringLiteral("expertCheckBox"));
        groupLayout->addWidget(expertCheckBox);
        connect(expertCheckBox, &QCheckBox::clicked, this,
            &MultipleChannelControlDockWidget::onExpertClicked);

        startStopRow = new QWidget(group);
        startStopRow->setObjectName(QStringLiteral("startStopRow"));
        new QHBoxLayout(startStopRow);
        groupLayout->addWidget(startStopRow);
        startOffsetCorrectionButton
            = addButton(startStopRow, QStringLiteral("Start"), "startOffsetCorrectionButton",
                &MultipleChannelControlDockWidget::sigStartOffsetCorrection);
        stopOffsetCorrectionButton
            = addButton(startStopRow, QStringLiteral("Stop"), "stopOffsetCorrectionButton",
                &MultipleChannelControlDockWidget::sigStopOffsetCorrection);

        offsetRecalibrationGroup = new QGroupBox(QStringLiteral("Offset recalibration"), group);
        offsetRecalibrationGroup->setObjectName(QStringLiteral("offsetRecalibrationGroup"));
        new QHBoxLayout(offsetRecalibrationGroup);
        groupLayout->addWidget(offsetRecalibrationGroup);
        offsetRecalibrationOnButton = addButton(offsetRecalibrationGroup, QStringLiteral("ON (C)"),
            "offsetRecalibrationOnButton",
            &MultipleChannelControlDockWidget::sigTurnOffsetRecalibrationOn);
        offsetRecalibrationOffButton = addButton(offsetRecalibrationGroup, QStringLiteral("OFF"),
            "offsetRecalibrationOffButton",
            &MultipleChannelControlDockWidget::sigTurnOffsetRecalibrationOff);
        offsetRecalibrationResetButton = addButton(offsetRecalibrationGroup,
            QStringLiteral("RESET"), "offsetRecalibrationResetButton",
            &MultipleChannelControlDockWidget::sigResetOffsetRecalibration);
        offsetRecalibrationGroup->hide();

        ljcGroup = new QGroupBox(QStringLiteral("Liquid junction compensation"), group);
        ljcGroup->setObjectName(QStringLiteral("ljcGroup"));
        new QHBoxLayout(ljcGroup);
        groupLayout->addWidget(ljcGroup);
        ljcOnButton = addButton(ljcGroup, QStringLiteral("ON (J)"), "ljcOnButton",
            &MultipleChannelControlDockWidget::sigTurnLjcOn);
        ljcOffButton = addButton(ljcGroup, QStringLiteral("OFF"), "ljcOffButton",
            &MultipleChannelControlDockWidget::sigTurnLjcOff);
        ljcResetButton = addButton(ljcGroup, QStringLiteral("RESET"), "ljcResetButton",
            &MultipleChannelControlDockWidget::sigResetLj);
        ljcGroup->hide();
    }

    QGroupBox* bigPlotGroup = addGroup(QStringLiteral("Expand trace"), "expandTraceGroup");
    addToBigPlotButton = addButton(bigPlotGroup, QStringLiteral("ON (E)"), "addToBigPlotButton",
        &MultipleChannelControlDockWidget::sigAddToBigPlot);
    removeFromBigPlotButton = addButton(bigPlotGroup, QStringLiteral("OFF"),
        "removeFromBigPlotButton", &MultipleChannelControlDockWidget::sigRemoveFromBigPlot);

    auto* spacer = new QWidget(content);
    spacer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    content->layout()->addWidget(spacer);
}

MultipleChannelControlDockWidget::~MultipleChannelControlDockWidget() = default;

QGroupBox* MultipleChannelControlDockWidget::addGroup(const QString& title, const char* objectName)
{
    QWidget* content = content_;
    auto* group = new QGroupBox(title, content);
    group->setObjectName(QString::fromLatin1(objectName));
    new QHBoxLayout(group);
    content->layout()->addWidget(group);
    return group;
}

QPushButton* MultipleChannelControlDockWidget::addButton(QWidget* group, const QString& text,
    const char* objectName, void (MultipleChannelControlDockWidget::*signal)())
{
    auto* button = new QPushButton(text, group);
    button->setObjectName(QString::fromLatin1(objectName));
    group->layout()->addWidget(button);
    connect(button, &QPushButton::clicked, this, signal);
    return button;
}

void MultipleChannelControlDockWidget::onExpertClicked(bool checked)
{
    startStopRow->setVisible(!checked);
    offsetRecalibrationGroup->setVisible(checked);
    ljcGroup->setVisible(checked);
}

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

RangedMeasurement_t MultipleChannelControlDockWidget::toMilliseconds(
    const RangedMeasurement_t& range)
{
    RangedMeasurement_t converted = range;
    converted.convertToPrefix(PrefixMilli);
    return converted;
}
