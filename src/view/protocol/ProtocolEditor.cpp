/*
 * Builds the modal dialog in which a protocol is edited, and converts between its widgets and a
 * stored protocol record. Construction goes in parts: the common part makes the layouts, the
 * clamping part the holding, ranges, control and analysis lists and preview, the mode part the
 * items column, and the concrete editor the item list. Edits then reach onUpdateProtocol, which
 * redraws the previews. The stimulus range is shared through a pointer given by the caller; a
 * range choice is written there and passed on to the holding, previews and lists.
 */
#include "view/protocol/ProtocolEditor.h"

#include "protocol/ProtocolDeviceInfo.h"
#include "protocol/ProtocolItemCtrlManager.h"
#include "view/protocol/DoubleSpinBoxSetup.h"
#include "view/protocol/ProtocolItemDragList.h"
#include "view/protocol/ProtocolItemDropList.h"
#include "view/protocol/ProtocolPreview.h"
#include "view/protocol/ProtocolWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSizePolicy>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Grid rows of the protocol-wide settings.
constexpr int HoldRow = 0;
constexpr int HoldRefRow = 1;
constexpr int SweepsRow = 2;
constexpr int CurrentRangeRow = 3;
constexpr int VoltageRangeRow = 4;
constexpr int SamplingRateRow = 5;

// Characters of number in the range and rate labels.
constexpr uint32_t LabelNumberLength = 8;

QLabel* settingsLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// A combo of range maxima, with "None" first when withNone; shown only when
// it offers a choice (more than one range).
QComboBox* rangeComboBox(const std::vector<RangedMeasurement_t>& ranges, bool withNone)
{
    auto* combo = new QComboBox;
    if (withNone) {
        // This entry shifts the ranges by one, which the range index getters undo by subtracting
        // 1.
        combo->addItem(QStringLiteral("None"));
    }
    for (const RangedMeasurement_t& range : ranges) {
        combo->addItem(QString::fromStdString(range.getMaxLabel(LabelNumberLength)));
    }
    return combo;
}

// The entry a stored range text selects: the entry of that very text, else
// the first whose text is the stored one with any digit 1 to 9 in the first
// place (case-insensitive, the rest taken literally, never as a pattern).
// "None" and an empty text select nothing, so the combo keeps its choice.
int matchingRangeEntry(const QComboBox* combo, const std::string& stored)
{
    const QString text = QString::fromStdString(stored);
    if (combo == nullptr || text.isEmpty() || text == QLatin1String("None")) {
        return -1;
    }
    // The exact text is tried first so that a similar entry earlier in the combo cannot win over
    // it.
    const int exact = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (exact >= 0) {
        return exact;
    }
    // A stored "200 nA" gives the pattern [1-9]00 nA, so with the entries "None", "100 nA" and
    // "400 nA" the result is index 1. Anchoring keeps it from matching inside "2100 nA".
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[1-9]")
                                         + QRegularExpression::escape(text.mid(1))),
        QRegularExpression::CaseInsensitiveOption);
    for (int idx = 0; idx < combo->count(); idx++) {
        if (pattern.match(combo->itemText(idx)).hasMatch()) {
            return idx;
        }
    }
    return -1;
}

// A combo that was not built yields an empty text, which matchingRangeEntry reads as no selection.
std::string comboText(const QComboBox* combo)
{
    return combo != nullptr ? combo->currentText().toStdString() : std::string();
}

} // namespace

// ---- Common part ----------------------------------------------------------

ProtocolEditor::ProtocolEditor() = default;

// Builds the part common to the four editors; the later parts hang their widgets into the layouts
// made here. CustomizeWindowHint drops the default title bar buttons, so Cancel and Ok are the
// visible ways out.
ProtocolEditor::ProtocolEditor(const ProtocolDeviceInfo* device,
    RangedMeasurement_t* sharedStimulusRange, ProtocolWidget* protocolWidget, const QString& name)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , device(device)
    , sharedStimulusRange(sharedStimulusRange)
    , protocolWidget(protocolWidget)
    , name(name)
{
    setWindowTitle(name + QStringLiteral(" editor"));
    setModal(true);

    mainLayout = new QVBoxLayout(this);
    topLayout = new QHBoxLayout;
    mainLayout->addLayout(topLayout);
    auto* paletteColumn = new QVBoxLayout;
    topLayout->addLayout(paletteColumn);

    labelFont.setPointSize(12);
    auto* libraryLabel = new QLabel(QStringLiteral("Library"));
    libraryLabel->setFont(labelFont);
    paletteColumn->addWidget(libraryLabel);
    dragList = std::make_unique<ProtocolItemDragList>();
    paletteColumn->addWidget(dragList.get());
    auto* wideLabel = new QLabel(QStringLiteral("Protocol wide controls"));
    wideLabel->setFont(labelFont);
    paletteColumn->addWidget(wideLabel);
    settingsLayout = new QGridLayout;
    paletteColumn->addLayout(settingsLayout);

    sweepsSpinBox = new QSpinBox;
    // A stored count outside this range is clamped when setProtocol puts it here: 250 becomes 100.
    sweepsSpinBox->setRange(1, 100);
    sweepsSpinBox->setValue(1);
    sweepsLabel = addSettingsRow(QStringLiteral("Sweeps"), sweepsSpinBox, SweepsRow);

    std::vector<Measurement_t> rates;
    // Without a device or a list of rates the combo stays null; with fewer than two rates it is
    // hidden but still supplies the stored text.
    if (device != nullptr && device->getSamplingRates(rates) == Success) {
        samplingRateComboBox = new QComboBox;
        samplingRateComboBox->addItem(QStringLiteral("None"));
        for (const Measurement_t& rate : rates) {
            samplingRateComboBox->addItem(QString::fromStdString(rate.label(LabelNumberLength)));
        }
        QLabel* rateLabel = addSettingsRow(
            QStringLiteral("Set sampling rate"), samplingRateComboBox, SamplingRateRow);
        if (rates.size() < 2) {
            rateLabel->hide();
            samplingRateComboBox->hide();
        }
    }

    auto* buttonRow = new QHBoxLayout;
    auto* filler = new QWidget;
    filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    buttonRow->addWidget(filler);
    cancelButton = new QPushButton(QStringLiteral("Cancel"));
    okButton = new QPushButton(QStringLiteral("Ok"));
    buttonRow->addWidget(cancelButton);
    buttonRow->addWidget(okButton);
    mainLayout->addLayout(buttonRow);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Ok redraws the previews before closing. The edited values stay in the widgets until
    // getProtocol reads them.
    connect(okButton, &QPushButton::clicked, this, [this]() {
        onUpdateProtocol();
        accept();
    });

    setGeometry(100, 100, 900, 700);
}

ProtocolEditor::~ProtocolEditor()
{
    // The owned widgets go in a fixed order, before the dialog deletes the
    // widgets it holds; the preview's cursors manager forgets the analysis
    // list first.
    if (preview != nullptr) {
        preview->setAnalysisDropList(nullptr);
    }
    // The lists go before ctrlManager because they were given its raw pointer. Deleting a child
    // widget takes it out of its Qt parent, so the dialog does not delete it twice, while
    // holdSpinBox, whose pointer the lists also got, is still alive.
    dragList.reset();
    itemDropList.reset();
    ctrlDropList.reset();
    analysisDropList.reset();
    ctrlManager.reset();
    preview.reset();
}

// Registers create with StoredProtocolEditor, so code that knows just that interface gets a
// concrete editor. It has to run before the factory is first used.
void ProtocolEditor::install()
{
    StoredProtocolEditor::setFactory(
        [](int episodic, int clampingModality, const ProtocolDeviceInfo* device,
            RangedMeasurement_t* stimulusRange, ProtocolWidget* protocolWidget,
            const QString& name) -> std::unique_ptr<StoredProtocolEditor> {
            return create(episodic, clampingModality, device, stimulusRange, protocolWidget, name);
        });
}

// Any nonzero episodic means episodic, and any clampingModality but 0 means current clamp: (1, 0)
// gives the episodic voltage editor and (0, 2) the gap-free current one.
std::unique_ptr<ProtocolEditor> ProtocolEditor::create(int episodic, int clampingModality,
    const ProtocolDeviceInfo* device, RangedMeasurement_t* stimulusRange,
    ProtocolWidget* protocolWidget, const QString& name)
{
    const bool voltageClamp = clampingModality == 0;
    if (episodic != 0) {
        if (voltageClamp) {
            return std::make_unique<EpisodicVoltageProtocolEditor>(
                device, stimulusRange, protocolWidget, name);
        }
        return std::make_unique<EpisodicCurrentProtocolEditor>(
            device, stimulusRange, protocolWidget, name);
    }
    if (voltageClamp) {
        return std::make_unique<GapfreeVoltageProtocolEditor>(
            device, stimulusRange, protocolWidget, name);
    }
    return std::make_unique<GapfreeCurrentProtocolEditor>(
        device, stimulusRange, protocolWidget, name);
}

void ProtocolEditor::setName(const QString& newName)
{
    name = newName;
    setWindowTitle(name + QStringLiteral(" editor"));
}

std::vector<ProtocolDropItem*> ProtocolEditor::getProtocolItems() const
{
    return itemDropList != nullptr ? itemDropList->getItems() : std::vector<ProtocolDropItem*>();
}

std::vector<ProtocolDropItem*> ProtocolEditor::getCtrlItems() const
{
    return ctrlDropList != nullptr ? ctrlDropList->getCtrlItems()
                                   : std::vector<ProtocolDropItem*>();
}

// The two answers for an analysis slot must agree: present and valid, or absent and not valid. One
// mismatch fails the whole editor, while an editor without an analysis list passes.
bool ProtocolEditor::areAnalysesValid() const
{
    if (analysisDropList == nullptr) {
        return true;
    }
    for (int type = ProtocolItemDropList::FirstAnalysisType;
         type < ProtocolItemDropList::FirstAnalysisType + ProtocolItemDropList::AnalysisSlotsNum;
         type++) {
        if (analysisDropList->isAnalysisValid(type) != analysisDropList->hasAnalysis(type)) {
            return false;
        }
    }
    return true;
}

// Reads the fields straight from the widgets. Parts that were not built give defaults: holding 0,
// empty range texts, no items. Range and rate choices are stored as label text, not as an index,
// and setProtocol finds them again by that text.
YAML::ProtocolFields ProtocolEditor::getProtocol() const
{
    YAML::ProtocolFields record;
    record.name = name.toStdString();
    // Any mode text but "Gap Free" counts as 1, including an empty one.
    record.operationMode = operationModeText == QLatin1String("Gap Free") ? 0 : 1;
    record.holding = holdSpinBox != nullptr ? holdSpinBox->value() : 0.0;
    record.holdingReferenced = holdRefCheckBox != nullptr && holdRefCheckBox->isChecked();
    record.sweeps = sweepsSpinBox->value();
    record.currentRange = comboText(currentRangeComboBox);
    record.voltageRange = comboText(voltageRangeComboBox);
    record.samplingRate = comboText(samplingRateComboBox);
    if (itemDropList != nullptr) {
        record.phases = itemDropList->toPhaseRecords();
    }
    if (ctrlDropList != nullptr) {
        record.controls = ctrlDropList->toControlRecords();
    }
    if (preview != nullptr) {
        record.cursors = preview->getYamlCursors();
    }
    if (analysisDropList != nullptr) {
        record.analysis = analysisDropList->toAnalysisRecords();
    }
    return record;
}

// Loads in order of dependence: ranges before the holding and the items, controls before the
// items, cursors before the analyses. A range or rate text that matches no entry leaves its combo
// on the current choice.
void ProtocolEditor::setProtocol(const YAML::ProtocolFields& record)
{
    if (holdRefCheckBox != nullptr) {
        holdRefCheckBox->setChecked(record.holdingReferenced);
    }
    sweepsSpinBox->setValue(record.sweeps);

    // Selecting an entry of the stimulus combo runs onStimulusRangeSelected
    // as a user's choice does.
    const int currentEntry = matchingRangeEntry(currentRangeComboBox, record.currentRange);
    if (currentEntry >= 0) {
        currentRangeComboBox->setCurrentIndex(currentEntry);
    }
    const int voltageEntry = matchingRangeEntry(voltageRangeComboBox, record.voltageRange);
    if (voltageEntry >= 0) {
        voltageRangeComboBox->setCurrentIndex(voltageEntry);
    }
    // Unlike the ranges, the rate has to match exactly, and a stored "None" does select the "None"
    // entry.
    if (samplingRateComboBox != nullptr) {
        const int rateEntry = samplingRateComboBox->findText(
            QString::fromStdString(record.samplingRate), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (rateEntry >= 0) {
            samplingRateComboBox->setCurrentIndex(rateEntry);
        }
    }

    // The spin box clamps to its limits, so they must be set before the stored holding; the other
    // way round, a holding of 150 would be cut to an old limit of 100.
    updateHoldRange();
    if (holdSpinBox != nullptr) {
        holdSpinBox->setValue(record.holding);
    }

    // The loaders take the range the combos now show, whether or not the
    // record named one.
    const int voltageRangeIdx = std::max(0, getVoltageRangeIdx());
    // In voltage clamp "None" gives -1 here, which becomes 0, so the loaders get the first range
    // rather than a negative index.
    const int currentRangeIdx = std::max(0, getCurrentRangeIdx());
    if (ctrlDropList != nullptr) {
        ctrlDropList->fromControlRecords(record.controls, voltageRangeIdx, currentRangeIdx);
    }
    // Items load after the controls because the manager they were given works on the control list.
    if (itemDropList != nullptr) {
        itemDropList->fromPhaseRecords(record.phases, voltageRangeIdx, currentRangeIdx);
        if (itemDropList->count() > 0) {
            onUpdateProtocol();
        }
    }
    if (preview != nullptr) {
        preview->updateView();
        preview->setYamlCursors(record.cursors);
    }
    if (analysisDropList != nullptr) {
        analysisDropList->fromAnalysisRecords(record.analysis);
    }
}

// The preview has to know the new holding before onUpdateProtocol redraws it.
void ProtocolEditor::onHoldingChanged(Measurement_t holding)
{
    if (preview != nullptr) {
        preview->setHolding(holding);
    }
    onUpdateProtocol();
}

void ProtocolEditor::setTriggerWarningVisible(bool visible)
{
    if (preview != nullptr) {
        preview->setTriggerWarningVisible(visible);
    }
}

// Common end of the change handlers: redraws the dialog's own preview, then the property panel's
// preview if the panel shows this protocol by name. The name test keeps an edit here from
// redrawing the panel while it shows another protocol.
void ProtocolEditor::onUpdateProtocol()
{
    if (preview != nullptr) {
        preview->updateView();
    }
    if (protocolWidget == nullptr) {
        return;
    }
    QString shown;
    if (protocolWidget->getPropertyPanelProtocolName(shown) && shown == protocolWidget->getName()) {
        if (ProtocolPreview* panelPreview = protocolWidget->getPropertyPanelPreview()) {
            panelPreview->setProtocolWidget(protocolWidget);
            panelPreview->updateView();
        }
    }
}

void ProtocolEditor::onUpdateCtrlItem()
{
    onUpdateProtocol();
}

// The list is still missing while the clamping part is built, so a spin box signal at that time
// does nothing. Later, updateHold is emitted on the list's behalf before the redraw, so directly
// connected receivers already have the new holding when the previews are drawn.
void ProtocolEditor::onUpdateHold(double value)
{
    if (itemDropList == nullptr) {
        return;
    }
    emit itemDropList->updateHold(value);
    onUpdateProtocol();
}

void ProtocolEditor::onUpdateHoldRef()
{
    onUpdateProtocol();
}

// The call goes to the voltage or current editor and ends in applyStimulusRange; the redraw comes
// after it so that it uses the new range.
void ProtocolEditor::onStimulusRangeSelected(int rangeIdx)
{
    setStimulusRange(rangeIdx);
    onUpdateProtocol();
}

void ProtocolEditor::applyHoldRange()
{
    if (holdSpinBox != nullptr && sharedStimulusRange != nullptr) {
        setDoubleSpinBoxRange(holdSpinBox, *sharedStimulusRange, SpinBoxRangeFull);
    }
}

// Spreads a newly chosen stimulus range. An index that cannot be read, such as -1, changes
// nothing, so the shared range and the widgets stay in step. The shared range is written first
// because later steps can send signals whose handlers run at once.
void ProtocolEditor::applyStimulusRange(int rangeIdx)
{
    RangedMeasurement_t range;
    if (!readStimulusRange(rangeIdx, range)) {
        return;
    }
    if (sharedStimulusRange != nullptr) {
        *sharedStimulusRange = range;
    }
    if (holdSpinBox != nullptr) {
        // If the holding lies outside the new limits, Qt moves it to the nearest one and
        // valueChanged runs onUpdateHold: 300 becomes 200 under limits of -200 and 200.
        setDoubleSpinBoxRange(holdSpinBox, range, SpinBoxRangeFull);
    }
    if (preview != nullptr) {
        preview->setStimulusRange(range);
    }
    if (protocolWidget != nullptr) {
        if (ProtocolPreview* panelPreview = protocolWidget->getPropertyPanelPreview()) {
            panelPreview->setStimulusRange(range);
        }
    }
    // The analyses keep their settings: they have no stimulus values.
    if (itemDropList != nullptr) {
        itemDropList->setStimulusRange(range);
    }
    if (ctrlDropList != nullptr) {
        ctrlDropList->setStimulusRange(range);
    }
}

// ---- Clamping part --------------------------------------------------------

void ProtocolEditor::buildClampingPart(int clampingModality)
{
    if (mainLayout == nullptr) {
        // Built without the common part: an empty form.
        return;
    }
    const bool voltageClamp = clampingModality == 0;
    fillProtocolPalette(dragList.get(), device, clampingModality);

    // Made before buildItemColumns, because the lists are given its pointer.
    holdSpinBox = new QDoubleSpinBox;
    holdRefCheckBox = new QCheckBox;
    holdRefCheckBox->setChecked(false);
    const QString holdText = voltageClamp ? QStringLiteral("V-Hold") : QStringLiteral("I-Hold");
    addSettingsRow(holdText, holdSpinBox, HoldRow);
    addSettingsRow(holdText + QStringLiteral(" referenced"), holdRefCheckBox, HoldRefRow);
    addRangeRows(voltageClamp);

    RangedMeasurement_t stimulusRange;
    if (device != nullptr
        && (voltageClamp ? device->getVCVoltageRangeAt(0, stimulusRange)
                         : device->getCCCurrentRangeAt(0, stimulusRange))
            == Success
        && sharedStimulusRange != nullptr) {
        *sharedStimulusRange = stimulusRange;
    }
    // Limits and value are set before valueChanged is connected, so this setup does not run
    // onUpdateHold.
    applyHoldRange();
    holdSpinBox->setValue(0.0);

    buildItemColumns(clampingModality);

    // From here on, edits lead to a redraw. The block follows buildItemColumns because it needs
    // ctrlDropList.
    connect(holdSpinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
        &ProtocolEditor::onUpdateHold);
    connect(holdRefCheckBox, &QCheckBox::stateChanged, this, &ProtocolEditor::onUpdateHoldRef);
    connect(sweepsSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
        &ProtocolEditor::onUpdateProtocol);
    connect(ctrlDropList.get(), &ProtocolItemDropList::updateProtocol, this,
        &ProtocolEditor::onUpdateCtrlItem);

    if (sharedStimulusRange != nullptr) {
        setDoubleSpinBoxRange(holdSpinBox, *sharedStimulusRange, SpinBoxRangeFull);
    }
    // Without a shared range the preview takes the local one, which holds the first range if the
    // device could give it.
    buildPreview(sharedStimulusRange != nullptr ? *sharedStimulusRange : stimulusRange);
}

QLabel* ProtocolEditor::addSettingsRow(const QString& text, QWidget* field, int row)
{
    QLabel* label = settingsLabel(text);
    settingsLayout->addWidget(label, row, 0);
    settingsLayout->addWidget(field, row, 1);
    return label;
}

void ProtocolEditor::addRangeRows(bool voltageClamp)
{
    // The stimulus combo (voltage ranges in voltage clamp, current ranges in
    // current clamp) lists the ranges only and follows the user's choice;
    // the other starts with "None". A combo of one range is hidden.
    using RangeList
        = ErrorCodes_t (ProtocolDeviceInfo::*)(std::vector<RangedMeasurement_t>&, uint16_t&) const;
    static const struct {
        const char* label;
        int row;
        QComboBox* ProtocolEditor::*comboBox;
        RangeList voltageClampRanges;
        RangeList currentClampRanges;
        bool stimulusInVoltageClamp;
    } Rows[] = {
        {"Set current range", CurrentRangeRow, &ProtocolEditor::currentRangeComboBox,
            &ProtocolDeviceInfo::getVCCurrentRanges, &ProtocolDeviceInfo::getCCCurrentRanges,
            false},
        {"Set voltage range", VoltageRangeRow, &ProtocolEditor::voltageRangeComboBox,
            &ProtocolDeviceInfo::getVCVoltageRanges, &ProtocolDeviceInfo::getCCVoltageRanges, true},
    };
    if (device == nullptr) {
        return;
    }
    // The member pointers let one loop fill both rows. In current clamp the current row has
    // stimulusInVoltageClamp false, equal to voltageClamp, so it is the stimulus row, and the
    // voltage row is the one that gets "None".
    for (const auto& option : Rows) {
        std::vector<RangedMeasurement_t> ranges;
        uint16_t defaultIdx = 0;
        const RangeList list = voltageClamp ? option.voltageClampRanges : option.currentClampRanges;
        // The combo pointer then stays null, and the index getters return -1 for it.
        if ((device->*list)(ranges, defaultIdx) != Success) {
            continue;
        }
        const bool stimulus = voltageClamp == option.stimulusInVoltageClamp;
        // Filled before it is connected, so adding entries, which makes the first one current,
        // sends nothing to the editor.
        QComboBox* combo = rangeComboBox(ranges, !stimulus);
        this->*option.comboBox = combo;
        QLabel* label = addSettingsRow(QString::fromLatin1(option.label), combo, option.row);
        // A single stimulus range needs no handler, as its index 0 is the one buildClampingPart
        // applies.
        if (stimulus && ranges.size() > 1) {
            connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &ProtocolEditor::onStimulusRangeSelected);
        } else if (ranges.size() < 2) {
            label->hide();
            combo->hide();
        }
    }
}

void ProtocolEditor::buildItemColumns(int clampingModality)
{
    auto* ctrlColumn = new QVBoxLayout;
    topLayout->addLayout(ctrlColumn);
    controlsLabel = new QLabel(QStringLiteral("Control items"));
    controlsLabel->setFont(labelFont);
    ctrlColumn->addWidget(controlsLabel);
    ctrlDropList
        = std::make_unique<CtrlProtocolItemDropList>(device, holdSpinBox, clampingModality);
    ctrlColumn->addWidget(ctrlDropList.get());
    // The manager needs the control list and the list needs the manager, so they are linked in two
    // steps.
    ctrlManager = std::make_unique<ProtocolItemCtrlManager>(ctrlDropList.get());
    ctrlDropList->setCtrlManager(ctrlManager.get());

    // Analyses live in the editor (loaded, stored, checked against the
    // cursors) without being shown.
    auto* analysisColumn = new QVBoxLayout;
    topLayout->addLayout(analysisColumn);
    analysisLabel = new QLabel(QStringLiteral("Analysis"));
    analysisLabel->setFont(labelFont);
    analysisColumn->addWidget(analysisLabel);
    analysisDropList
        = std::make_unique<AnalysisProtocolItemDropList>(device, holdSpinBox, clampingModality);
    analysisColumn->addWidget(analysisDropList.get());
    if (protocolWidget != nullptr) {
        connect(analysisDropList.get(), &ProtocolItemDropList::analysisChanged, protocolWidget,
            &ProtocolWidget::onCheckAnalysisValid);
    }
    analysisLabel->hide();
    analysisDropList->hide();
}

void ProtocolEditor::buildPreview(const RangedMeasurement_t& stimulusRange)
{
    // Item durations in milliseconds.
    RangedMeasurement_t timeRange;
    if (device != nullptr) {
        device->getProtocolTimeRange(timeRange);
    }
    timeRange.convertToPrefix(PrefixMilli);
    preview = std::make_unique<ProtocolPreview>(
        device, timeRange, stimulusRange, QStringLiteral("Protocol Preview"));
    preview->setProtocolWidget(protocolWidget);
    // A borrowed pointer, which the destructor clears before it deletes the list.
    preview->setAnalysisDropList(analysisDropList.get());
    mainLayout->addWidget(preview.get());
    mainLayout->setStretch(0, 2);
    mainLayout->setStretch(1, 1);
}

// ---- Mode part ------------------------------------------------------------

void ProtocolEditor::buildModePart(bool episodic)
{
    // Set before the early return, since getProtocol derives the operation mode from this text.
    operationModeText = episodic ? QStringLiteral("Episodic") : QStringLiteral("Gap Free");
    if (topLayout == nullptr) {
        return;
    }
    // The sweeps row is hidden, not removed: getProtocol and setProtocol use sweepsSpinBox in both
    // modes without a null test.
    if (!episodic) {
        sweepsLabel->hide();
        sweepsSpinBox->hide();
    }
    itemsLayout = new QVBoxLayout;
    // Index 1 puts the column right after the palette at index 0, whether the control and analysis
    // columns are added earlier or later.
    topLayout->insertLayout(1, itemsLayout);
    itemsLabel
        = new QLabel(episodic ? QStringLiteral("Sweeps items") : QStringLiteral("Gap-free items"));
    itemsLabel->setFont(labelFont);
    itemsLayout->addWidget(itemsLabel);
}

// ---- Concrete part --------------------------------------------------------

void ProtocolEditor::buildItemList(bool episodic, int clampingModality)
{
    if (itemsLayout == nullptr) {
        return;
    }
    if (episodic) {
        itemDropList
            = std::make_unique<EpisodicProtocolItemDropList>(device, holdSpinBox, clampingModality);
    } else {
        itemDropList
            = std::make_unique<GapfreeProtocolItemDropList>(device, holdSpinBox, clampingModality);
    }
    itemsLayout->addWidget(itemDropList.get());
    // Needs the clamping part to have run: before that ctrlManager is null and the list would get
    // no manager.
    itemDropList->setCtrlManager(ctrlManager.get());
    connect(itemDropList.get(), &ProtocolItemDropList::updateProtocol, this,
        &ProtocolEditor::onUpdateProtocol);
}

// ---- Voltage clamp --------------------------------------------------------

VoltageProtocolEditor::VoltageProtocolEditor()
{
    buildClampingPart(0);
}

int VoltageProtocolEditor::getCurrentRangeIdx() const
{
    // Entry 0 is "None", so the first current range, entry 1, gives 0 and "None" gives -1.
    return currentRangeComboBox != nullptr ? currentRangeComboBox->currentIndex() - 1 : -1;
}

int VoltageProtocolEditor::getVoltageRangeIdx() const
{
    // The stimulus combo has no "None", so entry and range index are the same.
    return voltageRangeComboBox != nullptr ? voltageRangeComboBox->currentIndex() : -1;
}

void VoltageProtocolEditor::updateHoldRange()
{
    applyHoldRange();
}

void VoltageProtocolEditor::setStimulusRange(int rangeIdx)
{
    applyStimulusRange(rangeIdx);
}

bool VoltageProtocolEditor::readStimulusRange(int rangeIdx, RangedMeasurement_t& range) const
{
    // The sign is tested before the cast, since -1 would turn into 65535 as a uint16_t.
    return device != nullptr && rangeIdx >= 0
        && device->getVCVoltageRangeAt(static_cast<uint16_t>(rangeIdx), range) == Success;
}

// ---- Current clamp --------------------------------------------------------

CurrentProtocolEditor::CurrentProtocolEditor()
{
    buildClampingPart(2);
}

int CurrentProtocolEditor::getCurrentRangeIdx() const
{
    // Current is the stimulus here, so the shift by one moves to the voltage index: entry 2 means
    // current range 2 but voltage range 1.
    return currentRangeComboBox != nullptr ? currentRangeComboBox->currentIndex() : -1;
}

int CurrentProtocolEditor::getVoltageRangeIdx() const
{
    return voltageRangeComboBox != nullptr ? voltageRangeComboBox->currentIndex() - 1 : -1;
}

void CurrentProtocolEditor::updateHoldRange()
{
    applyHoldRange();
}

void CurrentProtocolEditor::setStimulusRange(int rangeIdx)
{
    applyStimulusRange(rangeIdx);
}

bool CurrentProtocolEditor::readStimulusRange(int rangeIdx, RangedMeasurement_t& range) const
{
    // The same index test as in voltage clamp, but read from the current ranges, the stimulus of
    // this mode.
    return device != nullptr && rangeIdx >= 0
        && device->getCCCurrentRangeAt(static_cast<uint16_t>(rangeIdx), range) == Success;
}

// ---- Modes ----------------------------------------------------------------

EpisodicProtocolEditor::EpisodicProtocolEditor()
{
    buildModePart(true);
}

GapfreeProtocolEditor::GapfreeProtocolEditor()
{
    buildModePart(false);
}

// ---- Concrete editors -----------------------------------------------------

EpisodicVoltageProtocolEditor::EpisodicVoltageProtocolEditor(const ProtocolDeviceInfo* device,
    RangedMeasurement_t* sharedStimulusRange, ProtocolWidget* protocolWidget, const QString& name)
    : ProtocolEditor(device, sharedStimulusRange, protocolWidget, name)
{
    // Comes last in construction, because the list needs the column from the mode part and the
    // manager from the clamping part.
    buildItemList(true, 0);
}

GapfreeVoltageProtocolEditor::GapfreeVoltageProtocolEditor(const ProtocolDeviceInfo* device,
    RangedMeasurement_t* sharedStimulusRange, ProtocolWidget* protocolWidget, const QString& name)
    : ProtocolEditor(device, sharedStimulusRange, protocolWidget, name)
{
    buildItemList(false, 0);
}

EpisodicCurrentProtocolEditor::EpisodicCurrentProtocolEditor(const ProtocolDeviceInfo* device,
    RangedMeasurement_t* sharedStimulusRange, ProtocolWidget* protocolWidget, const QString& name)
    : ProtocolEditor(device, sharedStimulusRange, protocolWidget, name)
{
    buildItemList(true, 2);
}

GapfreeCurrentProtocolEditor::GapfreeCurrentProtocolEditor(const ProtocolDeviceInfo* device,
    RangedMeasurement_t* sharedStimulusRange, ProtocolWidget* protocolWidget, const QString& name)
    : ProtocolEditor(device, sharedStimulusRange, protocolWidget, name)
{
    // Both arguments have to match the parts this editor is built from: false goes with the
    // gap-free column, 2 with the current clamp palette and lists.
    buildItemList(false, 2);
}
