#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDROPITEMRECORDS_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDROPITEMRECORDS_H

// The bridge between the editor's drop items and the protocol records: the
// record an item is stored as, and an item set up from a record. One switch
// on the list-item type decides the layout, the way creation and unbinding
// are decided.
//
// Values are the kept values in the units the panels show; every "ctrl"
// field is the current text of the parameter's control selector ("<No
// controls>", a control's name, or "- " and the name), so that a binding is
// found again by its text. The flag fields are the states of the check
// boxes.

#include "protocol/ProtocolRecords.h"

#include <optional>

class ProtocolDropAnalysisItem;
class ProtocolDropControlItem;
class ProtocolDropItem;

// The phase record of a stimulus or loop item; nothing for the kinds that
// have none (step only, time step only) and for items that are no phase.
std::optional<YAML::Phase> toPhaseRecord(const ProtocolDropItem& item);
// The control record of a control item (1128 to 1132); nothing otherwise.
std::optional<YAML::Control> toControlRecord(const ProtocolDropItem& item);
// The analysis record of an analysis item; nothing for voltage tracking,
// which has no record type.
std::optional<YAML::Analysis> toAnalysisRecord(const ProtocolDropItem& item);

// Sets a new stimulus or loop item from a record of its own layout: values,
// then bindings by text (an unknown text leaves the parameter unbound), then
// the check boxes, then the panel is accepted. A record of another layout
// changes nothing.
void fromPhaseRecord(ProtocolDropItem& item, const YAML::Phase& record);
// Name and value into the panel, then the panel is accepted.
void fromControlRecord(ProtocolDropControlItem& item, const YAML::Control& record);
// Time points from the record's cursor numbers (limited to the selector's
// entries), then the panel is accepted. An I/V graph takes the record's
// count, limited to an even number from 2 to 16.
void fromAnalysisRecord(ProtocolDropAnalysisItem& item, const YAML::Analysis& record);

// The list-item type of the item a phase record makes: stimulus records make
// their own quantity, loop records the list's (clampingModality 0 voltage
// clamp, any other current clamp).
int phaseRecordItemType(const YAML::Phase& record, int clampingModality);
// The protocol feature a phase record needs: 0 step, 1 ramp, 2 sine, -1 none.
int phaseRecordFeature(const YAML::Phase& record);
// The list-item type an analysis record makes in a list of that modality,
// or 0 when it makes none there (unknown type, wrong modality).
int analysisRecordItemType(int analysisTypeIdx, int clampingModality);

#endif
