#ifndef TAVU_DEVICELIB_CORE_CHANNELGRID_H
#define TAVU_DEVICELIB_CORE_CHANNELGRID_H

#include "devicelib/core/ErrorCodes.h"

#include <cstdint>
#include <memory>
#include <vector>

class BoardModel;
class ChannelModel;

// The board and channel models of a device: one board model per board,
// each owning its channel models, and the list of all channel models,
// board after board, so that channel j is entry j. The application reads
// and changes the models through the pointers it is handed (selection,
// big-plot flags); the device's commands write their state. The pointers
// live until clear.
//
// It has no lock: it is built and cleared by the connection steps
// (createChannelData, destroyChannelData), while no other thread reaches
// the device's models.
class ChannelGrid {
public:
    ChannelGrid();
    ~ChannelGrid();

    ChannelGrid(const ChannelGrid&) = delete;
    ChannelGrid& operator=(const ChannelGrid&) = delete;

    // Builds boardsNum board models, each with channelsPerBoard channel
    // models, unless the boards exist already, and lists all their channel
    // models board after board.
    void create(uint16_t boardsNum, uint16_t channelsPerBoard);
    // Destroys every model. Harmless when there are none.
    void clear();

    const std::vector<BoardModel*>& boardModels() const { return boards_; }
    const std::vector<ChannelModel*>& channelModels() const { return channels_; }

    // The queries and changes of the device's accessors of the same names.
    // boardsNum, channelsPerBoard and channelsNum are the device's counts:
    // an index at or beyond the count, or beyond the models made, answers
    // ErrorValueOutOfRange and changes nothing.

    // Replaces out with the board's channels; a bad board empties it.
    ErrorCodes_t getBoardChannels(
        uint16_t boardIdx, uint16_t boardsNum, std::vector<ChannelModel*>& out) const;
    // Appends channel rowIdx of every board, board after board.
    ErrorCodes_t getRowChannels(
        uint16_t rowIdx, uint16_t channelsPerBoard, std::vector<ChannelModel*>& out) const;
    // Sets the big-plot flag of each listed channel to the value at the
    // same position; a value list of another length changes nothing.
    ErrorCodes_t setChannelsInBigPlot(const std::vector<uint16_t>& channelIndexes,
        const std::vector<bool>& values, uint16_t channelsNum);
    ErrorCodes_t setChannelSelected(uint16_t channelIdx, bool selected, uint16_t channelsNum);
    void setAllChannelsSelected(bool selected);
    // One flag per channel model.
    void getSelectedChannels(std::vector<bool>& selected) const;
    // Appends the indexes of the selected channels in increasing order.
    void getSelectedChannelsIndexes(std::vector<uint16_t>& channelIndexes) const;

private:
    std::vector<std::unique_ptr<BoardModel>> ownedBoards_;
    std::vector<BoardModel*> boards_;
    std::vector<ChannelModel*> channels_;
};

#endif
