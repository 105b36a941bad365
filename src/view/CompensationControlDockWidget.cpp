/*
 * Builds a table of compensation settings, one row per channel, from what the device offers, and
 * sends the whole table in one signal on "Apply". The constructor reads the features and lays out
 * the headings; the rows and then the bandwidth boxes follow in slices driven by a timer, with the
 * content disabled until the last one exists. A vector of boxes per column links the parts: it
 * stays empty when the device lacks the feature, and otherwise its index is the channel. onApply
 * and setCompensationValues both rely on that.
 */
#include "view/CompensationControlDockWidget.h"

#include "view/NoWheelSpinBox.h"
#include "view/PanelDeviceSource.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The rows are built in the turns in which the steps of a connection and
// the overview's stamps are built too: a slice leaves room for them.
int rowSliceMs = 10;

QWidget* newSpacer()
{
    auto* spacer = new QWidget();
    spacer->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    return spacer;
}

QLabel* centredLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    return label;
}

QString channelLabel(int row)
{
    return QStringLiteral("    %1").arg(row);
}

// The range goes in before any value is set, because a spin box clamps what it is given: a box of
// 0 to 50 that is to show 80 under a new range of 0 to 100 would stay at 50 the other way round.
void setRangeOf(QDoubleSpinBox* spinBox, const RangedMeasurement_t& range)
{
    spinBox->setRange(range.min, range.max);
    spinBox->setDecimals(range.decimals());
}

// Entry i of a list, or a default range when the list is shorter.
RangedMeasurement_t rangeAt(const std::vector<RangedMeasurement_t>& ranges, std::size_t i)
{
    return i < ranges.size() ? ranges[i] : RangedMeasurement_t();
}

} // namespace

CompensationControlDockWidget::CompensationControlDockWidget(
    const PanelDeviceSource* device, QWidget* parent)
    : QDockWidget(parent)
    , device(device)
{
    hide();
    // Needed before the first readColumn, which sizes its list of ranges by it. The count is kept,
    // so the number of rows stays fixed even if the device later reports another one.
    channelsNum = currentChannels();

    // The local variable hides the member of the same name, which is why the member is assigned
    // through this further down.
    auto* content = new QWidget();
    content->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    setWidget(content);
    setWindowTitle(QStringLiteral("Compensation controls"));
    setObjectName(QStringLiteral("compensationControlsDw"));
    auto* mainLayout = new QVBoxLayout(content);
    mainLayout->setContentsMargins(0, 0, 0, 2);
    mainLayout->setSpacing(1);
    auto* halves = new QHBoxLayout();
    mainLayout->addLayout(halves);
    auto* vcHalf = new QWidget();
    vcHalf->setWindowTitle(QStringLiteral("Voltage Clamp Compensations"));
    auto* ccHalf = new QWidget();
    ccHalf->setWindowTitle(QStringLiteral("Current Clamp Compensations"));
    halves->addWidget(vcHalf);
    halves->addWidget(ccHalf);
    auto* vcLayout = new QVBoxLayout(vcHalf);
    auto* ccLayout = new QVBoxLayout(ccHalf);

    vcGrid = addChannelGrid(vcLayout);
    // What the device offers, read once; the rows are built from it.
    readColumn(U_CpVc, cfast);
    readColumn(U_Cm, cslow);
    readColumn(U_Rs, rs);
    // Membrane capacitance and access resistance go together.
    cslowRsPresent = cslow.present && rs.present;
    readColumn(U_RsCp, rsCorr);
    readColumn(U_RsPg, rsPred);
    readColumn(U_CpCc, ccCfast);
    hasBandwidth = device->compensationOptions(CompRsCp, bandwidthOptions);

    const QStringList vcTitles
        = {QStringLiteral("Ch"), QStringLiteral("Cfast"), QStringLiteral("Cslow - Rs"),
            QStringLiteral("RsCorr"), QStringLiteral("RsPred"), QStringLiteral("RsBW")};
    // A title's position is its grid column. buildRow fills columns 0 to 4 and buildBandwidthBox
    // column 5, so a new or moved title needs the same change there.
    for (int column = 0; column < vcTitles.size(); ++column) {
        vcGrid->addWidget(centredLabel(vcTitles[column]), 0, column, Qt::AlignHCenter);
    }
    // The vectors are still empty here; their addresses are passed so that the buttons find the
    // check boxes added later. The titles and the vectors have to be in the same order.
    addCheckGrid(vcLayout,
        {QStringLiteral("Cfast"), QStringLiteral("Cslow - Rs"), QStringLiteral("RsCorr"),
            QStringLiteral("RsPred")},
        {&cfastCheckBoxes, &cslowRsCheckBoxes, &rsCorrCheckBoxes, &rsPredCheckBoxes});

    ccGrid = addChannelGrid(ccLayout);
    ccGrid->addWidget(centredLabel(QStringLiteral("Ch")), 0, 0, Qt::AlignHCenter);
    ccGrid->addWidget(centredLabel(QStringLiteral("Cfast")), 0, 1, Qt::AlignHCenter);
    addCheckGrid(ccLayout, {QStringLiteral("Cfast")}, {&ccCfastCheckBoxes});

    auto* applyButton = new QPushButton(QStringLiteral("Apply"));
    mainLayout->addWidget(applyButton);
    connect(applyButton, &QPushButton::clicked, this, &CompensationControlDockWidget::onApply);

    // The rows come over the next turns of the event loop, a slice at a
    // time (a large board has hundreds, of a dozen widgets each); until the
    // last is there nothing of the dock answers, so that "Apply" and the
    // check-all buttons act on every channel.
    this->content = content;
    content->setEnabled(false);
    // An interval of 0 fires as soon as control is back in the event loop. Being single-shot, the
    // timer runs again only when buildRowSlice starts it, so it falls silent once the rows are
    // complete.
    rowTimer.setSingleShot(true);
    rowTimer.setInterval(0);
    connect(&rowTimer, &QTimer::timeout, this, &CompensationControlDockWidget::buildRowSlice);
    // The first slice is built right here, so a small device may have its whole table, enabled,
    // before the constructor returns.
    buildRowSlice();
}

// Holds for every dock of this class, from the next check of the time on. With 0 each slice builds
// exactly one part, since the time is compared only after a part is built.
void CompensationControlDockWidget::setRowSliceMs(int ms)
{
    rowSliceMs = ms;
}

void CompensationControlDockWidget::readColumn(CompensationUserParams_t parameter, Column& column)
{
    column.present = readFeatures(parameter, column.ranges, column.value);
    // The unit of the first channel's range serves the whole column, while the limits and decimals
    // are taken row by row in addValue.
    column.suffix
        = QStringLiteral(" ") + QString::fromStdString(rangeAt(column.ranges, 0).getFullUnit());
}

QDoubleSpinBox* CompensationControlDockWidget::addValue(
    QHBoxLayout* cell, const Column& column, std::size_t row, bool closeWithSpacer)
{
    const RangedMeasurement_t range = rangeAt(column.ranges, row);
    auto* spinBox = new NoWheelSpinBox();
    spinBox->setSuffix(column.suffix);
    // Set before the value: a new double spin box ends at 99.99, so a value of 150 set first would
    // be cut to that.
    spinBox->setRange(range.min, range.max);
    spinBox->setValue(column.value);
    spinBox->setDecimals(range.decimals());
    // The box has no parent yet; it gets one when buildRow adds the finished cell to the grid.
    cell->addWidget(spinBox);
    if (closeWithSpacer) {
        cell->addWidget(newSpacer());
    }
    return spinBox;
}

// Builds the row of channel i, counted from 0. Grid row 0 holds the titles, so channel 0 goes to
// grid row 1 and is labelled 1. Rows have to be built in ascending order without gaps, because the
// boxes are appended to their vectors and the position there is taken as the channel.
void CompensationControlDockWidget::buildRow(int i)
{
    const auto row = static_cast<std::size_t>(i);
    const int r = i + 1;
    auto newCell = [] {
        auto* cell = new QHBoxLayout();
        cell->setContentsMargins(0, 0, 0, 0);
        cell->setSpacing(1);
        return cell;
    };
    auto addCheckBox = [](QHBoxLayout* cell, std::vector<QCheckBox*>& boxes) {
        cell->addWidget(newSpacer());
        auto* checkBox = new QCheckBox();
        checkBox->setCheckable(true);
        checkBox->setChecked(false);
        cell->addWidget(checkBox);
        boxes.push_back(checkBox);
    };
    QHBoxLayout* cfastCell = newCell();
    QHBoxLayout* cslowRsCell = newCell();
    QHBoxLayout* rsCorrCell = newCell();
    QHBoxLayout* rsPredCell = newCell();
    if (cfast.present) {
        addCheckBox(cfastCell, cfastCheckBoxes);
        cfastSpinBoxes.push_back(addValue(cfastCell, cfast, row, true));
    }
    // One check box governs two values, so the three vectors grow together; the condition asks for
    // both features, and neither value is shown alone.
    if (cslowRsPresent) {
        addCheckBox(cslowRsCell, cslowRsCheckBoxes);
        cslowSpinBoxes.push_back(addValue(cslowRsCell, cslow, row, false));
        rsSpinBoxes.push_back(addValue(cslowRsCell, rs, row, true));
    }
    if (rsCorr.present) {
        addCheckBox(rsCorrCell, rsCorrCheckBoxes);
        rsCorrSpinBoxes.push_back(addValue(rsCorrCell, rsCorr, row, true));
    }
    if (rsPred.present) {
        addCheckBox(rsPredCell, rsPredCheckBoxes);
        rsPredSpinBoxes.push_back(addValue(rsPredCell, rsPred, row, true));
    }
    // Cells of features the device lacks are added as well, as empty layouts, so every row fills
    // the same columns.
    vcGrid->addWidget(new QLabel(channelLabel(r)), r, 0);
    vcGrid->addLayout(cfastCell, r, 1);
    vcGrid->addLayout(cslowRsCell, r, 2);
    vcGrid->addLayout(rsCorrCell, r, 3);
    vcGrid->addLayout(rsPredCell, r, 4);
    QHBoxLayout* ccCfastCell = newCell();
    if (ccCfast.present) {
        addCheckBox(ccCfastCell, ccCfastCheckBoxes);
        ccCfastSpinBoxes.push_back(addValue(ccCfastCell, ccCfast, row, true));
    }
    ccGrid->addWidget(new QLabel(channelLabel(r)), r, 0);
    ccGrid->addLayout(ccCfastCell, r, 1);
}

void CompensationControlDockWidget::buildBandwidthBox(int i)
{
    // Made in its cell's widget: a finished box that changes style builds
    // its pop-up list at once, hundreds of them here. Made after every row,
    // so that Tab walks the rows first, then the bandwidths.
    auto* combo = new QComboBox(vcGrid->parentWidget());
    for (const std::string& option : bandwidthOptions) {
        combo->addItem(QString::fromStdString(option));
    }
    vcGrid->addWidget(combo, i + 1, 5);
    rsBwComboBoxes.push_back(combo);
}

// Builds one row or one bandwidth box and answers whether it built anything. The progress lies in
// builtRows and the number of bandwidth boxes, so a slice may stop after any part and the next
// goes on from there. With 3 channels and bandwidth options six calls answer true, three rows and
// then three boxes, and the seventh answers false.
bool CompensationControlDockWidget::buildNextPart()
{
    if (builtRows < channelsNum) {
        buildRow(builtRows++);
        return true;
    }
    if (hasBandwidth && static_cast<int>(rsBwComboBoxes.size()) < channelsNum) {
        buildBandwidthBox(static_cast<int>(rsBwComboBoxes.size()));
        return true;
    }
    return false;
}

void CompensationControlDockWidget::buildRowSlice()
{
    QElapsedTimer slice;
    slice.start();
    bool more = true;
    // The time is checked after a part, so each slice makes progress even if one part takes longer
    // than the limit. Leaving by the break keeps more true; if that part was the last, the next
    // turn finds nothing left and enables the dock.
    while ((more = buildNextPart())) {
        if (slice.elapsed() >= rowSliceMs) {
            break;
        }
    }
    if (more) {
        rowTimer.start();
    } else {
        complete = true;
        content->setEnabled(true);
    }
}

// Finishes the table at once for a caller that can't wait for the event loop. The timer is stopped
// first, as no slice is due any more; a call on a complete dock builds nothing and leaves it
// enabled.
void CompensationControlDockWidget::buildAllRows()
{
    rowTimer.stop();
    while (buildNextPart()) { }
    complete = true;
    content->setEnabled(true);
}

CompensationControlDockWidget::~CompensationControlDockWidget() = default;

// Asks the device anew each time, unlike channelsNum, so the two can differ after construction.
int CompensationControlDockWidget::currentChannels() const
{
    return static_cast<int>(device->currentChannelsNumber());
}

QGridLayout* CompensationControlDockWidget::addChannelGrid(QVBoxLayout* parentLayout)
{
    auto* host = new QWidget();
    auto* hostLayout = new QVBoxLayout(host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(1);
    auto* scrollArea = new QScrollArea();
    // The grid gains rows after it is put into the scroll area; resizable, its widget is fitted to
    // them as they come.
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    auto* gridWidget = new QWidget();
    auto* grid = new QGridLayout(gridWidget);
    grid->setContentsMargins(0, 0, 20, 0);
    grid->setSpacing(1);
    scrollArea->setWidget(gridWidget);
    hostLayout->addWidget(scrollArea);
    parentLayout->addWidget(host);
    return grid;
}

bool CompensationControlDockWidget::readFeatures(CompensationUserParams_t parameter,
    std::vector<RangedMeasurement_t>& ranges, double& value) const
{
    // The device fills one range per channel without growing a list it
    // finds long enough: it starts with one default range per row.
    ranges.assign(static_cast<std::size_t>(channelsNum), RangedMeasurement_t());
    value = 0.0;
    return device->compensationFeatures(parameter, ranges, value);
}

// Adds a title and the two buttons for each column. columns needs an entry for every title. The
// buttons only change the check boxes; the device hears of it with the next "Apply".
void CompensationControlDockWidget::addCheckGrid(QVBoxLayout* parentLayout,
    const QStringList& titles, const std::vector<std::vector<QCheckBox*>*>& columns)
{
    auto* grid = new QGridLayout();
    for (int column = 0; column < titles.size(); ++column) {
        grid->addWidget(centredLabel(titles[column]), 0, column, Qt::AlignHCenter);
        auto* checkAll = new QPushButton(QStringLiteral("Check All"));
        auto* uncheckAll = new QPushButton(QStringLiteral("Uncheck All"));
        grid->addWidget(checkAll, 1, column, Qt::AlignHCenter);
        grid->addWidget(uncheckAll, 2, column, Qt::AlignHCenter);
        // Points to a member vector of the dock, read at the click and not now, so rows built
        // since are included. The dock is the context of both connections, which therefore end
        // with it. For a feature the device lacks the vector is empty and the click changes
        // nothing.
        std::vector<QCheckBox*>* boxes = columns[static_cast<std::size_t>(column)];
        connect(checkAll, &QPushButton::clicked, this, [boxes] {
            for (QCheckBox* box : *boxes) {
                box->setChecked(true);
            }
        });
        connect(uncheckAll, &QPushButton::clicked, this, [boxes] {
            for (QCheckBox* box : *boxes) {
                box->setChecked(false);
            }
        });
    }
    parentLayout->addLayout(grid);
}

const std::vector<QDoubleSpinBox*>& CompensationControlDockWidget::spinBoxes(
    CompensationUserParams_t parameter) const
{
    // Static because a reference to it is returned; it stands for any parameter without a column
    // here.
    static const std::vector<QDoubleSpinBox*> none;
    switch (parameter) {
    case U_CpVc:
        return cfastSpinBoxes;
    case U_Cm:
        return cslowSpinBoxes;
    case U_Rs:
        return rsSpinBoxes;
    case U_RsCp:
        return rsCorrSpinBoxes;
    case U_RsPg:
        return rsPredSpinBoxes;
    case U_CpCc:
        return ccCfastSpinBoxes;
    default:
        return none;
    }
}

const std::vector<QCheckBox*>& CompensationControlDockWidget::checkBoxes(
    CompensationTypes_t type) const
{
    static const std::vector<QCheckBox*> none;
    switch (type) {
    case CompCfast:
        return cfastCheckBoxes;
    case CompCslowRs:
        return cslowRsCheckBoxes;
    case CompRsCp:
        return rsCorrCheckBoxes;
    case CompRsPg:
        return rsPredCheckBoxes;
    case CompCcCfast:
        return ccCfastCheckBoxes;
    default:
        return none;
    }
}

void CompensationControlDockWidget::onApply()
{
    // Rows exist for the channels counted at construction only, once built.
    const int channels = std::min(currentChannels(), builtRows);
    std::vector<uint16_t> channelIndexes;
    std::vector<bool> cfastEn, cslowRsEn, rsCpEn, rsPgEn, ccCfastEn;
    std::vector<double> cfastValues, cslowValues, rsValues, rsCpValues, rsPgValues, ccCfastValues;
    std::vector<uint16_t> rsBWValueIdxs;
    // Skips a column the device lacks, so each list sent is either empty or as long as
    // channelIndexes. For two channels with only the voltage clamp Cfast, cfastEn and cfastValues
    // have two entries and the other settings none.
    auto addChecked = [](const std::vector<QCheckBox*>& boxes, int d, std::vector<bool>& out) {
        if (!boxes.empty()) {
            out.push_back(boxes[static_cast<std::size_t>(d)]->isChecked());
        }
    };
    auto addValue = [](const std::vector<QDoubleSpinBox*>& boxes, int d, std::vector<double>& out) {
        if (!boxes.empty()) {
            out.push_back(boxes[static_cast<std::size_t>(d)]->value());
        }
    };
    for (int d = 0; d < channels; ++d) {
        channelIndexes.push_back(static_cast<uint16_t>(d));
        addChecked(cfastCheckBoxes, d, cfastEn);
        addChecked(cslowRsCheckBoxes, d, cslowRsEn);
        addChecked(rsCorrCheckBoxes, d, rsCpEn);
        addChecked(rsPredCheckBoxes, d, rsPgEn);
        addChecked(ccCfastCheckBoxes, d, ccCfastEn);
        addValue(cfastSpinBoxes, d, cfastValues);
        addValue(cslowSpinBoxes, d, cslowValues);
        addValue(rsSpinBoxes, d, rsValues);
        addValue(rsCorrSpinBoxes, d, rsCpValues);
        addValue(rsPredSpinBoxes, d, rsPgValues);
        addValue(ccCfastSpinBoxes, d, ccCfastValues);
        // Indexing by d relies on "Apply" being disabled until the last bandwidth box is built;
        // before that there may be fewer boxes than rows.
        if (!rsBwComboBoxes.empty()) {
            rsBWValueIdxs.push_back(
                static_cast<uint16_t>(rsBwComboBoxes[static_cast<std::size_t>(d)]->currentIndex()));
        }
    }
    // The current clamp pair comes last, after the bandwidth indexes. Many of these lists share a
    // type, so two swapped arguments would still compile and send values under the wrong setting.
    emit sigCompensationsApplied(channelIndexes, cfastEn, cslowRsEn, rsCpEn, rsPgEn, cfastValues,
        cslowValues, rsValues, rsCpValues, rsPgValues, rsBWValueIdxs, ccCfastEn, ccCfastValues);
}

// Shows what was read back: values is indexed by channel and then by parameter, each list of
// ranges by channel. Only boxes already built are touched; rows built afterwards start with the
// values read at construction.
void CompensationControlDockWidget::setCompensationValues(std::vector<std::vector<double>> values,
    std::vector<RangedMeasurement_t> cfastRanges, std::vector<RangedMeasurement_t> cslowRanges,
    std::vector<RangedMeasurement_t> rsRanges, std::vector<RangedMeasurement_t> rsCpRanges,
    std::vector<RangedMeasurement_t> rsPgRanges, std::vector<RangedMeasurement_t> ccCfastRanges)
{
    const int channels = std::min(currentChannels(), builtRows);
    const ClampingModality_t modality = device->clampingModality();
    const bool voltageClamp = modality == VoltageClamp;
    // Both current clamp modes use the same column. In any other modality neither of the two Cfast
    // columns is changed.
    const bool currentClamp = modality == ZeroCurrentClamp || modality == CurrentClamp;

    for (int ii = 0; ii < channels; ++ii) {
        const auto i = static_cast<std::size_t>(ii);
        // A channel row missing from the device's matrix keeps its values.
        const std::vector<double>* row = i < values.size() ? &values[i] : nullptr;
        auto setValue = [row](QDoubleSpinBox* spinBox, CompensationUserParams_t parameter) {
            // A row may be shorter than the list of parameters: with three entries, only
            // parameters numbered 0 to 2 are set and the other boxes are given no new value.
            if (row != nullptr && parameter < row->size()) {
                spinBox->setValue((*row)[parameter]);
            }
        };
        // Only the pipette capacitance of the clamp side in use was read
        // back; the other side keeps what the user sees, so that a later
        // Apply there sends it and not the zeros of an unread range.
        if (!cfastSpinBoxes.empty() && voltageClamp) {
            setRangeOf(cfastSpinBoxes[i], rangeAt(cfastRanges, i));
            setValue(cfastSpinBoxes[i], U_CpVc);
        }
        if (!ccCfastSpinBoxes.empty() && currentClamp) {
            setRangeOf(ccCfastSpinBoxes[i], rangeAt(ccCfastRanges, i));
            setValue(ccCfastSpinBoxes[i], U_CpCc);
        }
        // From here on the clamp side doesn't matter: these columns are refreshed in every
        // modality, provided the device has them.
        if (!cslowSpinBoxes.empty()) {
            setRangeOf(cslowSpinBoxes[i], rangeAt(cslowRanges, i));
            setValue(cslowSpinBoxes[i], U_Cm);
        }
        if (!rsSpinBoxes.empty()) {
            setRangeOf(rsSpinBoxes[i], rangeAt(rsRanges, i));
            setValue(rsSpinBoxes[i], U_Rs);
        }
        if (!rsCorrSpinBoxes.empty()) {
            setRangeOf(rsCorrSpinBoxes[i], rangeAt(rsCpRanges, i));
            setValue(rsCorrSpinBoxes[i], U_RsCp);
        }
        if (!rsPredSpinBoxes.empty()) {
            setRangeOf(rsPredSpinBoxes[i], rangeAt(rsPgRanges, i));
            setValue(rsPredSpinBoxes[i], U_RsPg);
        }
    }
}
