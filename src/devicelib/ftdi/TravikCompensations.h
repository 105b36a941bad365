#ifndef TAVU_DEVICELIB_FTDI_TRAVIKCOMPENSATIONS_H
#define TAVU_DEVICELIB_FTDI_TRAVIKCOMPENSATIONS_H

#include "devicelib/core/CompensationControl.h"
#include "devicelib/core/CompensationTypes.h"
#include "devicelib/core/CompensationUserParams.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/ftdi/TravikCommandSender.h"
#include "devicelib/ftdi/TravikSwitches.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ChannelModel;

// Per-entry tables (compensation types 0, 6, 1, 2, 3, 4, 5, 7 in this order,
// see TravikCompensations::entry) that a model states about its
// compensations.
struct TravikCompensationTables_t {
    static constexpr std::size_t EntriesNum = 8;

    // Per entry k, whether the model offers it.
    std::array<bool, EntriesNum> compensationsImplemented{};
    // Per entry k, the option names (none: the entry has no option field).
    std::array<std::vector<std::string>, EntriesNum> compensationOptionNames;
    // Per entry k, where the option field lives in the channel's switch
    // words: the word (relative to the channel's group), its mask and the
    // shift of an option index into it.
    std::array<uint16_t, EntriesNum> compensationOptionWords{};
    std::array<uint16_t, EntriesNum> compensationOptionMasks{};
    std::array<uint16_t, EntriesNum> compensationOptionShifts{};
    // Register pairs in one compensation-register message.
    uint16_t compensationRegistersNum = 0;
};

// What the compensation operations reach of the device, with the device's
// commandMutex held.
class TravikCompensationLink {
public:
    // The channels (the current channels).
    virtual uint16_t compensationChannelsNum() const = 0;
    // The channel that the model's hooks and the switch words work on (the
    // device's selected channel): the operations move it from channel to
    // channel and put it back when they end.
    virtual uint16_t& compensationChannel() = 0;
    // The model's hooks for that channel: the check of its values (which
    // also updates their compensable limits), its (register, code) pairs
    // (false when nothing changed since the last send) and the codes just
    // sent.
    virtual bool compensationsWithinRanges() = 0;
    virtual bool fillCompensationRegisters(std::vector<uint16_t>& payload) = 0;
    virtual ErrorCodes_t storeCompensationRegisters(std::vector<uint16_t>& payload) = 0;
    // The model's hook that writes the channel's compensation-dependent
    // bits into words, an image of the switch words (the device's
    // updateCompensationSwitches; a model may lay them out its own way).
    virtual void updateCompensationSwitches(std::vector<uint16_t>& words) = 0;
    // The device's operations on the channel's option fields (a model may
    // change them): option optionIdx of the type-4 field, and the fields as
    // they are.
    virtual ErrorCodes_t setSelectedChannelOptionHeld(uint16_t optionIdx) = 0;
    virtual ErrorCodes_t sendSelectedChannelSwitchesHeld() = 0;
    // Channel c's model, or null when it has none.
    virtual ChannelModel* channelModel(uint16_t c) const = 0;

protected:
    ~TravikCompensationLink() = default;
};

// The dispatcher's records of the compensations, which the operations keep:
// per type and channel what was asked (requested), the two groups' flags,
// per user parameter and channel the control, and per channel the user
// values the amplifier took.
struct TravikCompensationRecords_t {
    std::array<std::vector<bool>, CompensationTypesNum>& requested;
    bool& vcGroupOn;
    bool& ccGroupOn;
    std::array<std::vector<CompensationControl_t>, CompensationUserParamsNum>& controls;
    std::vector<std::vector<double>>& values;
};

// The compensations of an FTDI amplifier: per channel and type an on/off
// switch in the switch words (opcode 0x0801), per type an option field, and
// the values as model-computed register codes (opcode 0x0802). The switch
// words are the switch-word part's image (TravikSwitches), which it is
// given: it sends them through it, under the commit rule.
//
// It keeps the books: the model's per-entry tables, per type and channel
// the effective enable that drives the switch bits (the request while the
// group is on, off while it is off, so that switching a group off and on
// again brings back exactly the requested compensations), and per entry and
// channel the option field (already shifted into place) that the switch
// words carry; and it keeps the dispatcher's records up to date. Types 0-5
// form the voltage-clamp group, 6 and 7 the current-clamp group.
//
// Lists: ErrorValueOutOfRange, with nothing changed, for lists of different
// lengths or an index at or beyond the channels. A list is run to its end
// and the first failure is answered. Every operation leaves the device's
// selected channel as it found it.
//
// Called under the device's commandMutex; owns no lock.
class TravikCompensations {
public:
    static constexpr std::size_t EntriesNum = TravikCompensationTables_t::EntriesNum;

    TravikCompensations(TravikCommandSender& sender, TravikCompensationLink& link,
        TravikSwitches& switches, const TravikCompensationRecords_t& records)
        : sender_(sender)
        , link_(link)
        , switches_(switches)
        , records_(records)
    { }
    TravikCompensations(const TravikCompensations&) = delete;
    TravikCompensations& operator=(const TravikCompensations&) = delete;

    // The entry of a compensation type: 0, 2, 3, 4, 5, 6, 1, 7 for types 0
    // to 7; EntriesNum for a type beyond them.
    static std::size_t entry(uint32_t type);

    // The model's tables, which the model fills.
    TravikCompensationTables_t& tables() { return tables_; }
    const TravikCompensationTables_t& tables() const { return tables_; }

    // Every type's enables and requests and every entry's option fields
    // sized to the channels, all off and option 0, both groups off, every
    // user parameter's controls sized to the channels (new ones are default
    // records) and a row of user values per channel.
    void initialize();

    // Success when the model offers entry k, else ErrorFeatureNotImplemented.
    ErrorCodes_t offered(std::size_t k) const;
    // Types 0, 1, 3, 4 (voltage-clamp group) and 6 (current-clamp group)
    // that the model offers; otherwise ErrorFeatureNotImplemented. A type
    // whose group is off answers ErrorCompensationNotAvailable.
    ErrorCodes_t typeUsable(uint32_t type, bool vcGroupOn, bool ccGroupOn) const;
    // The option names of a type: ErrorFeatureNotImplemented for a type
    // beyond 7 or without options.
    ErrorCodes_t optionNames(uint32_t type, std::vector<std::string>& names) const;
    // Whether entry k has option optionIdx.
    bool hasOption(std::size_t k, uint16_t optionIdx) const;
    // Option optionIdx of entry k shifted into its field.
    uint16_t optionField(std::size_t k, uint16_t optionIdx) const;

    // Per type, the per-channel effective enable.
    std::vector<bool>& compensationsEnabled(uint32_t type) { return enabled_[type]; }
    const std::array<std::vector<bool>, CompensationTypesNum>& allEnabled() const
    {
        return enabled_;
    }
    // Per entry, the per-channel option field.
    std::vector<uint16_t>& optionFields(std::size_t k) { return optionFields_[k]; }
    const std::array<std::vector<uint16_t>, EntriesNum>& selectedCompensationOptions() const
    {
        return optionFields_;
    }

    // Lays channel c's option fields over words, the channel's group of
    // words starting at word base (fields outside words are skipped).
    void writeOptionFields(std::vector<uint16_t>& words, uint16_t c, uint32_t base) const;
    // Writes the compensation-dependent bits of the selected channel into
    // words (an image of txDataWordsNum words); with the voltage-clamp
    // compensations activated the current-clamp group goes first, so the
    // voltage-clamp group wins a shared bit, and the other way round
    // otherwise. Sends nothing.
    void writeCompensationSwitches(std::vector<uint16_t>& words) const;

    // ---- operations -------------------------------------------------------------

    // Types as typeUsable says. A channel's model flag follows only a switch
    // the amplifier accepted; a refused switch leaves both flag sets of the
    // channel as they were.
    ErrorCodes_t enable(const std::vector<uint16_t>& channelIndexes, uint32_t type,
        const std::vector<bool>& onValues);
    // One switch-word message per channel with the group flag (vc: the
    // voltage-clamp group) and the channel's effective flags; a refused
    // message puts the channel's flags back and its code is answered (the
    // last one refused).
    ErrorCodes_t enableGroup(bool vc, bool enable);
    // The values are taken in the control's own prefix and unit. An empty
    // list answers Success; a user parameter beyond 10 ErrorValueOutOfRange.
    // The user values (compensationValues, the dispatcher's compValueMatrix)
    // keep only a value the amplifier accepted.
    ErrorCodes_t setValues(const std::vector<uint16_t>& channelIndexes, uint32_t parameter,
        const std::vector<double>& values);
    // Types as for enable; an option index beyond the type's names is
    // skipped. Type 4 goes through the device's setSelectedChannelOption,
    // the others through their option field and sendSelectedChannelSwitches;
    // a refused send puts the channel's option back.
    ErrorCodes_t setOptions(const std::vector<uint16_t>& channelIndexes, uint32_t type,
        const std::vector<uint16_t>& optionIdxs);
    // The selected channel's control; ErrorFeatureNotImplemented for a user
    // parameter beyond 10 or a control that is not implemented.
    ErrorCodes_t control(uint32_t parameter, CompensationControl_t& control) const;
    // Sets control's value (re-expressed in its prefix) and sends the
    // selected channel's registers when they changed: ErrorFeatureNotImplemented
    // for a control that is not implemented; ErrorValueOutOfRange, with
    // nothing changed, for a value that is not a finite number, and, with
    // the value put back, when the model's range check refuses it (the
    // models check every value whichever group is on); a refused send puts
    // it back too and its code is answered.
    ErrorCodes_t setValue(CompensationControl_t& control, Measurement_t value);
    // Sends the selected channel's registers when the model finds them
    // changed: Success when nothing had to be sent, otherwise the send's
    // result (the codes are remembered only when it succeeded).
    ErrorCodes_t updateRegisters();
    // Sends the image with the selected channel's compensation bits after
    // flags[selected channel] (a channel's requested flag) or groupFlag (a
    // group's flag) was set to on; the flag goes back when the send fails,
    // otherwise the image is kept and the registers follow.
    ErrorCodes_t sendChannelFlag(std::vector<bool>& flags, bool on);
    ErrorCodes_t sendGroupFlag(bool& groupFlag, bool on);
    // Chooses option optionIdx of the selected channel's option field
    // (compensation entry 5, type 4) and sends the image with it:
    // ErrorCommandNotImplemented when the field has no options,
    // ErrorValueOutOfRange for an index beyond them. A failed send restores
    // the previous option.
    ErrorCodes_t selectChannelOption(uint16_t optionIdx);
    // Lays the selected channel's option fields over a copy of the image,
    // sends it and keeps it once the device accepted it, so a later image
    // sent by any switch operation still carries every channel's options.
    ErrorCodes_t sendOptionFields();

private:
    // The image with the selected channel's bits, then its registers.
    ErrorCodes_t sendSwitches();
    // Channel c's model shows that compensation type is on or off.
    void showSwitched(uint16_t c, uint32_t type, bool on);

    TravikCommandSender& sender_;
    TravikCompensationLink& link_;
    TravikSwitches& switches_;
    TravikCompensationRecords_t records_;
    TravikCompensationTables_t tables_;
    std::array<std::vector<bool>, CompensationTypesNum> enabled_;
    std::array<std::vector<uint16_t>, EntriesNum> optionFields_;
};

#endif
