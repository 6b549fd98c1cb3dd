// The curve fitters: seeded data of each model in several units, degenerate
// data, the evaluation rules and the refusals while a fit runs.
#include "analysis/datafitter.h"
#include "tests/acquisition/consumertestsupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace {

using vx4test::eventually;

// Starts the fit and waits for the model its signal carries (queued to this
// thread, as to a panel).
template <typename Fitter, typename Model> std::optional<Model> fitAndWait(Fitter &fitter) {
    registerFitModelMetaTypes();
    std::optional<Model> model;
    QObject context;
    QObject::connect(&fitter, &Fitter::fitted, &context, [&](Model m) { model = m; });
    // Qt posts the queued call through locks ThreadSanitizer cannot see; a
    // flag raised on the fitting thread after the post (slots run in the
    // order of connection) orders the posted event before its delivery here.
    std::atomic<bool> posted{false};
    QObject::connect(
        &fitter, &Fitter::fitted, &context, [&posted] { posted.store(true, std::memory_order_release); },
        Qt::DirectConnection);
    if (!fitter.startFit()) {
        return std::nullopt;
    }
    EXPECT_TRUE(eventually([&] {
        if (!posted.load(std::memory_order_acquire)) {
            return false;
        }
        QCoreApplication::processEvents();
        return model.has_value();
    }));
    fitter.wait();
    return model;
}

struct Data_t {
    std::vector<double> x;
    std::vector<double> y;
};

// A histogram of 10⁶ seeded normal samples (mean 12, σ 3) in 200 bins: the
// Gaussian's area is the count times the bin width.
Data_t gaussianHistogram() {
    std::mt19937 generator(7);
    std::normal_distribution<double> normal(12.0, 3.0);
    const double low = 0.0, width = 0.12;
    Data_t d;
    d.y.assign(200, 0.0);
    for (int i = 0; i < 1000000; ++i) {
        const int bin = int(std::floor((normal(generator) - low) / width));
        if (bin >= 0 && bin < 200) {
            d.y[size_t(bin)] += 1.0;
        }
    }
    for (int b = 0; b < 200; ++b) {
        d.x.push_back(low + (b + 0.5) * width);
    }
    return d;
}

// A Boltzmann activation from 5 to 400 over ±100 mV (V½ −20 mV, slope 8 mV)
// with seeded noise of 2, in `scale` times the unit.
Data_t sigmoidCurve(double scale, int points = 201) {
    std::mt19937 generator(11);
    std::normal_distribution<double> noise(0.0, 2.0);
    Data_t d;
    for (int i = 0; i < points; ++i) {
        const double x = -100.0 + 200.0 * i / (points - 1);
        d.x.push_back(x);
        d.y.push_back(scale * ((400.0 - 5.0) / (1.0 + std::exp((-20.0 - x) / 8.0)) + 5.0 + noise(generator)));
    }
    return d;
}

TEST(FitterTest, GaussianAndSigmoidFitsFindTheirParameters) {
    struct Case_t {
        const char *name;
        Data_t data;
        double scale;
    };
    const Case_t sigmoids[] = {
        {"pA", sigmoidCurve(1.0), 1.0},
        {"nA", sigmoidCurve(1e-3), 1e-3},
        {"µA", sigmoidCurve(1e-6), 1e-6},
    };
    for (const Case_t &c : sigmoids) {
        SCOPED_TRACE(c.name);
        BoltzmannSigmoidDataFitter fitter;
        ASSERT_TRUE(fitter.setData(c.data.x, c.data.y));
        const auto model = fitAndWait<BoltzmannSigmoidDataFitter, BoltzmannSigmoidFitModel>(fitter);
        ASSERT_TRUE(model);
        EXPECT_NEAR(model->maxActivation, 400.0 * c.scale, 0.02 * 400.0 * c.scale);
        EXPECT_NEAR(model->minActivation, 5.0 * c.scale, 0.02 * 400.0 * c.scale);
        EXPECT_NEAR(model->halfActivationVoltage, -20.0, 0.5);
        EXPECT_NEAR(model->inverseSlope, 8.0, 0.02 * 8.0);
    }

    const Data_t histogram = gaussianHistogram();
    GaussianDataFitter gaussian;
    ASSERT_TRUE(gaussian.setData(histogram.x, histogram.y));
    const auto model = fitAndWait<GaussianDataFitter, GaussianFitModel>(gaussian);
    ASSERT_TRUE(model);
    EXPECT_NEAR(model->mean, 12.0, 0.02 * 3.0);
    EXPECT_NEAR(model->std, 3.0, 0.02 * 3.0);
    EXPECT_NEAR(model->amplitude, 1e6 * 0.12, 0.02 * 1e6 * 0.12);
}

TEST(FitterTest, TheLineIsTheLeastSquaresLine) {
    std::mt19937 generator(5);
    std::normal_distribution<double> noise(0.0, 0.5);
    Data_t d;
    for (int i = 0; i < 50; ++i) {
        d.x.push_back(1e4 + i); // far from 0, where one-pass sums lose digits
        d.y.push_back(-3.0 + 0.25 * (1e4 + i) + noise(generator));
    }
    LinearDataFitter fitter;
    ASSERT_TRUE(fitter.setData(d.x, d.y));
    const auto model = fitAndWait<LinearDataFitter, LinearFitModel>(fitter);
    ASSERT_TRUE(model);
    EXPECT_NEAR(model->slope, 0.25, 0.02 * 0.25);
    EXPECT_NEAR(model->slope * 1e4 + model->offset, -3.0 + 2500.0, 0.5);
}

TEST(FitterTest, DataThatCannotDetermineTheModelGivesNotANumber) {
    const Data_t cases[] = {
        {{}, {}},
        {{2.0}, {5.0}},
        {{2.0, 2.0, 2.0, 2.0, 2.0}, {1.0, 2.0, 3.0, 4.0, 5.0}},
    };
    auto allNaN = [](const IFitModel &m) {
        for (double p : m.parameters()) {
            if (!std::isnan(p)) {
                return false;
            }
        }
        return true;
    };
    for (const Data_t &d : cases) {
        SCOPED_TRACE(d.x.size());
        LinearDataFitter line;
        BoltzmannSigmoidDataFitter sigmoid;
        GaussianDataFitter gaussian;
        ASSERT_TRUE(line.setData(d.x, d.y));
        ASSERT_TRUE(sigmoid.setData(d.x, d.y));
        ASSERT_TRUE(gaussian.setData(d.x, d.y));
        EXPECT_TRUE(allNaN(*fitAndWait<LinearDataFitter, LinearFitModel>(line)));
        EXPECT_TRUE(allNaN(*fitAndWait<BoltzmannSigmoidDataFitter, BoltzmannSigmoidFitModel>(sigmoid)));
        EXPECT_TRUE(allNaN(*fitAndWait<GaussianDataFitter, GaussianFitModel>(gaussian)));
    }
}

TEST(FitterTest, EvaluationWaitsForAFitOfTheCurrentData) {
    LinearDataFitter fitter;
    LinearFitModel model;
    model.offset = 1.0;
    model.slope = 2.0;
    std::vector<double> xs{0.0, 1.0}, ys{-7.0};

    EXPECT_FALSE(fitter.startFit()); // no data: nothing runs
    EXPECT_FALSE(fitter.evaluate(model, xs, ys));
    EXPECT_FALSE(fitter.evaluateOverRange(model, 3, xs, ys));
    EXPECT_EQ(ys, std::vector<double>{-7.0});

    ASSERT_TRUE(fitter.setData({1.0, 3.0}, {0.0, 0.0}));
    EXPECT_FALSE(fitter.evaluate(model, xs, ys));
    ASSERT_TRUE((fitAndWait<LinearDataFitter, LinearFitModel>(fitter)));
    EXPECT_TRUE(fitter.evaluate(model, xs, ys));
    EXPECT_EQ(ys, (std::vector<double>{1.0, 3.0}));
    EXPECT_TRUE(fitter.evaluateOverRange(model, 3, xs, ys));
    EXPECT_EQ(xs, (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(ys, (std::vector<double>{3.0, 5.0, 7.0}));

    ASSERT_TRUE(fitter.setData({1.0, 4.0}, {0.0, 0.0}));
    EXPECT_FALSE(fitter.evaluate(model, xs, ys));
    EXPECT_FALSE(fitter.evaluateOverRange(model, 3, xs, ys));
}

TEST(FitterTest, LinearSpaceCoversTheDataRange) {
    LinearDataFitter fitter;
    ASSERT_TRUE(fitter.setData({0.1, -0.3, 0.7}, {0.0, 0.0, 0.0}));
    ASSERT_TRUE((fitAndWait<LinearDataFitter, LinearFitModel>(fitter)));
    struct Case_t {
        int count;
        std::vector<double> expected;
    };
    const Case_t cases[] = {
        {-1, {}},
        {0, {}},
        {1, {0.2}},
        {2, {-0.3, 0.7}},
    };
    for (const Case_t &c : cases) {
        std::vector<double> xs{9.0};
        fitter.linearSpace(c.count, xs);
        ASSERT_EQ(xs.size(), c.expected.size()) << c.count;
        for (size_t i = 0; i < xs.size(); ++i) {
            EXPECT_DOUBLE_EQ(xs[i], c.expected[i]) << c.count;
        }
    }
    std::vector<double> xs;
    fitter.linearSpace(7, xs);
    ASSERT_EQ(xs.size(), 7u);
    EXPECT_EQ(xs.front(), -0.3);
    EXPECT_EQ(xs.back(), 0.7); // exactly the largest x
}

TEST(FitterTest, ARunningFitRefusesNewDataAndFitsAndDestructionInterruptsIt) {
    // 65 535 points keep the fit busy long enough to be seen running; the
    // refusals are asserted only while it is.
    const Data_t d = sigmoidCurve(1.0, 65535);
    auto fitter = std::make_unique<BoltzmannSigmoidDataFitter>();
    ASSERT_TRUE(fitter->setData(d.x, d.y));
    ASSERT_TRUE(fitter->startFit());
    if (fitter->isRunning()) {
        EXPECT_FALSE(fitter->setData({1.0, 2.0}, {1.0, 2.0}));
        EXPECT_FALSE(fitter->startFit());
    }
    fitter.reset(); // returns: the fit stops between two iterations
}

TEST(FitterTest, TheGaussianReportsAPositiveStdOfTheSameCurve) {
    GaussianFitModel model;
    model.amplitude = 2.0;
    model.mean = 1.0;
    model.std = -0.5;
    Data_t d;
    for (int i = 0; i < 41; ++i) {
        d.x.push_back(-1.0 + 0.1 * i);
        d.y.push_back(model.value(d.x.back()));
    }
    GaussianDataFitter fitter;
    ASSERT_TRUE(fitter.setData(d.x, d.y));
    const auto fitted = fitAndWait<GaussianDataFitter, GaussianFitModel>(fitter);
    ASSERT_TRUE(fitted);
    EXPECT_NEAR(fitted->std, 0.5, 1e-6);
    EXPECT_NEAR(fitted->mean, 1.0, 1e-6);
    EXPECT_NEAR(fitted->amplitude, -2.0, 1e-6);
}

} // namespace
