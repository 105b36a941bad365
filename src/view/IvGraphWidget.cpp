/*
 * Builds the I/V view and fills its fit table. The constructor lays out the plot and the side
 * panel and passes each button's click on as a signal of the view. Fit outcomes come back through
 * setFitResults and setFitProblems, which write into the same rows by channel index, so for any
 * cell both of them write, the later call wins. Both rely on the table that buildFitTable sizes
 * during construction, and neither adds rows.
 */
#include "view/IvGraphWidget.h"

#include "view/CopyableTable.h"
#include "view/ImageResources.h"
#include "view/PrefixedUnit.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidgetItem>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int SplitterHandleWidth = 20;
constexpr int FitColumnsNum = 9;
// Value and unit columns of the four measurements follow the channel column.
constexpr int MeasurementsNum = (FitColumnsNum - 1) / 2;

// clang-format off
const char* const FitCaptions[FitColumnsNum] = {
    "Channel index",
    "Conductance",         "Unit",
    "Resistance",          "Unit",
    "Inversion potential", "Unit",
    "Current offset",      "Unit",
};
// clang-format on

QPushButton* makeIconButton(
    QWidget* parent, const char* icon, const char* toolTip, const char* objectName)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setIcon(QIcon(icon));
    button->setToolTip(toolTip);
    return button;
}

} // namespace

IvGraphWidget::IvGraphWidget(int currentChannelsNum, QWidget* plot, QWidget* parent)
    : QWidget(parent)
{
    loadImageResources();
    setObjectName("ivGraph");
    setWindowTitle("Iv Graph");

    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setHandleWidth(SplitterHandleWidth);
    layout->addWidget(splitter);

    auto* sidePanel = new QWidget;
    auto* sideLayout = new QVBoxLayout(sidePanel);

    QPushButton* start = makeIconButton(this, ":/imgs/start protocol.png",
        "Start the iv graph analysis if it was previously stopped", "startButton");
    QPushButton* stop = makeIconButton(this, ":/imgs/stop protocol.png",
        "Stop the iv graph analysis if it was previously strted", "stopButton");
    QPushButton* exportButton
        = makeIconButton(this, ":/imgs/export protocol.png", "Export to csv", "exportButton");
    QPushButton* fit = makeIconButton(
        this, ":/imgs/analysis linear fit.png", "Calculate least square line", "fitButton");
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {start, stop, exportButton, fit}) {
        buttons->addWidget(button);
    }
    // Joining the panel's layout moves the buttons from the view, their first parent, to
    // sidePanel.
    sideLayout->addLayout(buttons);

    // Creates fitTable_, so it has to run before the table is added to the layout.
    buildFitTable(currentChannelsNum);
    sideLayout->addWidget(fitTable_);

    splitter->addWidget(plot);
    splitter->addWidget(sidePanel);
    // The indexes follow the order of the addWidget calls: pane 0, the plot, takes the extra width
    // when the view grows, while pane 1 tends to keep its size.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);

    connect(start, &QPushButton::clicked, this, &IvGraphWidget::startIvGraph);
    connect(stop, &QPushButton::clicked, this, &IvGraphWidget::stopIvGraph);
    connect(exportButton, &QPushButton::clicked, this, &IvGraphWidget::exportIvGraph);
    connect(fit, &QPushButton::clicked, this, &IvGraphWidget::calcMeanSquared);
}

void IvGraphWidget::buildFitTable(int currentChannelsNum)
{
    fitTable_ = new CopyableTable(this);
    fitTable_->setObjectName("fitTable");
    // Key presses that reach the view, wherever it had the focus, pass the
    // table's filter: Ctrl+C copies its selection.
    installEventFilter(fitTable_);
    fitTable_->setColumnCount(FitColumnsNum);
    // One caption row plus the channels: 16 channels give 17 rows, and a negative count leaves
    // just the captions.
    fitTable_->setRowCount(std::max(currentChannelsNum, 0) + 1);
    fitTable_->horizontalHeader()->hide();
    fitTable_->verticalHeader()->hide();
    for (int column = 0; column < FitColumnsNum; ++column) {
        fitTable_->setItem(0, column, new QTableWidgetItem(FitCaptions[column]));
    }
}

// Each cell gets a new item; setItem hands it to the table, which deletes the one it replaces. A
// channel with fewer than four measurements keeps the old contents of its remaining cells.
void IvGraphWidget::setFitResults(FitResults results)
{
    for (const auto& [channel, measurements] : results) {
        // Row 0 holds the captions; a channel the table has no row for is
        // left out.
        if (channel < 0 || channel >= fitTable_->rowCount() - 1) {
            continue;
        }
        // Channel 0 goes to row 1 and is shown as 1; with 17 rows, channel 15 fills the last one.
        const int row = channel + 1;
        fitTable_->setItem(row, 0, new QTableWidgetItem(QString::number(channel + 1)));
        // Limits k to 3, whose value and unit go to columns 7 and 8, the last two.
        const int shown = std::min(static_cast<int>(measurements.size()), MeasurementsNum);
        for (int k = 0; k < shown; ++k) {
            const Measurement_t& m = measurements[static_cast<std::size_t>(k)];
            // "%f" with a full stop whatever the user's locale; a value that
            // is not finite reads "inf" or "nan".
            fitTable_->setItem(row, 1 + 2 * k,
                new QTableWidgetItem(QString::fromStdString(fixedSixDecimals(m.value))));
            fitTable_->setItem(
                row, 2 + 2 * k, new QTableWidgetItem(prefixedUnit(m.prefix, m.unit)));
        }
    }
}

void IvGraphWidget::setFitProblems(FitProblems problems)
{
    for (const auto& [channel, problem] : problems) {
        // Same bound as in setFitResults: the caption row is not counted, so 17 rows accept
        // channels 0 to 15.
        if (channel < 0 || channel >= fitTable_->rowCount() - 1) {
            continue;
        }
        const int row = channel + 1;
        fitTable_->setItem(row, 0, new QTableWidgetItem(QString::number(channel + 1)));
        fitTable_->setItem(row, 1, new QTableWidgetItem(problem));
        // Column 1 already holds the reason; columns 2 to 8 may still show figures written by
        // setFitResults.
        for (int column = 2; column < FitColumnsNum; ++column) {
            fitTable_->setItem(row, column, new QTableWidgetItem(QString()));
        }
    }
}
