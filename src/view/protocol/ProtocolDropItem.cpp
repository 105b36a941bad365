/*
 * Gives a protocol list entry its property panel and turns the entry's kept values into a phase.
 * The constructor builds the panel, wires its buttons and reads the device ranges; kinds then add
 * parameter rows, which the panel's grid shows and the params vector owns. Edits stay in the
 * widgets until accepting copies them into the kept parameters and flags, while rejecting writes
 * the kept state back. The value getters go through paramInRole and answer 0 for a missing row, so
 * toProtocolPhase also works for kinds with few rows.
 */
#include "view/protocol/ProtocolDropItem.h"

#include "protocol/ProtocolDeviceInfo.h"
#include "ui/ModalSeam.h"
#include "view/protocol/ProtocolDropItemDoubleParam.h"
#include "view/protocol/ProtocolDropItemIntParam.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

constexpr int GridColumns = 5;

} // namespace

ProtocolDropItem::ProtocolDropItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int stimulusModality, int listItemType)
    : QObject(nullptr)
    , QListWidgetItem(QStringLiteral("Drop"), nullptr, listItemType)
    , device(device)
    , propertyDialog(std::make_unique<QDialog>())
    , ctrlManager(ctrlManager)
    , holding(holding)
{
    propertyDialog->setWindowFlags(Qt::WindowTitleHint);
    propertyDialog->setWindowTitle(QStringLiteral("Property panel"));
    auto* mainLayout = new QVBoxLayout(propertyDialog.get());
    // Ties the panel to its layout's size hint: it follows rows being shown or hidden, and the
    // user cannot resize it.
    mainLayout->setSizeConstraint(QLayout::SetFixedSize);
    paramsLayout = new QGridLayout;
    optionsLayout = new QHBoxLayout;
    auto* buttonsLayout = new QHBoxLayout;
    mainLayout->addLayout(paramsLayout);
    mainLayout->addLayout(optionsLayout);
    mainLayout->addLayout(buttonsLayout);
    okButton = new QPushButton(QStringLiteral("OK"));
    cancelButton = new QPushButton(QStringLiteral("Cancel"));
    deleteButton = new QPushButton(QStringLiteral("DELETE"));
    okButton->setDefault(true);
    buttonsLayout->addWidget(okButton);
    buttonsLayout->addWidget(cancelButton);
    buttonsLayout->addWidget(deleteButton);
    propertyDialog->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    // The lambdas call the virtual slots at click time, when the derived object is complete, so a
    // kind's overrides are reached.
    connect(okButton, &QPushButton::clicked, this, [this] { onAcceptPropertyDialog(); });
    // Cancel restores the state and then rejects the dialog, whose rejected signal runs the same
    // slot again. By then the dialog is hidden, so closeDialog does nothing and the chain ends.
    // The restore steps must therefore bear being run twice.
    connect(cancelButton, &QPushButton::clicked, this, [this] { onRejectPropertyDialog(); });
    // Escape and the window's close button reject the dialog without the
    // "Cancel" button: they throw the panel's edits away just the same, so
    // that a later accept cannot take them.
    connect(propertyDialog.get(), &QDialog::rejected, this, [this] { onRejectPropertyDialog(); });
    connect(deleteButton, &QPushButton::clicked, this, [this] {
        onAcceptPropertyDialog();
        emit protocolDropItemDeleteRequest(this);
    });

    descriptionLabel = new QLabel(QStringLiteral("Add protocol item"));
    paramsLayout->addWidget(descriptionLabel, 0, 0, 1, GridColumns);
    descriptionLabel->setVisible(false);

    receiveDataCheckBox = new QCheckBox(QStringLiteral("Receive Data"));
    receiveDataCheckBox->setChecked(true);
    paramsLayout->addWidget(receiveDataCheckBox, ReceiveDataRow, 0, 1, GridColumns);
    receiveDataCheckBox->setVisible(false);

    if (stimulusModality == 0) {
        stimulusSymbol = QStringLiteral("V");
        stimulusName = QStringLiteral("Voltage");
        stimulusKind = 0;
        if (device != nullptr) {
            device->getVCVoltageRangeAt(0, stimulusRange);
        }
    } else {
        stimulusSymbol = QStringLiteral("I");
        stimulusName = QStringLiteral("Current");
        stimulusKind = 1;
        if (device != nullptr) {
            device->getCCCurrentRangeAt(0, stimulusRange);
        }
    }
    // Without a device the ranges keep their default state, and the prefix conversions below still
    // run on them.
    if (device != nullptr) {
        device->getProtocolTimeRange(timeRange);
        device->getProtocolFrequencyRange(frequencyRange);
    }
    // Times are kept in milliseconds and frequencies in hertz.
    timeRange.convertToPrefix(PrefixMilli);
    frequencyRange.convertToPrefix(PrefixNone);
}

ProtocolDropItem::~ProtocolDropItem()
{
    // The panel's widgets go with the dialog, before the parameters that
    // point to them; nothing the dialog does on its way out reaches the half
    // destroyed item.
    propertyDialog->disconnect(this);
    // Deleting the dialog clears the parameters' guarded pointers to its spin boxes, so the
    // parameter destructors that follow do not delete them a second time.
    propertyDialog.reset();
    params.clear();
}

ProtocolDropItemParam* ProtocolDropItem::paramInRole(Role /*role*/) const
{
    return nullptr;
}

ProtocolCtrlParam* ProtocolDropItem::getCtrlParam(Role role) const
{
    ProtocolDropItemParam* param = paramInRole(role);
    return param != nullptr ? param->ctrlParam() : nullptr;
}

namespace {

// A missing row and a kept zero both give 0; only paramInRole tells them apart.
double valueOf(const ProtocolDropItemParam* param)
{
    return param != nullptr ? param->numericValue() : 0.0;
}

} // namespace

double ProtocolDropItem::getX0() const
{
    return valueOf(paramInRole(Role::X0));
}

double ProtocolDropItem::getXStep() const
{
    return valueOf(paramInRole(Role::XStep));
}

double ProtocolDropItem::getT0() const
{
    return valueOf(paramInRole(Role::T0));
}

double ProtocolDropItem::getTStep() const
{
    return valueOf(paramInRole(Role::TStep));
}

double ProtocolDropItem::getLeakHolding() const
{
    return valueOf(paramInRole(Role::LeakHolding));
}

double ProtocolDropItem::getRestTime() const
{
    return valueOf(paramInRole(Role::RestTime));
}

// A row that an override leaves out is neither accepted nor restored, even though params owns it.
std::vector<ProtocolDropItemParam*> ProtocolDropItem::keptParams() const
{
    return {};
}

// Refreshes every row in params, not just the kept ones, and does so before the panel opens. The
// outcome is not read here, because the slots wired in the constructor apply or undo the edits.
void ProtocolDropItem::runPropertyDialog(bool refreshSelectors)
{
    if (refreshSelectors) {
        for (const auto& param : params) {
            param->updateCtrlList();
        }
    }
    ModalSeam::exec(*propertyDialog);
}

// Reads kept values rather than widgets, so edits not yet accepted stay out of the phase.
ProtocolPhase ProtocolDropItem::toProtocolPhase() const
{
    ProtocolPhase phase;
    phase.type = type();
    phase.x0 = getX0();
    phase.xStep = getXStep();
    phase.t0 = getT0();
    phase.tStep = getTStep();
    phase.receiveData = getReceiveData();
    phase.stimulusHalf = isStimulusHalfOn();
    phase.repetitions = getRepetitions();
    phase.itemsNum = getItemsNum();
    // A loop's fourth row is the rest value.
    phase.restValue = getTStep();
    phase.restTime = getRestTime();
    phase.withSteps = isWithSteps();
    phase.leakHolding = getLeakHolding();
    phase.scaleFactor = getScaleFactor();
    phase.preceding = isPreceding();
    phase.reversed = isReversed();
    phase.alternating = isAlternating();
    return phase;
}

// The order matters: parameters and flags are kept before the text is rebuilt, and all of that
// precedes updateItem, so its receivers read the new state. A shown panel is still open while the
// signal goes out.
void ProtocolDropItem::onAcceptPropertyDialog()
{
    for (ProtocolDropItemParam* param : keptParams()) {
        param->acceptValue();
    }
    acceptFlags();
    onSetString();
    emit updateItem();
    closeDialog(true);
}

void ProtocolDropItem::onRejectPropertyDialog()
{
    for (ProtocolDropItemParam* param : keptParams()) {
        param->restoreValue();
    }
    restoreFlags();
    closeDialog(false);
}

QString ProtocolDropItem::numberText(double value)
{
    return QString::number(value, 'g', 6);
}

// Accepting or rejecting without a shown panel still keeps or restores values, but sends no dialog
// signal.
void ProtocolDropItem::closeDialog(bool accepted)
{
    if (propertyDialog->isVisible()) {
        if (accepted) {
            propertyDialog->accept();
        } else {
            propertyDialog->reject();
        }
    }
}

// The check mark of the box is left as it is, so read the flag, not the box, for the answer.
void ProtocolDropItem::disableReceiveData()
{
    receiveData = false;
    receiveDataCheckBox->setVisible(false);
    receiveDataCheckBox->setEnabled(false);
}

void ProtocolDropItem::setDescription(const QString& text)
{
    descriptionLabel->setText(text);
    descriptionLabel->setVisible(true);
}

void ProtocolDropItem::setColumnStretches(int c0, int c1, int c2, int c3, int c4)
{
    const int stretches[GridColumns] = {c0, c1, c2, c3, c4};
    for (int column = 0; column < GridColumns; column++) {
        paramsLayout->setColumnStretch(column, stretches[column]);
    }
}

namespace {

void placeRow(QGridLayout* grid, int row, ProtocolDropItemParam* param)
{
    grid->addWidget(param->getNameLabel(), row, 0, Qt::AlignRight);
    grid->addWidget(param->getSpinBoxWidget(), row, 1);
    grid->addWidget(param->getUnitLabel(), row, 2);
    grid->addWidget(param->getCtrlComboBox(), row, 3, 1, 2);
}

} // namespace

// The spin box needs its range and decimals before this call, because the parameter sets the value
// at once. Under the default range of 0 to 99.99, a value of -80 would show as 0, and the next
// accept would keep that 0.
ProtocolDropItemDoubleParam* ProtocolDropItem::addDoubleParam(int row, int kind, double value,
    const QString& name, QDoubleSpinBox* spinBox, const QString& unit)
{
    auto param = std::make_unique<ProtocolDropItemDoubleParam>(
        ctrlManager, kind, value, name, spinBox, unit);
    ProtocolDropItemDoubleParam* raw = param.get();
    connect(raw, &ProtocolDropItemParam::setWidgetString, this, &ProtocolDropItem::onSetString);
    placeRow(paramsLayout, row, raw);
    // Growth of the vector moves the owning pointers, not the parameters, so the returned raw
    // pointer stays valid while params holds the row.
    params.push_back(std::move(param));
    return raw;
}

ProtocolDropItemIntParam* ProtocolDropItem::addIntParam(int row, int kind, int value,
    const QString& name, int minimum, int maximum, const QString& unit)
{
    auto* spinBox = new QSpinBox;
    // Comes before the parameter sets its value: under the default range of 0 to 99, a count of
    // 500 would be cut to 99.
    spinBox->setRange(minimum, maximum);
    auto param
        = std::make_unique<ProtocolDropItemIntParam>(ctrlManager, kind, value, name, spinBox, unit);
    ProtocolDropItemIntParam* raw = param.get();
    connect(raw, &ProtocolDropItemParam::setWidgetString, this, &ProtocolDropItem::onSetString);
    placeRow(paramsLayout, row, raw);
    params.push_back(std::move(param));
    return raw;
}
