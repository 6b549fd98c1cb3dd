#ifndef VX4_PLOTS_ANALYSISCURSOR_H
#define VX4_PLOTS_ANALYSISCURSOR_H

#include <qwt_plot_marker.h>

// A vertical dotted grey line that marks one end of a region of interest on
// an analysis plot; drawn faint while the user drags it.
class AnalysisCursor : public QwtPlotMarker {
public:
    AnalysisCursor();

    void setMoving(bool moving);
};

#endif
