#ifndef TAVU_CONTROLLERS_DEVICEMETATYPES_H
#define TAVU_CONTROLLERS_DEVICEMETATYPES_H

// The device library's value types as Qt meta-types, so that they travel in
// queued signals and in QVariant. The device library itself knows nothing
// of Qt; main registers the names under which the signals use them.

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"

#include <QMetaType>

#include <string>
#include <vector>

Q_DECLARE_METATYPE(ErrorCodes_t)
Q_DECLARE_METATYPE(Measurement_t)
Q_DECLARE_METATYPE(RangedMeasurement_t)
Q_DECLARE_METATYPE(ClampingModality_t)
Q_DECLARE_METATYPE(std::vector<std::string>)

#endif
