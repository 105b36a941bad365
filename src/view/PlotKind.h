#ifndef TAVU_VIEW_PLOTKIND_H
#define TAVU_VIEW_PLOTKIND_H

// What an interactive plot shows; the numbers are those of the tabs of the
// central tab widget. Only the gap-free plot (time on x, starting at 0) and
// the spectrum (logarithmic axes) change how a plot zooms.
enum class PlotKind : int {
    GapFree = 0,
    IvGraph = 1,
    EventDetection = 2,
    Spectrum = 3,
};

#endif
