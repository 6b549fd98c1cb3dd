#ifndef VX4_ANALYSIS_DATAFITTER_H
#define VX4_ANALYSIS_DATAFITTER_H

#include "analysis/fitmodels.h"

#include <QPointF>
#include <QThread>

#include <atomic>
#include <mutex>
#include <vector>

// Base of the fitter threads: holds the points, runs one fit per startFit in
// its own thread and samples a fitted model over the data's x range. A fitter
// refuses new data and new fits while it runs; destroying it interrupts a
// running fit between two iterations.
class DataFitter : public QThread {
    Q_OBJECT

public:
    enum State_t { NoData = 0, DataSet = 1, Fitted = 2 };

    ~DataFitter() override;

    // GUI thread. Refused (false) while a fit runs; otherwise the points
    // replace the previous ones and the state goes back to DataSet.
    bool setData(const std::vector<QPointF> &points);
    bool setData(std::vector<double> xs, std::vector<double> ys);
    // Starts a fit of the current points; false without data or while a fit
    // runs.
    bool startFit();

    State_t state() const;
    double minX() const;
    double maxX() const;

    // The model's value at every x of xs into ys; false, ys untouched, until
    // a fit of the current data has ended.
    bool evaluate(const IFitModel &model, const std::vector<double> &xs, std::vector<double> &ys) const;
    // xs by linearSpace(pointCount), then evaluate; false without data.
    bool evaluateOverRange(const IFitModel &model, int pointCount, std::vector<double> &xs,
                           std::vector<double> &ys) const;
    // pointCount values from minX() to maxX() (the last exactly maxX()); one
    // value: the midpoint; none for 0 or less.
    void linearSpace(int pointCount, std::vector<double> &xs) const;

protected:
    DataFitter();

    // Interrupts a running fit and waits for its thread. Every fitter's
    // destructor calls it first: the thread may not yet have entered the
    // fitter's run().
    void interruptFit();
    // Reached only by a thread started while the fitter is destroyed.
    void run() override {}

    // Extremes of the data; the y at the first smallest and first largest x.
    struct Scan_t {
        double minX;
        double maxX;
        double yAtMinX = 0.0;
        double yAtMaxX = 0.0;
        double sumX = 0.0;
        double sumY = 0.0;
    };
    Scan_t scan() const;
    // Fitter thread: publishes the scanned range and the Fitted state.
    void finishFit(const Scan_t &range);
    // Minimises Σ (model(x) − y)² from the model's parameters by trust-region
    // Levenberg–Marquardt on the data mapped to x in [−1, 1] and |y| ≤ 1.
    // `toUnit` maps the model's parameters into that frame and `fromUnit`
    // back; `jacobian` gives ∂model/∂parameter at x. The model is set to NaN
    // parameters when the data cannot determine them (fewer points than
    // parameters, all x equal).
    using ParameterMap_t = std::vector<double> (*)(const std::vector<double> &, double cx, double sx, double sy);
    using Jacobian_t = void (*)(const IFitModel &, double x, double *row);
    void leastSquares(IFitModel &model, const Scan_t &range, ParameterMap_t toUnit, ParameterMap_t fromUnit,
                      Jacobian_t jacobian);

    std::vector<double> xData;
    std::vector<double> yData;

private:
    mutable std::mutex mutex;
    State_t state_ = NoData;
    double minX_ = 0.0;
    double maxX_ = 0.0;
    std::atomic<bool> interrupted{false};
};

// Closed-form least squares (two passes: the means, then the centred sums).
class LinearDataFitter : public DataFitter {
    Q_OBJECT
public:
    LinearDataFitter() = default;
    ~LinearDataFitter() override { interruptFit(); }
signals:
    void fitted(LinearFitModel model);

protected:
    void run() override;
};

// Start: y at the smallest and largest x, V½ the middle of the range, the
// inverse slope a quarter of it.
class BoltzmannSigmoidDataFitter : public DataFitter {
    Q_OBJECT
public:
    BoltzmannSigmoidDataFitter() = default;
    ~BoltzmannSigmoidDataFitter() override { interruptFit(); }
signals:
    void fitted(BoltzmannSigmoidFitModel model);

protected:
    void run() override;
};

// Start: the range times the mean y as the area, the middle of the range as
// the mean, a fifth of it as std. The curve is reported with a positive std.
class GaussianDataFitter : public DataFitter {
    Q_OBJECT
public:
    GaussianDataFitter() = default;
    ~GaussianDataFitter() override { interruptFit(); }
signals:
    void fitted(GaussianFitModel model);

protected:
    void run() override;
};

#endif
