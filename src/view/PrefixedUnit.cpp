/*
 * Looks up the prefix symbol after a bounds check and puts it before the unit.
 */
#include "view/PrefixedUnit.h"

#include "devicelib/core/Measurement.h"

QString prefixedUnit(int32_t prefix, const std::string& unit)
{
    QString text;
    if (prefix >= 0 && prefix < UnitPrefixesNum) {
        text = QString::fromStdString(UnitPrefixes[prefix]);
    }
    return text + QString::fromStdString(unit);
}
