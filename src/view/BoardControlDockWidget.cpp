/*
 * Lets the user set a gate and a source voltage for each board and announces the changes in one
 * signal. The constructor asks the device which of the two it supports and builds a column of spin
 * boxes for each. Next to the boxes, gateValues and sourceValues hold the values last applied.
 * Both "Set all" buttons and the Apply button end in apply(), which compares the two, emits the
 * differences and then remembers the new values.
 */
#include "view/BoardControlDockWidget.h"

#include "view/NoWheelSpinBox.h"
#include "view/PanelDeviceSource.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

QLabel* rightAligned(const QString& text)
{
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// A range that excludes 0 makes the box start at its nearest end, because setValue() clamps to the
// range set just before.
NoWheelSpinBox* voltageSpinBox(const RangedMeasurement_t& range)
{
    auto* spinBox = new NoWheelSpinBox();
    spinBox->setSuffix(QStringLiteral(" ") + QString::fromStdString(range.getFullUnit()));
    spinBox->setRange(range.min, range.max);
    spinBox->setValue(0.0);
    spinBox->setDecimals(range.decimals());
    return spinBox;
}

std::vector<double> valuesOf(const std::vector<QDoubleSpinBox*>& spinBoxes)
{
    std::vector<double> values;
    for (const QDoubleSpinBox* spinBox : spinBoxes) {
        values.push_back(spinBox->value());
    }
    return values;
}

} // namespace

// The device pointer is kept but not owned. It must outlive the widget's use, because apply() asks
// it for the ranges again.
BoardControlDockWidget::BoardControlDockWidget(const PanelDeviceSource* device, QWidget* parent)
    : QDockWidget(parent)
    , device(device)
{
    const int boards = static_cast<int>(device->boardsNumber());

    auto* content = new QWidget();
    content->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    setWidget(content);
    setWindowTitle(QStringLiteral("Board controls"));
    setObjectName(QStringLiteral("boardControlsDw"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 2);
    contentLayout->setSpacing(1);
    auto* inner = new QWidget();
    auto* innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    innerLayout->setSpacing(1);
    auto* scrollArea = new QScrollArea();
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    auto* gridWidget = new QWidget();
    auto* grid = new QGridLayout(gridWidget);
    grid->setContentsMargins(0, 0, 20, 0);
    grid->setSpacing(1);
    // The grid layout is already installed on gridWidget at this point, as QScrollArea needs; the
    // cells can still be added afterwards.
    scrollArea->setWidget(gridWidget);
    innerLayout->addWidget(scrollArea);
    contentLayout->addWidget(inner);

    grid->addWidget(rightAligned(QStringLiteral(" Board   ")), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Gate")), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Source")), 0, 2);
    grid->addWidget(rightAligned(QStringLiteral("ALL   ")), 1, 0);
    for (int b = 0; b < boards; ++b) {
        // Rows 0 to 2 hold the headings, the "ALL" box and the "Set all" button, so board b sits
        // in row b + 3. Boards are numbered from 1 on screen but from 0 in the signal.
        grid->addWidget(rightAligned(QStringLiteral("%1   ").arg(b + 1)), b + 3, 0);
    }

    RangedMeasurement_t range;
    // A column is built only when the device reports the feature. Without it the vectors stay
    // empty, and apply() has nothing to send for that side.
    if (device->gateVoltagesFeatures(range)) {
        QDoubleSpinBox* all = buildColumn(
            grid, 1, range, QStringLiteral("Set all gates"), gateSpinBoxes, gateValues, boards);
        // buildColumn() returns only the "ALL" box, so the button is fetched from the cell where
        // it was put. Row 2 here and in buildColumn() must stay the same, or the lookup finds no
        // button.
        auto* setAll = qobject_cast<QPushButton*>(grid->itemAtPosition(2, 1)->widget());
        connect(setAll, &QPushButton::clicked, this, [this, all] {
            for (QDoubleSpinBox* spinBox : gateSpinBoxes) {
                spinBox->setValue(all->value());
            }
            // One call after the loop sends all gates in a single signal. It also sends any source
            // box that was edited but not yet applied.
            apply();
        });
    }
    // Starts the source query from a blank range, so that nothing from the gate query carries
    // over.
    range = RangedMeasurement_t();
    if (device->sourceVoltagesFeatures(range)) {
        QDoubleSpinBox* all = buildColumn(grid, 2, range, QStringLiteral("Set all sources"),
            sourceSpinBoxes, sourceValues, boards);
        auto* setAll = qobject_cast<QPushButton*>(grid->itemAtPosition(2, 2)->widget());
        connect(setAll, &QPushButton::clicked, this, [this, all] {
            for (QDoubleSpinBox* spinBox : sourceSpinBoxes) {
                spinBox->setValue(all->value());
            }
            apply();
        });
    }

    auto* applyButton = new QPushButton(QStringLiteral("Apply"));
    contentLayout->addWidget(applyButton);
    connect(applyButton, &QPushButton::clicked, this, &BoardControlDockWidget::apply);
}

BoardControlDockWidget::~BoardControlDockWidget() = default;

// Fills one column and appends one entry per board to spinBoxes and values, so that index b means
// the same board in both. The "ALL" box is returned separately and stays out of these vectors,
// since it stands for no board.
QDoubleSpinBox* BoardControlDockWidget::buildColumn(QGridLayout* grid, int column,
    const RangedMeasurement_t& range, const QString& setAllText,
    std::vector<QDoubleSpinBox*>& spinBoxes, std::vector<double>& values, int boards)
{
    NoWheelSpinBox* all = voltageSpinBox(range);
    grid->addWidget(all, 1, column);
    grid->addWidget(new QPushButton(setAllText), 2, column);
    for (int b = 0; b < boards; ++b) {
        NoWheelSpinBox* spinBox = voltageSpinBox(range);
        grid->addWidget(spinBox, b + 3, column);
        // The value the box shows, clamped into the range, counts as applied.
        values.push_back(spinBox->value());
        spinBoxes.push_back(spinBox);
    }
    return all;
}

// Returns the zero-based indexes of the boards whose box differs from the last value. Boxes 1, 2,
// 3 against last values 1, 5 give boards 1 and 2: the first differs and the second has no last
// value yet.
std::vector<uint16_t> BoardControlDockWidget::changedBoards(
    const std::vector<double>& boxValues, const std::vector<double>& lastValues)
{
    std::vector<uint16_t> changed;
    for (std::size_t b = 0; b < boxValues.size(); ++b) {
        const bool known = b < lastValues.size();
        // NaN compares unequal to everything, itself included.
        if (!known || !(boxValues[b] == lastValues[b])) {
            changed.push_back(static_cast<uint16_t>(b));
        }
    }
    return changed;
}

void BoardControlDockWidget::apply()
{
    RangedMeasurement_t gateRange;
    // The result can be ignored: without the feature there are no gate boxes, so the loop below
    // never uses the range. The same holds for the sources.
    device->gateVoltagesFeatures(gateRange);
    const std::vector<double> gates = valuesOf(gateSpinBoxes);
    std::vector<uint16_t> gateIndexes = changedBoards(gates, gateValues);
    std::vector<Measurement_t> gateVoltages;
    for (uint16_t b : gateIndexes) {
        // The box holds a bare number; the prefix and unit from the range turn it into a
        // measurement. Each voltage is added at the same position as its board in gateIndexes, and
        // receivers rely on that pairing.
        gateVoltages.emplace_back(gates[b], gateRange.prefix, gateRange.unit);
    }

    RangedMeasurement_t sourceRange;
    device->sourceVoltagesFeatures(sourceRange);
    const std::vector<double> sources = valuesOf(sourceSpinBoxes);
    std::vector<uint16_t> sourceIndexes = changedBoards(sources, sourceValues);
    std::vector<Measurement_t> sourceVoltages;
    for (uint16_t b : sourceIndexes) {
        sourceVoltages.emplace_back(sources[b], sourceRange.prefix, sourceRange.unit);
    }

    // The signal goes out even when nothing changed, with empty vectors.
    emit sigGateSourceVoltagesApplied(gateIndexes, gateVoltages, sourceIndexes, sourceVoltages);
    // From here on the values count as applied, so pressing Apply again without an edit sends no
    // boards.
    gateValues = gates;
    sourceValues = sources;
}
