/*
 * Lets an out-of-range number stand while it is typed and replaces it with the nearest limit when
 * the spin box asks for a fixup. validate and fixup use the same test, so what the first lets
 * through for this reason the second can clamp.
 */
#include "view/ClampingDoubleSpinBox.h"

#include <QLocale>

#include <cmath>

QValidator::State ClampingDoubleSpinBox::validate(QString& input, int& pos) const
{
    const QValidator::State state = QDoubleSpinBox::validate(input, pos);
    if (state != QValidator::Invalid) {
        return state;
    }
    // A well-formed number beyond the range waits for fixup.
    double value = 0.0;
    if (number(input, value) && (value < minimum() || value > maximum())) {
        return QValidator::Intermediate;
    }
    return state;
}

void ClampingDoubleSpinBox::fixup(QString& input) const
{
    double value = 0.0;
    if (number(input, value) && (value < minimum() || value > maximum())) {
        input = textFromValue(qBound(minimum(), value, maximum()));
        return;
    }
    QDoubleSpinBox::fixup(input);
}

bool ClampingDoubleSpinBox::number(const QString& input, double& value) const
{
    QString text = input.trimmed();
    if (!prefix().isEmpty() && text.startsWith(prefix())) {
        text.remove(0, prefix().size());
    }
    if (!suffix().isEmpty() && text.endsWith(suffix())) {
        text.chop(suffix().size());
    }
    bool ok = false;
    // Read in the box's locale, as its own text is; infinities and NaN are refused, since they
    // have no place between the limits.
    value = locale().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(value);
}
