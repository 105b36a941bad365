#ifndef TAVU_VIEW_OPTIONGROUPBUILDER_H
#define TAVU_VIEW_OPTIONGROUPBUILDER_H

#include "devicelib/core/Measurement.h"
#include "view/DeviceOptionSource.h"

#include <QLayout>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstddef>
#include <string>
#include <vector>

class QBoxLayout;
class QDoubleSpinBox;
class QGroupBox;
class QRadioButton;

// Builds the repetitive option widgets of the control docks from plain
// option lists: a group of radio buttons per list, a numeric box per
// model-defined value, and a row of push buttons per table of actions. Each
// group is added to the layout given at construction and becomes a child of
// the widget that layout belongs to.
class OptionGroupBuilder {
public:
    // One push button of a table: its text and object name, the member of
    // the owner that keeps it (null: none) and the owner's signal or slot a
    // click calls.
    template <typename Owner> struct ButtonOption {
        const char* text;
        const char* objectName;
        QPushButton* Owner::*field;
        void (Owner::*clicked)();
    };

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
    OptionGroupBuilder(QWidget* parent, QLayout* layout);

    // A group titled title with one radio button per text, in order: the
    // first is checked, the buttons exclude one another, and a group of one
    // button is disabled. Nothing is added for no texts.
    RadioGroup addRadioGroup(const QString& title, const QStringList& texts) const;
    // A group titled with the value's name: a spin box over the value's
    // range starting at its default, with as many decimals as its step
    // needs, and the prefix symbol and unit beside it.
    CustomValueGroup addCustomValueGroup(const CustomDoubleValue& value) const;
    // One push button per option, in order, children of the parent widget
    // and added to the layout; each is stored in its field of owner and
    // calls its member of owner when clicked.
    template <typename Owner, std::size_t N>
    void addButtons(Owner* owner, const ButtonOption<Owner> (&options)[N]) const
    {
        for (const ButtonOption<Owner>& option : options) {
            auto* button = new QPushButton(QString::fromUtf8(option.text), parent_);
            button->setObjectName(QString::fromLatin1(option.objectName));
            layout_->addWidget(button);
            QObject::connect(button, &QPushButton::clicked, owner, option.clicked);
            if (option.field != nullptr) {
                owner->*option.field = button;
            }
        }
    }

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
    QLayout* layout_;
};

#endif
