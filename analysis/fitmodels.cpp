/*
 * Maps a flat list of fitted values onto named model parameters by position, so the order used
 * here must match the fitter's, and evaluates the sigmoid and Gaussian curves.
 */
#include "analysis/fitmodels.h"

#include <cmath>

// at() throws std::out_of_range when the list is too short; extra values are ignored.
void LinearFitModel::setParameters(const std::vector<double> &values) {
    offset = values.at(0);
    slope = values.at(1);
}

void BoltzmannSigmoidFitModel::setParameters(const std::vector<double> &values) {
    minActivation = values.at(0);
    maxActivation = values.at(1);
    halfActivationVoltage = values.at(2);
    inverseSlope = values.at(3);
}

// At x = halfActivationVoltage the exponential is 1, giving the midpoint: 5 for limits 0 and 10.
double BoltzmannSigmoidFitModel::value(double x) const {
    return (maxActivation - minActivation) / (1.0 + std::exp((halfActivationVoltage - x) / inverseSlope)) +
           minActivation;
}

void GaussianFitModel::setParameters(const std::vector<double> &values) {
    amplitude = values.at(0);
    mean = values.at(1);
    std = values.at(2);
}

// The amplitude is the area under the curve, not its peak: amplitude 100 with std 2 peaks at about
// 19.9.
double GaussianFitModel::value(double x) const {
    const double d = x - mean;
    return amplitude / (std::sqrt(2.0 * M_PI) * std) * std::exp(-d * d / (2.0 * std * std));
}

void registerFitModelMetaTypes() {
    qRegisterMetaType<LinearFitModel>("LinearFitModel");
    qRegisterMetaType<BoltzmannSigmoidFitModel>("BoltzmannSigmoidFitModel");
    qRegisterMetaType<GaussianFitModel>("GaussianFitModel");
}
