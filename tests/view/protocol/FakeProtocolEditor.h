/*
 * Lets tests run stored protocols against an editor whose widgets, items and received calls they
 * can read directly. The factory registers a function that builds an editor, hands it to the
 * caller as owner and keeps two plain pointers to it: one in made, which stays, and one in a
 * shared list that the editor leaves in its destructor. The stimulus range lies outside the
 * editor, which writes it through a pointer at construction and at each range selection, before
 * its preview gets it. A factory must exist before the protocols are built, and alive() tells
 * whether an older entry of made may still be read.
 */
#ifndef TAVU_TESTS_VIEW_PROTOCOL_FAKEPROTOCOLEDITOR_H
#define TAVU_TESTS_VIEW_PROTOCOL_FAKEPROTOCOLEDITOR_H

// A stand-in for the protocol editor: the settings widgets the real editor
// builds from the device (the stimulus combo lists the stimulus ranges, the
// other combos start with "None"), items the test puts in, a full preview
// of its protocol, and a log of the calls the stored protocol makes.
// FakeEditorFactory installs it for the stored protocols a test builds and
// keeps every editor made, newest last.

#include "protocol/ProtocolDeviceInfo.h"
#include "view/protocol/ProtocolDropItem.h"
#include "view/protocol/ProtocolPreview.h"
#include "view/protocol/ProtocolWidget.h"
#include "view/protocol/StoredProtocolEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace tavu_test {

class FakeProtocolEditor : public StoredProtocolEditor {
public:
    // Modality 0 is voltage clamp, and any other value is treated as current clamp. The device,
    // stimulus range and widget are borrowed and must outlive their use here. A combo box pointer
    // stays null when the device doesn't answer its query with Success.
    FakeProtocolEditor(int episodic, int modality, const ProtocolDeviceInfo* device,
        RangedMeasurement_t* stimulusRange, ProtocolWidget* widget, const QString& name)
        : episodic(episodic)
        , modality(modality)
        , device(device)
        , stimulusRange(stimulusRange)
        , widget(widget)
        , name(name)
    {
        // The widgets are created without a parent. Adding them to this layout makes them children
        // of the dialog box, which then deletes them.
        auto* layout = new QVBoxLayout(&dialogBox);
        holdSpinBox = new QDoubleSpinBox;
        holdRefCheckBox = new QCheckBox;
        sweepsSpinBox = new QSpinBox;
        sweepsSpinBox->setRange(1, 100);
        sweepsSpinBox->setValue(1);
        layout->addWidget(holdSpinBox);
        layout->addWidget(holdRefCheckBox);
        layout->addWidget(sweepsSpinBox);

        const bool voltageClamp = modality == 0;
        std::vector<RangedMeasurement_t> ranges;
        uint16_t defaultIdx = 0;
        if ((voltageClamp ? device->getVCCurrentRanges(ranges, defaultIdx)
                          : device->getCCCurrentRanges(ranges, defaultIdx))
            == Success) {
            // The ranges that are not the stimulus get the extra "None" entry: the current in
            // voltage clamp, the voltage in current clamp. There the row is one above the range
            // index, while in the stimulus combo the two are equal.
            currentRangeComboBox = rangeCombo(ranges, voltageClamp);
            layout->addWidget(currentRangeComboBox);
        }
        if ((voltageClamp ? device->getVCVoltageRanges(ranges, defaultIdx)
                          : device->getCCVoltageRanges(ranges, defaultIdx))
            == Success) {
            voltageRangeComboBox = rangeCombo(ranges, !voltageClamp);
            layout->addWidget(voltageRangeComboBox);
        }
        std::vector<Measurement_t> rates;
        if (device->getSamplingRates(rates) == Success) {
            samplingRateComboBox = new QComboBox;
            samplingRateComboBox->addItem(QStringLiteral("None"));
            for (const Measurement_t& rate : rates) {
                samplingRateComboBox->addItem(QString::fromStdString(rate.label(8)));
            }
            layout->addWidget(samplingRateComboBox);
        }
        // Has to come after the hold box exists, because it sets that box's limits, and before the
        // preview is built from *stimulusRange. Index 0 matches the row a freshly filled combo box
        // has selected.
        readStimulusRange(0);

        RangedMeasurement_t time;
        device->getProtocolTimeRange(time);
        time.convertToPrefix(PrefixMilli);
        preview = std::make_unique<ProtocolPreview>(
            device, time, *stimulusRange, QStringLiteral("Protocol Preview"));
        preview->setProtocolWidget(widget);
    }

    // The dialog box is a member, so the caller must not delete it.
    QDialog* dialog() override { return &dialogBox; }
    QDoubleSpinBox* getHoldSpinBox() const override { return holdSpinBox; }
    QCheckBox* getHoldRefCheckBox() const override { return holdRefCheckBox; }
    QSpinBox* getSweepsSpinBox() const override { return sweepsSpinBox; }
    QComboBox* getCurrentRangeComboBox() const override { return currentRangeComboBox; }
    QComboBox* getVoltageRangeComboBox() const override { return voltageRangeComboBox; }
    QComboBox* getSamplingRateComboBox() const override { return samplingRateComboBox; }
    QString getName() const override { return name; }
    void setName(const QString& newName) override
    {
        name = newName;
        calls << "setName " + newName;
    }
    std::vector<ProtocolDropItem*> getProtocolItems() const override { return raw(items); }
    std::vector<ProtocolDropItem*> getCtrlItems() const override { return raw(ctrlItems); }
    bool areAnalysesValid() const override { return analysesValid; }
    YAML::ProtocolFields getProtocol() const override { return record; }
    void setProtocol(const YAML::ProtocolFields& r) override { record = r; }
    void onHoldingChanged(Measurement_t holding) override
    {
        // The log keeps one text per call, name first and then the argument, and tests compare
        // these texts whole. The unit of the holding is not written.
        calls << QStringLiteral("onHoldingChanged %1").arg(holding.value);
        preview->setHolding(holding);
    }
    void setTriggerWarningVisible(bool visible) override
    {
        // The flag is written as 1 or 0.
        calls << QStringLiteral("setTriggerWarningVisible %1").arg(visible);
        preview->setTriggerWarningVisible(visible);
    }
    // As the editor does: its own preview, then the panel's when it shows
    // this protocol.
    void onUpdateProtocol() override
    {
        calls << QStringLiteral("onUpdateProtocol");
        preview->updateView();
        QString shown;
        // The panel counts as showing this protocol when its name equals the widget's name, not
        // the name member of this editor. The panel's preview gets the widget before the update so
        // that it draws this protocol.
        if (widget->getPropertyPanelProtocolName(shown) && shown == widget->getName()) {
            widget->getPropertyPanelPreview()->setProtocolWidget(widget);
            widget->getPropertyPanelPreview()->updateView();
        }
    }
    void onStimulusRangeSelected(int rangeIdx) override
    {
        calls << QStringLiteral("onStimulusRangeSelected %1").arg(rangeIdx);
        // Writes the new range to *stimulusRange first; the preview is given that value on the
        // next line.
        readStimulusRange(rangeIdx);
        preview->setStimulusRange(*stimulusRange);
    }

    // Takes over the item. The returned pointer stays good when more items are added, because the
    // vector then moves only the owning pointers and not the items.
    ProtocolDropItem* addItem(std::unique_ptr<ProtocolDropItem> item)
    {
        items.push_back(std::move(item));
        return items.back().get();
    }

    ~FakeProtocolEditor() override
    {
        // Runs before the members are destroyed. The callback is empty for an editor built without
        // the factory.
        if (onDestroyed) {
            onDestroyed(this);
        }
    }

    // Called as the editor goes with its protocol.
    std::function<void(FakeProtocolEditor*)> onDestroyed;
    int episodic;
    int modality;
    const ProtocolDeviceInfo* device;
    RangedMeasurement_t* stimulusRange;
    ProtocolWidget* widget;
    QString name;
    QDialog dialogBox;
    // These widgets belong to dialogBox through its layout.
    QDoubleSpinBox* holdSpinBox = nullptr;
    QCheckBox* holdRefCheckBox = nullptr;
    QSpinBox* sweepsSpinBox = nullptr;
    QComboBox* currentRangeComboBox = nullptr;
    QComboBox* voltageRangeComboBox = nullptr;
    QComboBox* samplingRateComboBox = nullptr;
    std::vector<std::unique_ptr<ProtocolDropItem>> items;
    std::vector<std::unique_ptr<ProtocolDropItem>> ctrlItems;
    // Members are destroyed in reverse order, so the preview goes before the items, and both go
    // before the dialog box.
    std::unique_ptr<ProtocolPreview> preview;
    bool analysesValid = true;
    YAML::ProtocolFields record;
    QStringList calls;

private:
    // Builds one entry per range from its maximum, a blank, the prefix and the unit: a maximum of
    // 200 with the prefix m and the unit V reads "200 mV". The combo box has no parent yet; the
    // constructor hands it to the layout.
    static QComboBox* rangeCombo(const std::vector<RangedMeasurement_t>& ranges, bool withNone)
    {
        auto* combo = new QComboBox;
        if (withNone) {
            combo->addItem(QStringLiteral("None"));
        }
        for (const RangedMeasurement_t& range : ranges) {
            combo->addItem(QString::number(range.max) + " "
                + QString::fromStdString(UnitPrefixes[range.prefix] + range.unit));
        }
        return combo;
    }
    // Reads the range at idx from the voltage ranges in voltage clamp and from the current ranges
    // otherwise. It also limits the hold box, which moves a held value that no longer fits: 150
    // becomes 100 under a range of -100 to 100.
    void readStimulusRange(int idx)
    {
        RangedMeasurement_t range;
        if (modality == 0) {
            device->getVCVoltageRangeAt(static_cast<uint16_t>(idx), range);
        } else {
            device->getCCCurrentRangeAt(static_cast<uint16_t>(idx), range);
        }
        *stimulusRange = range;
        // Decimals come before the range because the box rounds its limits to them; with the
        // default of two, a limit of 0.125 would be rounded.
        holdSpinBox->setDecimals(3);
        holdSpinBox->setRange(range.min, range.max);
    }
    static std::vector<ProtocolDropItem*> raw(
        const std::vector<std::unique_ptr<ProtocolDropItem>>& v)
    {
        // A snapshot of plain pointers in the same order; ownership stays with the editor, and
        // items added later are not in it.
        std::vector<ProtocolDropItem*> out;
        for (const auto& item : v) {
            out.push_back(item.get());
        }
        return out;
    }
};

// Installs the fake editor for every stored protocol built while it lives.
class FakeEditorFactory {
public:
    FakeEditorFactory()
    {
        // Keeps the factory that was installed before, for the destructor to put back. Nested
        // factories must therefore go in reverse order. The function uses this, so the object must
        // stay in place while it is installed.
        previous_ = StoredProtocolEditor::setFactory(
            [this](int episodic, int modality, const ProtocolDeviceInfo* device,
                RangedMeasurement_t* range, ProtocolWidget* widget, const QString& name) {
                auto editor = std::make_unique<FakeProtocolEditor>(
                    episodic, modality, device, range, widget, name);
                made.push_back(editor.get());
                live_->push_back(editor.get());
                // Captures the shared list and not this, so an editor destroyed after the factory
                // still has a list to remove itself from.
                editor->onDestroyed = [live = live_](FakeProtocolEditor* gone) {
                    live->erase(std::remove(live->begin(), live->end(), gone), live->end());
                };
                return editor;
            });
    }
    ~FakeEditorFactory() { StoredProtocolEditor::setFactory(previous_); }
    FakeEditorFactory(const FakeEditorFactory&) = delete;
    FakeEditorFactory& operator=(const FakeEditorFactory&) = delete;

    // The newest editor made, or null when there is none; it doesn't check whether that editor
    // still exists.
    FakeProtocolEditor* last() const { return made.empty() ? nullptr : made.back(); }
    // Whether an editor of made still exists: read the others' addresses only.
    bool alive(const FakeProtocolEditor* editor) const
    {
        // Compares addresses without reading through them, so a pointer to a deleted editor may be
        // passed.
        return std::find(live_->begin(), live_->end(), editor) != live_->end();
    }
    // Editors made, newest last (they go with their protocols).
    std::vector<FakeProtocolEditor*> made;

private:
    StoredProtocolEditor::Factory previous_;
    // Shared with the editors, which may outlive the factory.
    std::shared_ptr<std::vector<FakeProtocolEditor*>> live_
        = std::make_shared<std::vector<FakeProtocolEditor*>>();
};

} // namespace tavu_test

#endif
