#ifndef TAVU_VIEW_IVGRAPHWIDGET_H
#define TAVU_VIEW_IVGRAPHWIDGET_H

#include "devicelib/core/Measurement.h"

#include <QString>
#include <QWidget>

#include <map>
#include <vector>

class CopyableTable;

// The I/V graph view: the I/V plot beside buttons that start and stop the
// analysis, export it as CSV and fit a least-squares line, and the table of
// fit results, one row per current channel under a row of captions. Ctrl+C
// anywhere in the view copies the table's selection. The view only shows and
// emits; its controller builds the plot and runs the analysis.
class IvGraphWidget : public QWidget {
    Q_OBJECT

public:
    // Fit results of one fit: channel index to conductance, resistance,
    // inversion potential and current offset, in this order.
    using FitResults = std::map<int, std::vector<Measurement_t>>;
    // Channels a fit gave no figures for: channel index to the reason.
    using FitProblems = std::map<int, QString>;

    // The plot becomes the left pane; the table gets one row per current
    // channel below its captions.
    IvGraphWidget(int currentChannelsNum, QWidget* plot, QWidget* parent = nullptr);

    // Writes the rows of the channels in results (row = channel + 1), each
    // value as "%f" with a full stop and its prefix symbol and unit beside
    // it. Rows of other channels keep what an earlier fit wrote. Channels
    // outside the table and measurements beyond the four columns are left
    // out.
    void setFitResults(FitResults results);
    // Writes the rows of the channels in problems: the channel number, the
    // reason in the conductance's cell, every other cell empty, so that no
    // figure of an earlier fit stays beside it.
    void setFitProblems(FitProblems problems);

signals:
    void exportIvGraph();
    void calcMeanSquared();
    void startIvGraph();
    void stopIvGraph();

private:
    void buildFitTable(int currentChannelsNum);

    CopyableTable* fitTable_ = nullptr;
};

#endif
