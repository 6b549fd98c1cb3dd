#ifndef VX4_ANALYSIS_FITMODELS_H
#define VX4_ANALYSIS_FITMODELS_H

#include <QMetaType>

#include <vector>

// A curve the fitters fit: a few double parameters in a fixed order and the
// curve's value at x.
class IFitModel {
public:
    virtual ~IFitModel() = default;
    virtual int parameterCount() const = 0;
    virtual std::vector<double> parameters() const = 0;
    // Takes the first parameterCount() values of `values`.
    virtual void setParameters(const std::vector<double> &values) = 0;
    virtual double value(double x) const = 0;
};

// slope·x + offset.
class LinearFitModel : public IFitModel {
public:
    double offset = 0.0;
    double slope = 0.0;

    int parameterCount() const override { return 2; }
    std::vector<double> parameters() const override { return {offset, slope}; }
    void setParameters(const std::vector<double> &values) override;
    double value(double x) const override { return slope * x + offset; }
};

// (max − min) / (1 + exp((V½ − x) / s)) + min.
class BoltzmannSigmoidFitModel : public IFitModel {
public:
    double minActivation = 0.0;
    double maxActivation = 0.0;
    double halfActivationVoltage = 0.0;
    double inverseSlope = 1.0;

    int parameterCount() const override { return 4; }
    std::vector<double> parameters() const override {
        return {minActivation, maxActivation, halfActivationVoltage, inverseSlope};
    }
    void setParameters(const std::vector<double> &values) override;
    double value(double x) const override;
};

// amplitude / (√(2π)·std) · exp(−(x − mean)² / (2·std²)); amplitude is the
// area under the curve.
class GaussianFitModel : public IFitModel {
public:
    double amplitude = 0.0;
    double mean = 0.0;
    double std = 1.0;

    int parameterCount() const override { return 3; }
    std::vector<double> parameters() const override { return {amplitude, mean, std}; }
    void setParameters(const std::vector<double> &values) override;
    double value(double x) const override;
};

Q_DECLARE_METATYPE(LinearFitModel)
Q_DECLARE_METATYPE(BoltzmannSigmoidFitModel)
Q_DECLARE_METATYPE(GaussianFitModel)

// Registers the three models under their class names for queued signals.
void registerFitModelMetaTypes();

#endif
