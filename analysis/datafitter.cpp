/*
 * Fits a line, a Boltzmann sigmoid or a Gaussian to a set of points in a worker thread. setData
 * stores the points, startFit launches the thread, and the subclass's run() scans the data,
 * computes a model, publishes range and state through finishFit, then emits the model. The line is
 * solved in closed form, while the two curves derive starting values from the scan and hand them
 * to leastSquares, which drives GSL. The mutex guards the state and the x range; the points have
 * no lock and rely on setData refusing while the thread runs. The fitter keeps no model, so
 * evaluate takes one from the caller.
 */
#include "analysis/datafitter.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multifit_nlinear.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr size_t maxIterations = 200;

// The fit's data in the unit frame and the model that is being fitted.
struct Problem_t {
    IFitModel *model;
    const std::vector<double> *x;
    const std::vector<double> *y;
    void (*jacobian)(const IFitModel &, double, double *);
};

// Every solver callback goes through here first, so the one shared model holds the parameters
// being tried, in the unit frame, until leastSquares stores the final ones.
void loadParameters(const gsl_vector *p, IFitModel &model) {
    std::vector<double> values(p->size);
    for (size_t i = 0; i < p->size; ++i) {
        values[i] = gsl_vector_get(p, i);
    }
    model.setParameters(values);
}

// Residuals are model minus data, so their derivatives are those of the model itself and the
// Jacobian callbacks need no sign change.
int residuals(const gsl_vector *p, void *data, gsl_vector *f) {
    Problem_t &problem = *static_cast<Problem_t *>(data);
    loadParameters(p, *problem.model);
    for (size_t i = 0; i < problem.x->size(); ++i) {
        gsl_vector_set(f, i, problem.model->value((*problem.x)[i]) - (*problem.y)[i]);
    }
    return GSL_SUCCESS;
}

int jacobianMatrix(const gsl_vector *p, void *data, gsl_matrix *J) {
    Problem_t &problem = *static_cast<Problem_t *>(data);
    // Loaded again rather than taken over from residuals, because the solver may last have
    // evaluated a trial point it then rejected.
    loadParameters(p, *problem.model);
    std::vector<double> row(p->size);
    for (size_t i = 0; i < problem.x->size(); ++i) {
        problem.jacobian(*problem.model, (*problem.x)[i], row.data());
        for (size_t j = 0; j < p->size; ++j) {
            gsl_matrix_set(J, i, j, row[j]);
        }
    }
    return GSL_SUCCESS;
}

void setNotANumber(IFitModel &model) {
    model.setParameters(std::vector<double>(size_t(model.parameterCount()), notANumber));
}

} // namespace

DataFitter::DataFitter() : QThread(nullptr) {
    // GSL's default handler aborts the program; every status is checked.
    static std::once_flag once;
    // The handler is global to the process, hence once for all fitters and not once per object.
    std::call_once(once, [] { gsl_set_error_handler_off(); });
}

DataFitter::~DataFitter() {
    interruptFit();
}

// The flag must be set before waiting, or an iterative fit would run to its own end first. Only
// leastSquares looks at it; a linear fit is simply waited for. With no thread running, wait()
// returns at once.
void DataFitter::interruptFit() {
    interrupted.store(true);
    wait();
}

bool DataFitter::setData(const std::vector<QPointF> &points) {
    std::vector<double> xs(points.size());
    std::vector<double> ys(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        xs[i] = points[i].x();
        ys[i] = points[i].y();
    }
    return setData(std::move(xs), std::move(ys));
}

bool DataFitter::setData(std::vector<double> xs, std::vector<double> ys) {
    // Lists of unequal length are refused too, and the previous points and state then stay as they
    // were.
    if (isRunning() || xs.size() != ys.size()) {
        return false;
    }
    xData = std::move(xs);
    yData = std::move(ys);
    std::lock_guard<std::mutex> lock(mutex);
    state_ = DataSet;
    return true;
}

bool DataFitter::startFit() {
    if (isRunning() || state() == NoData) {
        return false;
    }
    // Cleared before the thread starts; a flag left over from an earlier interruption would end
    // the new search before its first iteration.
    interrupted.store(false);
    start(InheritPriority);
    return true;
}

DataFitter::State_t DataFitter::state() const {
    std::lock_guard<std::mutex> lock(mutex);
    return state_;
}

double DataFitter::minX() const {
    std::lock_guard<std::mutex> lock(mutex);
    return minX_;
}

double DataFitter::maxX() const {
    std::lock_guard<std::mutex> lock(mutex);
    return maxX_;
}

bool DataFitter::evaluate(const IFitModel &model, const std::vector<double> &xs, std::vector<double> &ys) const {
    if (state() != Fitted) {
        return false;
    }
    ys.resize(xs.size());
    for (size_t i = 0; i < xs.size(); ++i) {
        ys[i] = model.value(xs[i]);
    }
    return true;
}

bool DataFitter::evaluateOverRange(const IFitModel &model, int pointCount, std::vector<double> &xs,
                                   std::vector<double> &ys) const {
    if (state() == NoData) {
        return false;
    }
    // The range is the one published by the last finished fit, not that of points set since. xs is
    // filled even when evaluate then returns false.
    linearSpace(pointCount, xs);
    return evaluate(model, xs, ys);
}

void DataFitter::linearSpace(int pointCount, std::vector<double> &xs) const {
    const double low = minX();
    const double high = maxX();
    if (pointCount <= 0) {
        xs.clear();
        return;
    }
    xs.resize(size_t(pointCount));
    if (pointCount == 1) {
        xs[0] = (low + high) * 0.5;
        return;
    }
    // Five points from -100 to 100 give a step of 50: the loop writes -100, -50, 0 and 50, and the
    // last value is assigned directly so that rounding cannot move it off the maximum.
    const double step = (high - low) / (pointCount - 1);
    for (int i = 0; i < pointCount - 1; ++i) {
        xs[size_t(i)] = step * i + low;
    }
    xs.back() = high;
}

DataFitter::Scan_t DataFitter::scan() const {
    // Without data these start values remain, with minX above maxX, which leastSquares rejects as
    // an empty range. The strict comparisons below keep the y of the first point when an extreme x
    // occurs twice.
    Scan_t s{std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};
    for (size_t i = 0; i < xData.size(); ++i) {
        const double x = xData[i];
        if (x < s.minX) {
            s.minX = x;
            s.yAtMinX = yData[i];
        }
        if (x > s.maxX) {
            s.maxX = x;
            s.yAtMaxX = yData[i];
        }
        s.sumX += x;
        s.sumY += yData[i];
    }
    return s;
}

// Range and state change under one lock, so whoever sees Fitted also gets the new range. The run()
// methods call this before emitting, which lets a receiver evaluate straight away.
void DataFitter::finishFit(const Scan_t &range) {
    std::lock_guard<std::mutex> lock(mutex);
    minX_ = range.minX;
    maxX_ = range.maxX;
    state_ = Fitted;
}

void DataFitter::leastSquares(IFitModel &model, const Scan_t &range, ParameterMap_t toUnit, ParameterMap_t fromUnit,
                              Jacobian_t jacobian) {
    const size_t n = xData.size();
    const size_t p = size_t(model.parameterCount());
    // The negated comparison also catches a NaN range, and it keeps sx below from being zero.
    if (n < p || !(range.maxX > range.minX)) {
        setNotANumber(model);
        return;
    }
    // The unit frame keeps the solver's tolerances meaningful whatever the
    // data's units (pA or µA, mV or V).
    const double cx = (range.minX + range.maxX) * 0.5;
    // For x from -100 to 60, cx is -20 and sx is 80, so -100 maps to -1 and 60 to 1.
    const double sx = (range.maxX - range.minX) * 0.5;
    double sy = 0.0;
    for (double y : yData) {
        sy = std::max(sy, std::fabs(y));
    }
    // Data that are all zero, or hold an infinity, are left unscaled instead of being divided by
    // zero or infinity.
    if (!(sy > 0.0) || !std::isfinite(sy)) {
        sy = 1.0;
    }
    std::vector<double> x(n), y(n);
    for (size_t i = 0; i < n; ++i) {
        x[i] = (xData[i] - cx) / sx;
        y[i] = yData[i] / sy;
    }
    const std::vector<double> start = toUnit(model.parameters(), cx, sx, sy);
    Problem_t problem{&model, &x, &y, jacobian};

    gsl_multifit_nlinear_fdf fdf{};
    fdf.f = residuals;
    fdf.df = jacobianMatrix;
    fdf.fvv = nullptr;
    fdf.n = n;
    fdf.p = p;
    fdf.params = &problem;
    gsl_multifit_nlinear_parameters parameters = gsl_multifit_nlinear_default_parameters();
    parameters.trs = gsl_multifit_nlinear_trs_lm;
    gsl_multifit_nlinear_workspace *work = gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &parameters, n, p);
    if (work == nullptr) {
        setNotANumber(model);
        return;
    }
    gsl_vector_const_view startView = gsl_vector_const_view_array(start.data(), p);
    // Preset to the start values, which are what the model receives if the solver cannot be
    // initialised.
    std::vector<double> solution(start);
    if (gsl_multifit_nlinear_init(&startView.vector, &fdf, work) == GSL_SUCCESS) {
        // An interrupted search, or one that uses up its iterations, still yields the position
        // reached so far.
        for (size_t iteration = 0; iteration < maxIterations && !interrupted.load(); ++iteration) {
            // No progress (GSL_ENOPROG) ends the search where it stands.
            if (gsl_multifit_nlinear_iterate(work) != GSL_SUCCESS) {
                break;
            }
            int info = 0;
            if (gsl_multifit_nlinear_test(1e-10, 1e-10, 0.0, &info, work) == GSL_SUCCESS) {
                break;
            }
        }
        // The vector belongs to the workspace, so its values are copied out before the workspace
        // is freed.
        const gsl_vector *position = gsl_multifit_nlinear_position(work);
        for (size_t i = 0; i < p; ++i) {
            solution[i] = gsl_vector_get(position, i);
        }
    }
    gsl_multifit_nlinear_free(work);
    model.setParameters(fromUnit(solution, cx, sx, sy));
}

// The slope is the centred xy sum over the centred xx sum, and the line passes through the means.
// Points (0,1), (1,3), (2,5) have means 1 and 3 and sums 4 and 2, giving slope 2 and offset 3 -
// 1·2 = 1. The parameters stay NaN with fewer than two points or when all x are equal.
void LinearDataFitter::run() {
    const Scan_t range = scan();
    LinearFitModel model;
    const size_t n = xData.size();
    model.setParameters({notANumber, notANumber});
    if (n >= 2) {
        const double meanX = range.sumX / double(n);
        const double meanY = range.sumY / double(n);
        double sxy = 0.0;
        double sxx = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double dx = xData[i] - meanX;
            sxy += dx * (yData[i] - meanY);
            sxx += dx * dx;
        }
        if (sxx > 0.0) {
            model.slope = sxy / sxx;
            model.offset = meanY - meanX * model.slope;
        }
    }
    finishFit(range);
    emit fitted(model);
}

namespace {

// The two plateaus scale with y; the half-activation voltage is a position and is shifted and
// scaled, the inverse slope a width and only scaled. The order must match the columns of
// sigmoidJacobian.
std::vector<double> sigmoidToUnit(const std::vector<double> &q, double cx, double sx, double sy) {
    return {q[0] / sy, q[1] / sy, (q[2] - cx) / sx, q[3] / sx};
}

std::vector<double> sigmoidFromUnit(const std::vector<double> &q, double cx, double sx, double sy) {
    return {q[0] * sy, q[1] * sy, q[2] * sx + cx, q[3] * sx};
}

// Derivatives of min + (max - min)·g by min, max, half-activation voltage and inverse slope. At
// the half-activation voltage g is 0.5, so the first two are 0.5 each and the last is 0.
void sigmoidJacobian(const IFitModel &m, double x, double *row) {
    const auto &s = static_cast<const BoltzmannSigmoidFitModel &>(m);
    const double g = 1.0 / (1.0 + std::exp((s.halfActivationVoltage - x) / s.inverseSlope));
    // g·(1 − g) stays finite where exp overflows.
    const double slope = (s.maxActivation - s.minActivation) * g * (1.0 - g);
    row[0] = 1.0 - g;
    row[1] = g;
    row[2] = -slope / s.inverseSlope;
    row[3] = slope * (s.halfActivationVoltage - x) / (s.inverseSlope * s.inverseSlope);
}

// The amplitude is the area under the curve, so it scales with both axes: with sx 50 and sy 2, an
// area of 100 becomes 1.
std::vector<double> gaussianToUnit(const std::vector<double> &q, double cx, double sx, double sy) {
    return {q[0] / (sy * sx), (q[1] - cx) / sx, q[2] / sx};
}

std::vector<double> gaussianFromUnit(const std::vector<double> &q, double cx, double sx, double sy) {
    return {q[0] * sy * sx, q[1] * sx + cx, q[2] * sx};
}

// Derivatives by area, mean and std. The one by the mean vanishes at the peak, the one by std at
// one std from it, where the curve neither rises nor falls as it widens.
void gaussianJacobian(const IFitModel &m, double x, double *row) {
    const auto &g = static_cast<const GaussianFitModel &>(m);
    const double d = x - g.mean;
    const double variance = g.std * g.std;
    const double shape = std::exp(-d * d / (2.0 * variance)) / (std::sqrt(2.0 * M_PI) * g.std);
    const double value = g.amplitude * shape;
    row[0] = shape;
    row[1] = value * d / variance;
    row[2] = value * (d * d / (variance * g.std) - 1.0 / g.std);
}

} // namespace

void BoltzmannSigmoidDataFitter::run() {
    const Scan_t range = scan();
    BoltzmannSigmoidFitModel model;
    // Taking the y values at the two ends, not the smallest and largest y, starts a falling curve
    // in the right direction: min then simply begins above max, with a positive inverse slope.
    model.minActivation = range.yAtMinX;
    model.maxActivation = range.yAtMaxX;
    model.halfActivationVoltage = (range.minX + range.maxX) * 0.5;
    model.inverseSlope = (range.maxX - range.minX) * 0.25;
    leastSquares(model, range, sigmoidToUnit, sigmoidFromUnit, sigmoidJacobian);
    finishFit(range);
    emit fitted(model);
}

void GaussianDataFitter::run() {
    const Scan_t range = scan();
    GaussianFitModel model;
    const double points = double(xData.size());
    // Mean y times the x range approximates the area when the points are evenly spread: a range of
    // 10 and a mean of 0.5 start at area 5, with a std of 2.
    model.amplitude = (range.maxX - range.minX) * range.sumY / points;
    model.mean = (range.minX + range.maxX) * 0.5;
    model.std = (range.maxX - range.minX) * 0.2;
    leastSquares(model, range, gaussianToUnit, gaussianFromUnit, gaussianJacobian);
    // (A, −σ) and (−A, σ) are one curve: report it with a positive std.
    if (model.std < 0.0) {
        model.std = -model.std;
        model.amplitude = -model.amplitude;
    }
    finishFit(range);
    emit fitted(model);
}
