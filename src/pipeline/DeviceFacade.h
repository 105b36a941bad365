#ifndef TAVU_PIPELINE_DEVICEFACADE_H
#define TAVU_PIPELINE_DEVICEFACADE_H

#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"
#include "pipeline/ChannelMapping.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class ChannelModel;
class MessageDispatcher;

// The application's view of the connected device: the device pointer, its
// channel and board counts and the channel mapping (names and visibility of
// the channels). One facade exists per connection; every controller and
// consumer of that connection takes it as its first constructor argument and
// keeps a plain pointer, which it must not use after the disconnection.
//
// The mapping starts as the default (channels named "1" to "N", all visible)
// and can be replaced from a channel-mapping file: a YAML sequence of maps
// with exactly the keys "index", "name", "x", "y" and "visible". A file is
// taken only when it gives exactly one entry per current channel, in channel
// order (entry i has index i); anything else is refused and the mapping in
// force stays.
//
// The rest are thin queries over the device in the forms the views use. The
// device's answers to these queries are not examined: the records keep
// their defaults when the device does not fill them.
class DeviceFacade {
public:
    // With an empty path, or a path that names nothing, the default mapping
    // is built from the device's channel models.
    DeviceFacade(MessageDispatcher* device, std::string mappingFilePath);

    // A mapping file larger than this is refused unread: some 2.7 KiB for
    // each channel of the largest device (384 channels), where an entry
    // needs well under 200 bytes. Parsing costs up to two seconds and 135 MB
    // per MiB.
    static constexpr long long MaxMappingFileBytes = 1024LL * 1024;
    // The nodes a mapping document may hold: an entry is 11 nodes, so the
    // largest device's mapping is some 4,200.
    static constexpr unsigned long long MaxMappingNodes = 100000;

    // Replaces the mapping with the file's entries. filePath is UTF-8 text
    // (as QString::toStdString gives it). The file is read through the
    // application's bounded reader: a regular file only (a FIFO, a device or
    // a folder in its place is refused at once), at most MaxMappingFileBytes
    // and MaxMappingNodes, no document nested too deeply or with aliases
    // that expand too far,
    // names in UTF-8. On failure the mapping stays as it was, the answer is
    // false and, when errorMessage is given, it receives the file's name and
    // the reason in plain words.
    bool loadChannelMapping(std::string filePath, std::string* errorMessage = nullptr);
    std::vector<YAML::ChannelMapping> getChannelMapping() const;
    std::vector<std::string> getChannelsNames() const;
    // Index of every visible entry, in mapping order.
    std::vector<int> getVisibleChannelsIndexes() const;
    // The given indexes whose mapping entry is visible, in the given order;
    // indexes without an entry are left out.
    std::vector<int> filterVisibleChannels(std::vector<int> channelIndexes) const;
    std::vector<int> getVisibleChannelsOfBoard(int boardIdx);
    std::vector<int> getVisibleChannelsOfRow(int rowIdx);
    // The boards that hold at least one visible channel, from the counts as
    // last refreshed.
    std::set<int> getVisibleBoardsIndexes() const;

    MessageDispatcher* getDevice() const { return device; }
    // Both refresh the two channel counts from the device first.
    int getVoltageChannelsNum();
    int getCurrentChannelsNum();
    // Refreshes the board count from the device.
    int getBoardsNum();
    std::string getDeviceId();
    // "version: v, subversion: s, firmware: f" with the three numbers as
    // unsigned 32-bit decimals.
    std::string getDeviceVersionText();
    // The active clamping modality in words; empty for none.
    std::string getClampingModalityText();

    std::vector<ChannelModel*> getChannels();
    RangedMeasurement_t getCurrentRange();
    RangedMeasurement_t getVoltageRange();
    Measurement_t getSamplingRate();
    std::vector<bool> getSelectedChannels();
    std::vector<uint16_t> getSelectedChannelsIndexes();
    std::vector<uint16_t> getBigPlotChannelsIndexes();
    std::vector<uint16_t> getLjcOnChannelsIndexes();
    std::vector<uint16_t> getOffsetRecalibrationOnChannelsIndexes();

    ErrorCodes_t selectAllChannels(bool selected);
    // Applies each entry in ascending channel order; results are ignored.
    void selectChannels(std::map<int, bool> selection);

private:
    void refreshChannelsNum();
    void buildDefaultMapping();

    std::vector<YAML::ChannelMapping> channelMapping;
    int voltageChannelsNum = 1;
    int currentChannelsNum = 1;
    int boardsNum = 1;
    MessageDispatcher* device = nullptr;
};

#endif
