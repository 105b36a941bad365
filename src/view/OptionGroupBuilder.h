#ifndef TAVU_VIEW_OPTIONGROUPBUILDER_H
#define TAVU_VIEW_OPTIONGROUPBUILDER_H

#include "devicelib/core/Measurement.h"
#include "view/DeviceOptionSource.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QBoxLayout;
class QDoubleSpinBox;
class QGroupBox;
class QRadioButton;
class QWidget;

// Builds the repetitive option widgets of the control docks from plain
// option lists: a group of radio buttons per list and a numeric box per
// model-defined value. Each group is added to the layout given at
// construction and becomes a child of the widget that layout belongs to.
class OptionGroupBuilder {
public:
    // The group and its buttons in list order; a null group and no buttons
    // for an empty list.
    struct RadioGroup {
        QGroupBox* group = nullptr;
        std::vector<QRadioButton*> buttons;
    };
    struct CustomValueGroup {
        QGroupBox* group = nullptr;
        QDoubleSpinBox* spinBox = nullptr;
        // False for a range that no value can lie in (reversed or not
        // finite): the group is then disabled.
        bool valid = false;
    };

    // layout belongs to parent, the widget the groups become children of.
    OptionGroupBuilder(QWidget* parent, QBoxLayout* layout);

    // A group titled title with one radio button per text, in order: the
    // first is checked, the buttons exclude one another, and a group of one
    // button is disabled. Nothing is added for no texts.
    RadioGroup addRadioGroup(const QString& title, const QStringList& texts) const;
    // A group titled with the value's name: a spin box over the value's
    // range starting at its default, with as many decimals as its step
    // needs, and the prefix symbol and unit beside it.
    CustomValueGroup addCustomValueGroup(const CustomDoubleValue& value) const;

    // Button texts: the nice label of each value, of each range's maximum,
    // or each text as it is.
    static QStringList niceLabels(const std::vector<Measurement_t>& values);
    static QStringList maximumLabels(const std::vector<RangedMeasurement_t>& ranges);
    static QStringList texts(const std::vector<std::string>& texts);
    // The smallest number of decimals, 0 to 3, that shows whole multiples of
    // step: step x 10^d is at least 1 and within 0.05 of a whole number;
    // 3 when no smaller count does.
    static int decimalsForStep(double step);
    // The prefix symbol followed by the unit ("mV"; " V" without prefix).
    static QString unitText(int32_t prefix, const std::string& unit);

private:
    QWidget* parent_;
    QBoxLayout* layout_;
};

#endif
