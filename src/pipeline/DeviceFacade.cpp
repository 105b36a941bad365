#include "pipeline/DeviceFacade.h"

#include "devicelib/core/ChannelModel.h"
#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/MessageDispatcher.h"
#include "pipeline/SafeYaml.h"
#include "pipeline/YamlScalars.h"

#include <QString>

#include <yaml-cpp/yaml.h>

#include <charconv>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

// Thrown while a mapping file is decoded; its text tells the user what is
// wrong with the file.
struct MappingError {
    std::string text;
};

std::string itemText(std::size_t position)
{
    return "entry " + std::to_string(position + 1);
}

// Numbers are read from the YAML text without the process's locale, so that
// "2.5" reads the same under a decimal-comma locale.
template <typename T> bool parseNumber(const std::string& text, T& value)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') {
        ++first;
    }
    const std::from_chars_result result = std::from_chars(first, last, value);
    return result.ec == std::errc() && result.ptr == last && first != last;
}

const YAML::Node requireKey(const YAML::Node& item, const char* key, std::size_t position)
{
    const YAML::Node value = item[key];
    if (!value.IsDefined()) {
        throw MappingError{itemText(position) + " has no \"" + key + "\" key"};
    }
    return value;
}

int decodeIndex(const YAML::Node& item, std::size_t position)
{
    const YAML::Node value = requireKey(item, "index", position);
    int index = 0;
    if (!value.IsScalar() || !parseNumber(value.Scalar(), index)) {
        throw MappingError{itemText(position) + ": \"index\" is not an integer"};
    }
    return index;
}

std::string decodeName(const YAML::Node& item, std::size_t position)
{
    const YAML::Node value = requireKey(item, "name", position);
    if (value.IsNull()) {
        return "null";
    }
    if (!value.IsScalar()) {
        throw MappingError{itemText(position) + ": \"name\" is not a text"};
    }
    // The views show the name as text: bytes that are not UTF-8 would show
    // as other characters than the file holds.
    if (!yaml_scalars::isValidUtf8(value.Scalar())) {
        throw MappingError{itemText(position) + ": \"name\" is not UTF-8 text"};
    }
    return value.Scalar();
}

double decodeCoordinate(const YAML::Node& item, const char* key, std::size_t position)
{
    const YAML::Node value = requireKey(item, key, position);
    if (value.IsNull()) {
        return 0.0;
    }
    double number = 0.0;
    if (!value.IsScalar() || !parseNumber(value.Scalar(), number)) {
        throw MappingError{itemText(position) + ": \"" + key + "\" is not a number"};
    }
    return number;
}

bool decodeVisible(const YAML::Node& item, std::size_t position)
{
    const YAML::Node value = requireKey(item, "visible", position);
    bool visible = true;
    if (!value.IsScalar() || !YAML::convert<bool>::decode(value, visible)) {
        throw MappingError{itemText(position) + ": \"visible\" is not true or false"};
    }
    return visible;
}

// The document of text. Malformed text is a MappingError; a document nested
// too deeply, of too many nodes or whose aliases expand too far passes on as
// the reader's own exception, which the reader's guard words.
YAML::Node parseDocument(const std::string& text)
{
    try {
        return SafeYaml::parse(text, DeviceFacade::MaxMappingNodes);
    } catch (const YAML::DeepRecursion&) {
        throw;
    } catch (const SafeYaml::DocumentTooLarge&) {
        throw;
    } catch (const YAML::ParserException& e) {
        throw MappingError{"the file is not valid YAML (" + SafeYaml::located(e.mark, e.msg) + ")"};
    }
}

// Decodes the whole document; throws MappingError or a yaml-cpp exception.
std::vector<YAML::ChannelMapping> decodeMapping(const YAML::Node& root)
{
    if (!root.IsSequence()) {
        throw MappingError{"the file does not hold a list of channel entries"};
    }
    std::vector<YAML::ChannelMapping> mapping;
    mapping.reserve(root.size());
    for (std::size_t position = 0; position < root.size(); ++position) {
        const YAML::Node item = root[position];
        if (!item.IsMap() || item.size() != 5) {
            throw MappingError{itemText(position)
                + " must have exactly the keys \"index\", \"name\", \"x\", \"y\" and \"visible\""};
        }
        YAML::ChannelMapping entry;
        entry.index = decodeIndex(item, position);
        entry.name = decodeName(item, position);
        entry.x = decodeCoordinate(item, "x", position);
        entry.y = decodeCoordinate(item, "y", position);
        entry.visible = decodeVisible(item, position);
        mapping.push_back(std::move(entry));
    }
    return mapping;
}

// The views index the mapping by channel: one entry per current channel, in
// channel order.
void checkAgainstDevice(const std::vector<YAML::ChannelMapping>& mapping, int channelsNum)
{
    if (static_cast<int64_t>(mapping.size()) != channelsNum) {
        throw MappingError{"the file has " + std::to_string(mapping.size())
            + " entries but the device has " + std::to_string(channelsNum) + " channels"};
    }
    for (std::size_t position = 0; position < mapping.size(); ++position) {
        const int index = mapping[position].index;
        if (index < 0 || index >= channelsNum) {
            throw MappingError{itemText(position) + ": index " + std::to_string(index)
                + " is outside the device's channels (0 to " + std::to_string(channelsNum - 1)
                + ")"};
        }
        if (index != static_cast<int>(position)) {
            throw MappingError{itemText(position) + ": index " + std::to_string(index)
                + " should be " + std::to_string(position) + " (entries go in channel order)"};
        }
    }
}

std::vector<int> toIndexes(const std::vector<ChannelModel*>& channels)
{
    std::vector<int> indexes;
    indexes.reserve(channels.size());
    for (const ChannelModel* channel : channels) {
        indexes.push_back(channel->getIndex());
    }
    return indexes;
}

// Index of every channel whose flag is on, in channel order.
std::vector<uint16_t> indexesWhere(
    const std::vector<ChannelModel*>& channels, bool (ChannelModel::*flag)() const)
{
    std::vector<uint16_t> indexes;
    for (const ChannelModel* channel : channels) {
        if ((channel->*flag)()) {
            indexes.push_back(channel->getIndex());
        }
    }
    return indexes;
}

} // namespace

DeviceFacade::DeviceFacade(MessageDispatcher* device, std::string mappingFilePath)
    : device(device)
{
    refreshChannelsNum();
    std::error_code ec;
    if (!mappingFilePath.empty() && std::filesystem::exists(mappingFilePath, ec)
        && loadChannelMapping(mappingFilePath)) {
        return;
    }
    buildDefaultMapping();
}

void DeviceFacade::buildDefaultMapping()
{
    std::vector<ChannelModel*> channels;
    device->getChannelModels(channels);
    channelMapping.clear();
    channelMapping.reserve(channels.size());
    for (const ChannelModel* channel : channels) {
        YAML::ChannelMapping entry;
        entry.index = channel->getIndex();
        entry.name = std::to_string(entry.index + 1);
        channelMapping.push_back(std::move(entry));
    }
}

bool DeviceFacade::loadChannelMapping(std::string filePath, std::string* errorMessage)
{
    // Through the application's bounded reader: a regular file only, opened
    // without waiting, no larger than any device's mapping needs.
    QString path;
    QString readProblem;
    std::string text;
    std::string error;
    if (!SafeYaml::pathFromUtf8(filePath, path, readProblem)
        || !SafeYaml::readFile(path, MaxMappingFileBytes, text, readProblem)) {
        error = readProblem.toStdString();
    } else {
        std::vector<YAML::ChannelMapping> mapping;
        const bool decoded = SafeYaml::guarded(
            [&] {
                try {
                    mapping = decodeMapping(parseDocument(text));
                    refreshChannelsNum();
                    checkAgainstDevice(mapping, currentChannelsNum);
                    return true;
                } catch (const MappingError& e) {
                    error = e.text;
                    return false;
                }
            },
            error);
        if (decoded) {
            channelMapping = std::move(mapping);
            return true;
        }
    }
    if (errorMessage != nullptr) {
        *errorMessage = "Channel mapping \"" + filePath + "\" not loaded: " + error + ".";
    }
    return false;
}

std::vector<YAML::ChannelMapping> DeviceFacade::getChannelMapping() const
{
    return channelMapping;
}

std::vector<std::string> DeviceFacade::getChannelsNames() const
{
    std::vector<std::string> names;
    names.reserve(channelMapping.size());
    for (const YAML::ChannelMapping& entry : channelMapping) {
        names.push_back(entry.name);
    }
    return names;
}

std::vector<int> DeviceFacade::getVisibleChannelsIndexes() const
{
    std::vector<int> indexes;
    for (const YAML::ChannelMapping& entry : channelMapping) {
        if (entry.visible) {
            indexes.push_back(entry.index);
        }
    }
    return indexes;
}

std::vector<int> DeviceFacade::filterVisibleChannels(std::vector<int> channelIndexes) const
{
    std::vector<int> visible;
    for (int index : channelIndexes) {
        if (index >= 0 && static_cast<std::size_t>(index) < channelMapping.size()
            && channelMapping[index].visible) {
            visible.push_back(index);
        }
    }
    return visible;
}

std::vector<int> DeviceFacade::getVisibleChannelsOfBoard(int boardIdx)
{
    std::vector<ChannelModel*> channels;
    if (boardIdx >= 0 && boardIdx <= UINT16_MAX) {
        device->getBoardChannels(static_cast<uint16_t>(boardIdx), channels);
    }
    return filterVisibleChannels(toIndexes(channels));
}

std::vector<int> DeviceFacade::getVisibleChannelsOfRow(int rowIdx)
{
    std::vector<ChannelModel*> channels;
    if (rowIdx >= 0 && rowIdx <= UINT16_MAX) {
        device->getRowChannels(static_cast<uint16_t>(rowIdx), channels);
    }
    return filterVisibleChannels(toIndexes(channels));
}

std::set<int> DeviceFacade::getVisibleBoardsIndexes() const
{
    std::set<int> boards;
    const int channelsPerBoard = boardsNum > 0 ? currentChannelsNum / boardsNum : 0;
    if (channelsPerBoard <= 0) {
        return boards;
    }
    for (const YAML::ChannelMapping& entry : channelMapping) {
        if (entry.visible) {
            boards.insert(entry.index / channelsPerBoard);
        }
    }
    return boards;
}

void DeviceFacade::refreshChannelsNum()
{
    uint32_t voltageChannels = 0;
    uint32_t currentChannels = 0;
    device->getChannelsNumber(voltageChannels, currentChannels);
    voltageChannelsNum = static_cast<int>(voltageChannels);
    currentChannelsNum = static_cast<int>(currentChannels);
}

int DeviceFacade::getVoltageChannelsNum()
{
    refreshChannelsNum();
    return voltageChannelsNum;
}

int DeviceFacade::getCurrentChannelsNum()
{
    refreshChannelsNum();
    return currentChannelsNum;
}

int DeviceFacade::getBoardsNum()
{
    uint32_t boards = static_cast<uint32_t>(boardsNum);
    device->getBoardsNumber(boards);
    boardsNum = static_cast<int>(boards);
    return boardsNum;
}

std::string DeviceFacade::getDeviceId()
{
    std::string id;
    device->getDeviceId(id);
    return id;
}

std::string DeviceFacade::getDeviceVersionText()
{
    // A device without identification data reports all bits set.
    int32_t version = -1;
    int32_t subversion = -1;
    int32_t firmware = -1;
    MessageDispatcher::getDeviceInfo(getDeviceId(), version, subversion, firmware);
    return "version: " + std::to_string(static_cast<uint32_t>(version))
        + ", subversion: " + std::to_string(static_cast<uint32_t>(subversion))
        + ", firmware: " + std::to_string(static_cast<uint32_t>(firmware));
}

std::string DeviceFacade::getClampingModalityText()
{
    ClampingModality_t modality = ClampingModalitiesNum;
    device->getClampingModality(modality);
    switch (modality) {
    case VoltageClamp:
        return "Voltage calmp";
    case ZeroCurrentClamp:
        return "Zero current calmp";
    case CurrentClamp:
        return "Current calmp";
    case DynamicClamp:
        return "Dynamic calmp";
    default:
        return std::string();
    }
}

std::vector<ChannelModel*> DeviceFacade::getChannels()
{
    std::vector<ChannelModel*> channels;
    device->getChannelModels(channels);
    return channels;
}

RangedMeasurement_t DeviceFacade::getCurrentRange()
{
    RangedMeasurement_t range;
    device->getCurrentRange(range);
    return range;
}

RangedMeasurement_t DeviceFacade::getVoltageRange()
{
    RangedMeasurement_t range;
    device->getVoltageRange(range);
    return range;
}

Measurement_t DeviceFacade::getSamplingRate()
{
    Measurement_t rate;
    device->getSamplingRate(rate);
    return rate;
}

std::vector<bool> DeviceFacade::getSelectedChannels()
{
    std::vector<bool> selected;
    device->getSelectedChannels(selected);
    return selected;
}

std::vector<uint16_t> DeviceFacade::getSelectedChannelsIndexes()
{
    std::vector<uint16_t> indexes;
    device->getSelectedChannelsIndexes(indexes);
    return indexes;
}

std::vector<uint16_t> DeviceFacade::getBigPlotChannelsIndexes()
{
    return indexesWhere(getChannels(), &ChannelModel::isInBigPlot);
}

std::vector<uint16_t> DeviceFacade::getLjcOnChannelsIndexes()
{
    return indexesWhere(getChannels(), &ChannelModel::isCompensatingLiquidJunction);
}

std::vector<uint16_t> DeviceFacade::getOffsetRecalibrationOnChannelsIndexes()
{
    return indexesWhere(getChannels(), &ChannelModel::isRecalibratingOffset);
}

ErrorCodes_t DeviceFacade::selectAllChannels(bool selected)
{
    return device->setAllChannelsSelected(selected);
}

void DeviceFacade::selectChannels(std::map<int, bool> selection)
{
    for (const auto& [channel, selected] : selection) {
        if (channel >= 0 && channel <= UINT16_MAX) {
            device->setChannelSelected(static_cast<uint16_t>(channel), selected);
        }
    }
}
