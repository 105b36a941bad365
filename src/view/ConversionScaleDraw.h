#ifndef TAVU_VIEW_CONVERSIONSCALEDRAW_H
#define TAVU_VIEW_CONVERSIONSCALEDRAW_H

#include <qwt_scale_draw.h>

// A scale draw whose labels show every value multiplied by a factor, so that
// a time axis kept in seconds can be labelled in ms, us or ks.
class ConversionScaleDraw : public QwtScaleDraw {
public:
    explicit ConversionScaleDraw(double factor);

    QwtText label(double value) const override;

    // Stores the factor and drops the labels drawn with the old one.
    void setConversionFactor(double factor);
    double conversionFactor() const { return factor_; }

private:
    double factor_;
};

#endif
