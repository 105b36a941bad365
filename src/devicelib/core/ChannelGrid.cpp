/*
 * Builds the board and channel models and answers queries on them through two flat lists of plain
 * pointers. ownedBoards_ holds the boards, and channels_ is gathered from them, so the lists are
 * valid only as long as those owners live. Methods that take an index check it against both the
 * caller's count and the models present, except the row query, which skips boards that are too
 * short.
 */
#include "devicelib/core/ChannelGrid.h"

#include "devicelib/core/BoardModel.h"
#include "devicelib/core/ChannelModel.h"

ChannelGrid::ChannelGrid() = default;

ChannelGrid::~ChannelGrid() = default;

void ChannelGrid::create(uint16_t boardsNum, uint16_t channelsPerBoard)
{
    // When boards exist, boardsNum and channelsPerBoard only size the reservation below; the
    // channel list is rebuilt from the existing boards.
    if (boards_.empty()) {
        ownedBoards_.clear();
        ownedBoards_.reserve(boardsNum);
        boards_.reserve(boardsNum);
        for (uint16_t i = 0; i < boardsNum; ++i) {
            ownedBoards_.push_back(std::make_unique<BoardModel>(i));
            ownedBoards_.back()->createChannels(channelsPerBoard);
            // The pointer stays valid if ownedBoards_ moves its entries, because each model has
            // its own allocation.
            boards_.push_back(ownedBoards_.back().get());
        }
    }
    channels_.clear();
    // Widened first, since the product of two uint16_t values is computed as int and 65535 * 65535
    // would overflow a 32-bit one.
    channels_.reserve(static_cast<std::size_t>(boardsNum) * channelsPerBoard);
    for (BoardModel* board : boards_) {
        for (ChannelModel* channel : board->getChannels()) {
            // With two boards of four channels, entry 5 is channel 1 of board 1.
            channels_.push_back(channel);
        }
    }
}

void ChannelGrid::clear()
{
    boards_.clear();
    channels_.clear();
    ownedBoards_.clear();
}

ErrorCodes_t ChannelGrid::getBoardChannels(
    uint16_t boardIdx, uint16_t boardsNum, std::vector<ChannelModel*>& out) const
{
    // Before the channel data exist there are no boards to hand out.
    if (boardIdx >= boardsNum || boardIdx >= boards_.size()) {
        out.clear();
        return ErrorValueOutOfRange;
    }
    out = boards_[boardIdx]->getChannels();
    return Success;
}

ErrorCodes_t ChannelGrid::getRowChannels(
    uint16_t rowIdx, uint16_t channelsPerBoard, std::vector<ChannelModel*>& out) const
{
    // Unlike getBoardChannels, a refusal here leaves out as it was.
    if (rowIdx >= channelsPerBoard) {
        return ErrorValueOutOfRange;
    }
    for (BoardModel* board : boards_) {
        const std::vector<ChannelModel*> boardChannels = board->getChannels();
        if (rowIdx < boardChannels.size()) {
            out.push_back(boardChannels[rowIdx]);
        }
    }
    return Success;
}

ErrorCodes_t ChannelGrid::setChannelsInBigPlot(const std::vector<uint16_t>& channelIndexes,
    const std::vector<bool>& values, uint16_t channelsNum)
{
    if (values.size() != channelIndexes.size()) {
        return ErrorValueOutOfRange;
    }
    // Every index is checked before any flag is set, so one bad index leaves all channels
    // unchanged. An index listed twice ends with its later value.
    for (uint16_t channelIdx : channelIndexes) {
        if (channelIdx >= channelsNum || channelIdx >= channels_.size()) {
            return ErrorValueOutOfRange;
        }
    }
    for (std::size_t k = 0; k < channelIndexes.size(); ++k) {
        channels_[channelIndexes[k]]->setInBigPlot(values[k]);
    }
    return Success;
}

ErrorCodes_t ChannelGrid::setChannelSelected(
    uint16_t channelIdx, bool selected, uint16_t channelsNum)
{
    if (channelIdx >= channelsNum || channelIdx >= channels_.size()) {
        return ErrorValueOutOfRange;
    }
    channels_[channelIdx]->setSelected(selected);
    return Success;
}

void ChannelGrid::setAllChannelsSelected(bool selected)
{
    for (ChannelModel* channel : channels_) {
        channel->setSelected(selected);
    }
}

void ChannelGrid::getSelectedChannels(std::vector<bool>& selected) const
{
    // Resizing drops surplus entries from an earlier call, and the loop overwrites the rest.
    selected.resize(channels_.size());
    for (std::size_t j = 0; j < channels_.size(); ++j) {
        selected[j] = channels_[j]->isSelected();
    }
}

void ChannelGrid::getSelectedChannelsIndexes(std::vector<uint16_t>& channelIndexes) const
{
    for (std::size_t j = 0; j < channels_.size(); ++j) {
        if (channels_[j]->isSelected()) {
            channelIndexes.push_back(static_cast<uint16_t>(j));
        }
    }
}
