/*
 * Scales each tick value before Qwt formats it; Qwt caches labels by unscaled value, hence the
 * invalidation.
 */
#include "view/ConversionScaleDraw.h"

#include <qwt_text.h>

ConversionScaleDraw::ConversionScaleDraw(double factor)
    : factor_(factor)
{ }

QwtText ConversionScaleDraw::label(double value) const
{
    return QwtScaleDraw::label(value * factor_);
}

void ConversionScaleDraw::setConversionFactor(double factor)
{
    factor_ = factor;
    invalidateCache();
}
