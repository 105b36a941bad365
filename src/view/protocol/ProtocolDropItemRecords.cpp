/*
 * Translates between the editor's drop items and the protocol records, in both directions. For
 * phases, recordParams lists an item's parameters in the record's field order, and a writer or a
 * reader walks that list while the record's visit function hands it one field after another, so
 * the pairing rests on position and not on keys. Only the flag fields are matched by key. Loading
 * collects bindings and flags during the walk and puts them in afterwards, ending with an accept
 * of the panel. Two tables, indexed by record alternative and by analysis type, tell which
 * list-item type a record makes.
 */
#include "view/protocol/ProtocolDropItemRecords.h"

#include "protocol/ProtocolPaletteCodes.h"
#include "view/protocol/ProtocolDropAnalysisItem.h"
#include "view/protocol/ProtocolDropAnalysisItemParam.h"
#include "view/protocol/ProtocolDropControlItem.h"
#include "view/protocol/ProtocolDropItemDoubleParam.h"
#include "view/protocol/ProtocolDropItemIntParam.h"
#include "view/protocol/ProtocolDropStimulusItem.h"
#include "view/protocol/ProtocolDropXRepSeqScaledItem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A list-item type is a palette code plus this offset; the switches below subtract it to get back
// to the palette codes.
constexpr int TypeOffset = DropItemTypeOffset;

// The parameters a record layout reads, in the record's field order.
std::vector<ProtocolDropItemParam*> recordParams(const ProtocolDropItem& item)
{
    // The order within each list is binding: RecordWriter and RecordReader take the parameters one
    // by one as the fields come, so a swapped pair would store each value under the other's field.
    // Both directions use this list, so such a swap would not show when a file is written and read
    // back by the same program.
    const int type = item.type();
    if (const auto* stimulus = dynamic_cast<const ProtocolDropStimulusItem*>(&item)) {
        switch (type - TypeOffset) {
        case PaletteCodeVStepTStep:
        case PaletteCodeIStepTStep:
            return {stimulus->x0(), stimulus->xStep(), stimulus->t0(), stimulus->tStep()};
        case PaletteCodeVConst:
        case PaletteCodeIConst:
        case PaletteCodeVRest:
        case PaletteCodeIRest:
            return {stimulus->x0(), stimulus->t0()};
        case PaletteCodeVHold:
        case PaletteCodeIHold:
            // A hold has a duration parameter only in its record, so its amplitude is not stored.
            return {stimulus->t0()};
        case PaletteCodeVRamp:
        case PaletteCodeIRamp:
        case PaletteCodeVSin:
        case PaletteCodeISin:
            return {stimulus->x0(), stimulus->xStep(), stimulus->t0()};
        default:
            return {};
        }
    }
    if (const auto* loop = dynamic_cast<const ProtocolDropXRepSeqScaledItem*>(&item)) {
        switch (type - TypeOffset) {
        case PaletteCodeVRepSeqScaled:
        case PaletteCodeIRepSeqScaled:
            return {loop->getLeakHoldingParam(), loop->getScaleFactorParam(),
                loop->getRepetitionsParam(), loop->getItemsNumParam(), loop->getRestStimulusParam(),
                loop->getRestTimeParam()};
        case PaletteCodeVRepSeq:
        case PaletteCodeIRepSeq:
        case PaletteCodeVRepSeqWithSteps:
        case PaletteCodeIRepSeqWithSteps:
            return {loop->getRepetitionsParam(), loop->getItemsNumParam(),
                loop->getRestStimulusParam(), loop->getRestTimeParam()};
        case PaletteCodeVInfRepSeq:
        case PaletteCodeIInfRepSeq:
            return {
                loop->getItemsNumParam(), loop->getRestStimulusParam(), loop->getRestTimeParam()};
        default:
            return {};
        }
    }
    // Items that are neither stimulus nor loop have no parameters here; a writer or reader made
    // for them leaves the number fields and parameters alone.
    return {};
}

// The check box behind a flag field, or null.
QCheckBox* flagBox(const ProtocolDropItem& item, const char* key)
{
    // This flag is looked up before the cast because every drop item offers that check box, while
    // the other three exist on loops only.
    if (std::strcmp(key, "visible") == 0) {
        return item.getReceiveDataCheckBox();
    }
    const auto* loop = dynamic_cast<const ProtocolDropXRepSeqScaledItem*>(&item);
    if (loop == nullptr) {
        return nullptr;
    }
    if (std::strcmp(key, "preceding") == 0) {
        return loop->getPrecedingCheckBox();
    }
    if (std::strcmp(key, "reversed") == 0) {
        return loop->getReversedCheckBox();
    }
    if (std::strcmp(key, "alternating") == 0) {
        return loop->getAlternatingCheckBox();
    }
    return nullptr;
}

std::string selectorText(const ProtocolDropItemParam* param)
{
    // A missing parameter or a selector already deleted with its dialog gives an empty text, which
    // differs from the "<No controls>" of an unbound parameter.
    const QComboBox* box = param != nullptr ? param->getCtrlComboBox() : nullptr;
    return box != nullptr ? box->currentText().toStdString() : std::string();
}

// Fills a record from the item: each value field from the next parameter,
// each "ctrl" field from the selector of the parameter just read.
class RecordWriter {
public:
    RecordWriter(const ProtocolDropItem& item)
        : item_(item)
        , params_(recordParams(item))
    { }

    void operator()(const char* /*key*/, double& field)
    {
        // Without a parameter for this position the field keeps the value the record was
        // constructed with.
        if (ProtocolDropItemParam* param = nextParam()) {
            field = param->numericValue();
        }
    }
    void operator()(const char* /*key*/, int& field)
    {
        // nextParam() moves on even when the parameter is not an int one, so a mismatch costs this
        // field only and does not shift the ones after it.
        if (auto* param = dynamic_cast<ProtocolDropItemIntParam*>(nextParam())) {
            field = param->getValue();
        }
    }
    // Reads last_ without moving on, so a "ctrl" field has to be visited right after its value
    // field; visited before any value it would get an empty text.
    void operator()(const char* /*key*/, std::string& field) { field = selectorText(last_); }
    void operator()(const char* key, bool& field)
    {
        // An item without the box stores false.
        const QCheckBox* box = flagBox(item_, key);
        field = box != nullptr && box->isChecked();
    }

private:
    ProtocolDropItemParam* nextParam()
    {
        // Past the end of the list last_ becomes null too, so that a following "ctrl" field does
        // not repeat the text of the last real parameter. With one parameter in the list, the
        // first call returns it and sets next_ to 1; the second returns null.
        last_ = next_ < params_.size() ? params_[next_++] : nullptr;
        return last_;
    }

    const ProtocolDropItem& item_;
    std::vector<ProtocolDropItemParam*> params_;
    std::size_t next_ = 0;
    ProtocolDropItemParam* last_ = nullptr;
};

template <typename Record> YAML::Phase writeRecord(const ProtocolDropItem& item)
{
    Record record;
    RecordWriter writer(item);
    // The visit order of the record type drives the writer; the record knows nothing of the item.
    Record::visit(writer, record);
    return YAML::Phase(std::move(record));
}

// Reads a record into the item in the order loading needs: values first,
// then bindings by text, then the flags.
class RecordReader {
public:
    RecordReader(ProtocolDropItem& item)
        : item_(item)
        , params_(recordParams(item))
    { }

    void operator()(const char* /*key*/, const double& field)
    {
        // The value is set at once, while the binding text and the flags wait for apply(). A
        // parameter of another class is passed over, but its position is used up as in the writer.
        if (auto* param = dynamic_cast<ProtocolDropItemDoubleParam*>(nextParam())) {
            param->setValue(field);
        }
    }
    void operator()(const char* /*key*/, const int& field)
    {
        if (auto* param = dynamic_cast<ProtocolDropItemIntParam*>(nextParam())) {
            param->setValue(field);
        }
    }
    void operator()(const char* /*key*/, const std::string& field)
    {
        // The text is only noted down, together with its parameter, because the selector cannot be
        // searched until apply() has refilled it with the protocol's current controls.
        if (last_ != nullptr) {
            bindings_.push_back({last_, QString::fromStdString(field)});
        }
    }
    void operator()(const char* key, const bool& field)
    {
        // A flag whose box the item lacks is dropped, so the boxes kept in flags_ are not null
        // when they are noted.
        if (QCheckBox* box = flagBox(item_, key)) {
            flags_.push_back({box, field});
        }
    }

    void apply()
    {
        // The selectors must hold the current controls before any text is looked up, so controls
        // have to be in the protocol before the phases that refer to them are loaded.
        for (ProtocolDropItemParam* param : params_) {
            if (param != nullptr) {
                param->updateCtrlList();
            }
        }
        for (const Binding& binding : bindings_) {
            QComboBox* box = binding.param->getCtrlComboBox();
            if (box == nullptr) {
                continue;
            }
            // The first entry of that text wins: two controls of one name
            // bind as they did when the file was written.
            const int idx = box->findText(binding.text, Qt::MatchExactly);
            // A text that is not found leaves the selector where the refill put it. The slot is
            // called by hand in either case, because QComboBox sends its activated signal for a
            // user's choice and not for setCurrentIndex.
            if (idx >= 0) {
                box->setCurrentIndex(idx);
            }
            binding.param->onCtrlWidgetActivated(box->currentIndex());
        }
        for (const Flag& flag : flags_) {
            flag.box->setChecked(flag.checked);
        }
        // Accepting comes last, so that it sees the selectors and check boxes as set above.
        item_.onAcceptPropertyDialog();
    }

private:
    struct Binding {
        ProtocolDropItemParam* param;
        QString text;
    };
    struct Flag {
        QCheckBox* box;
        bool checked;
    };

    ProtocolDropItemParam* nextParam()
    {
        // Has to step exactly as RecordWriter's nextParam() does, or a stored value would come
        // back in a different parameter.
        last_ = next_ < params_.size() ? params_[next_++] : nullptr;
        return last_;
    }

    ProtocolDropItem& item_;
    std::vector<ProtocolDropItemParam*> params_;
    std::size_t next_ = 0;
    ProtocolDropItemParam* last_ = nullptr;
    std::vector<Binding> bindings_;
    std::vector<Flag> flags_;
};

// The phase alternatives a list-item type is stored as (voltage and current
// loop types share one).
bool layoutMatches(int type, std::size_t alternative)
{
    // The numbers are positions in the YAML::Phase variant and must stay in step with it and with
    // the rows of PhaseKinds. Stimuli have one alternative for each quantity, such as 1 for a
    // voltage constant and 7 for a current one, while a voltage and a current loop of the same
    // kind both match one alternative, 12 to 15.
    switch (type - TypeOffset) {
    case PaletteCodeVHold:
        return alternative == 0;
    case PaletteCodeVConst:
        return alternative == 1;
    case PaletteCodeVStepTStep:
        return alternative == 2;
    case PaletteCodeVRest:
        return alternative == 3;
    case PaletteCodeVRamp:
        return alternative == 4;
    case PaletteCodeVSin:
        return alternative == 5;
    case PaletteCodeIHold:
        return alternative == 6;
    case PaletteCodeIConst:
        return alternative == 7;
    case PaletteCodeIStepTStep:
        return alternative == 8;
    case PaletteCodeIRest:
        return alternative == 9;
    case PaletteCodeIRamp:
        return alternative == 10;
    case PaletteCodeISin:
        return alternative == 11;
    case PaletteCodeVRepSeq:
    case PaletteCodeIRepSeq:
        return alternative == 12;
    case PaletteCodeVRepSeqWithSteps:
    case PaletteCodeIRepSeqWithSteps:
        return alternative == 13;
    case PaletteCodeVInfRepSeq:
    case PaletteCodeIInfRepSeq:
        return alternative == 14;
    case PaletteCodeVRepSeqScaled:
    case PaletteCodeIRepSeqScaled:
        return alternative == 15;
    default:
        return false;
    }
}

// clang-format off
// Phase alternative -> voltage list-item type, current list-item type,
// needed feature (0 step, 1 ramp, 2 sine, -1 none).
struct PhaseKind {
    int voltageType;
    int currentType;
    // Tells the caller which protocol feature is required; the loops carry -1, as they need none
    // themselves.
    int feature;
};
// Indexed directly by the variant's index, so the row order is the order of the alternatives and a
// new alternative needs its row at the same place. The first twelve rows repeat one type in both
// columns, because a stimulus record already fixes its quantity; only the four loop rows differ.
const PhaseKind PhaseKinds[] = {
    {PaletteCodeVHold + TypeOffset,          PaletteCodeVHold + TypeOffset,          0},
    {PaletteCodeVConst + TypeOffset,         PaletteCodeVConst + TypeOffset,         0},
    {PaletteCodeVStepTStep + TypeOffset,     PaletteCodeVStepTStep + TypeOffset,     0},
    {PaletteCodeVRest + TypeOffset,          PaletteCodeVRest + TypeOffset,          0},
    {PaletteCodeVRamp + TypeOffset,          PaletteCodeVRamp + TypeOffset,          1},
    {PaletteCodeVSin + TypeOffset,           PaletteCodeVSin + TypeOffset,           2},
    {PaletteCodeIHold + TypeOffset,          PaletteCodeIHold + TypeOffset,          0},
    {PaletteCodeIConst + TypeOffset,         PaletteCodeIConst + TypeOffset,         0},
    {PaletteCodeIStepTStep + TypeOffset,     PaletteCodeIStepTStep + TypeOffset,     0},
    {PaletteCodeIRest + TypeOffset,          PaletteCodeIRest + TypeOffset,          0},
    {PaletteCodeIRamp + TypeOffset,          PaletteCodeIRamp + TypeOffset,          1},
    {PaletteCodeISin + TypeOffset,           PaletteCodeISin + TypeOffset,           2},
    {PaletteCodeVRepSeq + TypeOffset,        PaletteCodeIRepSeq + TypeOffset,        -1},
    {PaletteCodeVRepSeqWithSteps + TypeOffset, PaletteCodeIRepSeqWithSteps + TypeOffset, -1},
    {PaletteCodeVInfRepSeq + TypeOffset,     PaletteCodeIInfRepSeq + TypeOffset,     -1},
    {PaletteCodeVRepSeqScaled + TypeOffset,  PaletteCodeIRepSeqScaled + TypeOffset,  -1},
};

// Analysis record type -> list-item type and the modality it needs
// (0 voltage clamp only, 1 current clamp only, -1 either).
struct AnalysisKind {
    int itemType;
    int modality;
};
// The row number is the type number kept in the analysis record. Inserting or moving a row would
// make stored records load as another analysis, so new kinds belong at the end.
const AnalysisKind AnalysisKinds[] = {
    {PaletteCodeNoiseReport + TypeOffset,          -1}, // "noisereport"
    {PaletteCodeHistogram + TypeOffset,             0}, // "histogram"
    {PaletteCodeSpectrum + TypeOffset,             -1}, // "spectrum"
    {PaletteCodeMembraneTest + TypeOffset,          0}, // "membranetest"
    {PaletteCodeIvGraph + TypeOffset,              -1}, // "ivgraph"
    // A resistance estimation runs on a voltage step: it loads in lists of
    // either modality, so that a voltage-clamp protocol keeps it.
    {PaletteCodeResistanceEstimation + TypeOffset, -1}, // "resistanceestimation"
    {PaletteCodeApThreshold + TypeOffset,           1}, // "apthreshold"
    {PaletteCodeApStatistics + TypeOffset,          1}, // "apstatistics"
};
// clang-format on

} // namespace

// The record type chosen for an item type has to be the alternative that layoutMatches accepts for
// it; otherwise an item could be saved but its record would be ignored on loading.
std::optional<YAML::Phase> toPhaseRecord(const ProtocolDropItem& item)
{
    switch (item.type() - TypeOffset) {
    case PaletteCodeVStepTStep:
        return writeRecord<YAML::VStepTStep>(item);
    case PaletteCodeIStepTStep:
        return writeRecord<YAML::IStepTStep>(item);
    case PaletteCodeVConst:
        return writeRecord<YAML::VConst>(item);
    case PaletteCodeIConst:
        return writeRecord<YAML::IConst>(item);
    case PaletteCodeVHold:
        return writeRecord<YAML::VHold>(item);
    case PaletteCodeIHold:
        return writeRecord<YAML::IHold>(item);
    case PaletteCodeVRest:
        return writeRecord<YAML::VRest>(item);
    case PaletteCodeIRest:
        return writeRecord<YAML::IRest>(item);
    case PaletteCodeVRamp:
        return writeRecord<YAML::VRamp>(item);
    case PaletteCodeIRamp:
        return writeRecord<YAML::IRamp>(item);
    case PaletteCodeVSin:
        return writeRecord<YAML::VSin>(item);
    case PaletteCodeISin:
        return writeRecord<YAML::ISin>(item);
    // Voltage and current loops write the same record, so the quantity is not in it;
    // phaseRecordItemType gets it back from the modality of the list being loaded.
    case PaletteCodeVRepSeqScaled:
    case PaletteCodeIRepSeqScaled:
        return writeRecord<YAML::RepSeqScaled>(item);
    case PaletteCodeVRepSeq:
    case PaletteCodeIRepSeq:
        return writeRecord<YAML::RepSeq>(item);
    case PaletteCodeVRepSeqWithSteps:
    case PaletteCodeIRepSeqWithSteps:
        return writeRecord<YAML::RepSeqWithSteps>(item);
    case PaletteCodeVInfRepSeq:
    case PaletteCodeIInfRepSeq:
        return writeRecord<YAML::InfRepSeq>(item);
    default:
        return std::nullopt;
    }
}

std::optional<YAML::Control> toControlRecord(const ProtocolDropItem& item)
{
    const auto* ctrl = dynamic_cast<const ProtocolDropControlItem*>(&item);
    if (ctrl == nullptr) {
        return std::nullopt;
    }
    const std::string name = ctrl->getCtrlName().toStdString();
    // The four kinds with a double value differ only in record type, so the caller passes an empty
    // record and gets it back filled and wrapped. The value is the one the spin box shows at this
    // moment, or 0 without a spin box.
    auto doubleRecord = [&](auto record) {
        record.name = name;
        record.value = ctrl->getValueSpinBox() != nullptr ? ctrl->getValueSpinBox()->value() : 0.0;
        return YAML::Control(record);
    };
    switch (item.type() - TypeOffset) {
    case PaletteCodeVoltageControl:
        return doubleRecord(YAML::VoltageCtrl());
    case PaletteCodeCurrentControl:
        return doubleRecord(YAML::CurrentCtrl());
    case PaletteCodeTimeControl:
        return doubleRecord(YAML::TimeCtrl());
    case PaletteCodeFrequencyControl:
        return doubleRecord(YAML::FrequencyCtrl());
    // Kept apart from the others because its value is an integer and comes from the other spin
    // box.
    case PaletteCodeNaturalNumControl: {
        YAML::NaturalNumCtrl record;
        record.name = name;
        record.value = ctrl->getIntSpinBox() != nullptr ? ctrl->getIntSpinBox()->value() : 0;
        return YAML::Control(record);
    }
    default:
        return std::nullopt;
    }
}

std::optional<YAML::Analysis> toAnalysisRecord(const ProtocolDropItem& item)
{
    const auto* analysis = dynamic_cast<const ProtocolDropAnalysisItem*>(&item);
    // A negative index marks an analysis without a record type, so no record is made for it.
    if (analysis == nullptr || analysis->getAnalysisTypeIdx() < 0) {
        return std::nullopt;
    }
    YAML::Analysis record;
    record.type = analysis->getAnalysisTypeIdx();
    const auto& params = analysis->getTimePointParams();
    // Limited by both the count in use and the length of the list, since the two are separate
    // values. What is stored is the cursor number of each time point, not a time.
    for (int k = 0; k < analysis->getTimePointsNum() && k < static_cast<int>(params.size()); k++) {
        record.timePoints.push_back(params[static_cast<std::size_t>(k)]->getCursorIdx());
    }
    return record;
}

void fromPhaseRecord(ProtocolDropItem& item, const YAML::Phase& record)
{
    // The reader pairs fields and parameters by position, so a record of another layout would put
    // values into the wrong parameters; it is turned away before anything is touched.
    if (!layoutMatches(item.type(), record.index())) {
        return;
    }
    RecordReader reader(item);
    // The visit reaches the alternative the record holds, and the decayed type is needed to call
    // that type's static visit. This step sets the values and gathers the rest; apply() must
    // follow, or bindings and flags would be lost.
    std::visit(
        [&reader](const auto& alternative) {
            using Record = std::decay_t<decltype(alternative)>;
            Record::visit(reader, alternative);
        },
        record);
    reader.apply();
}

void fromControlRecord(ProtocolDropControlItem& item, const YAML::Control& record)
{
    std::visit(
        [&item](const auto& ctrl) {
            item.getNameEdit()->setText(QString::fromStdString(ctrl.name));
            // The item's spin boxes decide where the value goes, not the record type. For an
            // integer box the cast drops a fraction, so 2.7 would be set as 2.
            if (item.getIntSpinBox() != nullptr) {
                item.getIntSpinBox()->setValue(static_cast<int>(ctrl.value));
            }
            if (item.getValueSpinBox() != nullptr) {
                item.getValueSpinBox()->setValue(static_cast<double>(ctrl.value));
            }
        },
        record);
    item.onAcceptPropertyDialog();
    // A name the protocol cannot take (another control holds it, or it
    // would read as a negated binding) is refused and the control keeps the
    // name it was made with; its value is the record's all the same.
    if (item.getNameEdit()->text() != item.getCtrlName()) {
        // The edit field is put back to the kept name and the panel accepted again, so that the
        // panel and the item agree.
        item.getNameEdit()->setText(item.getCtrlName());
        item.onAcceptPropertyDialog();
    }
}

void fromAnalysisRecord(ProtocolDropAnalysisItem& item, const YAML::Analysis& record)
{
    int count = static_cast<int>(record.timePoints.size());
    if (item.type() == PaletteCodeIvGraph + TypeOffset) {
        // Two time points per interval, 1 to 8 intervals.
        count = std::clamp(count - count % 2, 2, 16);
        if (count != item.getTimePointsNum()) {
            item.setTimePointsNum(count);
        }
    }
    // Fetched after the count has been set, so that the loop works on the parameters for the new
    // count.
    const auto& params = item.getTimePointParams();
    // The shortest of the three limits ends the loop. A graph loaded from a single time point has
    // two of them, and the second keeps the selection it had.
    for (int k = 0; k < item.getTimePointsNum() && k < static_cast<int>(params.size())
         && k < static_cast<int>(record.timePoints.size());
         k++) {
        QComboBox* box = params[static_cast<std::size_t>(k)]->getCursorComboBox();
        // An empty selector has to be skipped, because the clamp below would get an upper limit of
        // -1, under its lower limit of 0, which std::clamp does not allow.
        if (box == nullptr || box->count() == 0) {
            continue;
        }
        // With four entries a stored cursor number of 7 selects entry 3, and -1 selects entry 0.
        box->setCurrentIndex(
            std::clamp(record.timePoints[static_cast<std::size_t>(k)], 0, box->count() - 1));
    }
    item.onAcceptPropertyDialog();
}

int phaseRecordItemType(const YAML::Phase& record, int clampingModality)
{
    // For a loop at index 12, modality 0 gives the voltage type and any other the current type;
    // for a voltage constant at index 1 both give the same type.
    const PhaseKind& kind = PhaseKinds[record.index()];
    return clampingModality != 0 ? kind.currentType : kind.voltageType;
}

int phaseRecordFeature(const YAML::Phase& record)
{
    return PhaseKinds[record.index()].feature;
}

int analysisRecordItemType(int analysisTypeIdx, int clampingModality)
{
    constexpr int kinds = static_cast<int>(sizeof(AnalysisKinds) / sizeof(AnalysisKinds[0]));
    // The type number indexes the table, so it is checked on both sides first; the row count
    // follows the table when kinds are added.
    if (analysisTypeIdx < 0 || analysisTypeIdx >= kinds) {
        return 0;
    }
    const AnalysisKind& kind = AnalysisKinds[analysisTypeIdx];
    // Any modality but 0 is folded to 1, so that it can be compared with the table: type 1 needs
    // modality 0, so in a list of modality 2 it is compared with 1 and gives 0. Rows with -1 skip
    // the comparison.
    const int listModality = clampingModality != 0 ? 1 : 0;
    if (kind.modality >= 0 && kind.modality != listModality) {
        return 0;
    }
    return kind.itemType;
}
