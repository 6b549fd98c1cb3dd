#ifndef VX4_PLOTS_SAMPLEBUFFERDATA_H
#define VX4_PLOTS_SAMPLEBUFFERDATA_H

#include <QPointF>
#include <QRectF>
#include <qwt_series_data.h>

// Curve data read in place from two arrays that their owner keeps alive and
// may rewrite between redraws (the plot consumer's sweep arrays). Nothing is
// copied. Unlike Qwt's raw-pointer data, the bounding rectangle is measured
// afresh at every request, so auto-scaling fits the values the arrays hold
// now rather than those they held when the rectangle was first asked for.
class SampleBufferData : public QwtSeriesData<QPointF> {
public:
    SampleBufferData(const double *xValues, const double *yValues, int size);

    size_t size() const override;
    QPointF sample(size_t i) const override;
    // Spans the finite points only; invalid when there is none.
    QRectF boundingRect() const override;

    const double *xData() const { return xValues; }
    const double *yData() const { return yValues; }

private:
    const double *const xValues;
    const double *const yValues;
    const size_t count;
};

#endif
