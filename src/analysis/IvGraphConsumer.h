#ifndef TAVU_ANALYSIS_IVGRAPHCONSUMER_H
#define TAVU_ANALYSIS_IVGRAPHCONSUMER_H

#include "analysis/IvChannelBins.h"
#include "pipeline/PlotConsumer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The reader of the sample ring behind the I/V graph. It divides the pending
// voltage range into 3201 bins and adds every current sample of a channel
// whose plot switch is on to the bin of the voltage measured at the same
// instant on the voltage channel of the same index. Every 100 ms it turns
// the bins that hold enough samples into points (bin voltage, mean current)
// in arrays that the I/V curves draw in place, and sends a plot message only
// when a channel's number of points changed.
//
// The bins keep accumulating while the consumer runs; allocateBuffers (a new
// voltage range, a new point count) empties them. The point arrays are
// written under the plot-data mutex and live in storage shared with the plot
// messages, so arrays that a new allocation replaces stay valid until the
// curves are bound to the new ones.
class IvGraphConsumer : public PlotConsumer {
    Q_OBJECT

public:
    // Applies the ranges (and the other pending settings) again, as if
    // all had changed, and sends the plot data.
    void refreshPlotSettings() override;
    static constexpr int BinCount = 3201;
    // Rows per block taken from the ring: a block stays in the processor's
    // cache while its samples go to the bins.
    static constexpr uint32_t BlockRows = 64;

    IvGraphConsumer(DeviceFacade* facade, DeviceDataProducer* producer);
    ~IvGraphConsumer() override;

public slots:
    // New bins over the range, all empty; sends the new arrays.
    void onVoltageRangeChanged(RangedMeasurement_t range) override;
    // The first start makes the bins and arrays (see binsWanted); then as
    // every plot consumer.
    void onStartConsuming() override;

protected:
    // The shared loop's steps: the plot message once at the start; every
    // unread row's columns from the first voltage to the last current
    // channel switched on, taken from the ring a block of BlockRows rows at a
    // time and added to the bins as they come; the points formed and a
    // redraw asked for at every refresh.
    void beginLoop() override;
    ReadResult readStep() override;
    void refreshStep() override;
    void endLoop() override;

    void allocateBuffers() override;
    void freeBuffers() override;
    void sendPlotData() override;

    // Adds rows of C values (voltage channels, then current channels) to the
    // bins of the channels whose plot switch is on.
    void addRows(const std::vector<double>& rows);
    // Adds rowsNum rows of stride values that hold the columns from
    // firstColumn on of whole rows (voltage channels, then current channels)
    // to the bins of the channels switched on in switches; every such
    // channel's voltage and current column must lie within the rows.
    void addRowColumns(const double* rows, std::size_t rowsNum, std::size_t stride,
        std::size_t firstColumn, const std::vector<bool>& switches);
    // Writes the shown points of every channel into its arrays; answers
    // whether a channel's number of points changed.
    bool refreshPoints();

    // The bins and point arrays of every channel (tens of MiB on the
    // largest boards) exist only once the graph has been started: until
    // then allocateBuffers notes the range and the message carries no
    // arrays, so a graph that is never shown costs no memory. Set on the
    // GUI thread, like every caller of allocateBuffers.
    bool binsWanted = false;
    double binWidth = 0.0;
    // The range the present bins cover: their first voltage and their width.
    double binsMinimum = 0.0;
    double binsWidth = 0.0;
    std::vector<IvChannelBins> bins;
    std::vector<double*> currentArrays;
    std::vector<double*> voltageArrays;
    std::vector<int> pointCounts;
    std::vector<int> previousPointCounts;
    std::vector<double> binVoltages;

private:
    // Channels whose rows are added one group at a time.
    static constexpr std::size_t GroupChannels = 32;
    // A channel that the rows are added to, and its bins.
    struct AddedChannel {
        uint32_t channel;
        IvBinAccumulator* bins;
    };
    // The channels the rows are added to (noteAddedChannels).
    std::vector<AddedChannel> addedChannels;
    // The bins of the same channels, in the same order.
    std::vector<IvBinAccumulator*> addedBins;
    // One row's bins of a group.
    std::vector<int32_t> rowBins;
    // The bin of the voltage of every 16-bit code, for the blocks of codes:
    // entry u holds binOf(c times codeBinsScale) for the code c whose bits
    // are u, over the present bins; made again when the scale or the bins
    // change (codeBinsFor).
    std::vector<int16_t> codeBins;
    double codeBinsScale = 0.0;
    double codeBinsMinimum = 0.0;
    double codeBinsWidth = 0.0;

    // Notes in addedChannels the channels switched on in switches whose
    // voltage and current columns lie within rows of stride columns from
    // firstColumn on; answers whether there is any.
    bool noteAddedChannels(
        std::size_t stride, std::size_t firstColumn, const std::vector<bool>& switches);
    using AddedIterator = std::vector<AddedChannel>::const_iterator;
    // Hands each group of at most GroupChannels neighbouring channels to
    // group(start, end, first, last): the group's channels lie in
    // [start, end), and [first, last) of addedChannels are the added ones
    // among them. addedChannels is not empty.
    template <typename Group> void forEachAddedGroup(Group group) const;
    // addRowColumns for the channels noted.
    void addValues(
        const double* rows, std::size_t rowsNum, std::size_t stride, std::size_t firstColumn);
    // The same for rows of codes (a block of the ring's raw plane): each
    // voltage is its code times voltageScale, each current its code times
    // currentScale, the very products the converted plane holds.
    void addCodes(const int16_t* rows, std::size_t rowsNum, std::size_t stride,
        std::size_t firstColumn, double voltageScale, double currentScale);
    // codeBins for voltages of the given scale over the present bins.
    const int16_t* codeBinsFor(double voltageScale);
};

#endif
