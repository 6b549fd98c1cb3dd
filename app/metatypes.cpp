#include "app/metatypes.h"

#include "acquisition/devicedataconsumer.h"
#include "acquisition/labbookevent.h"
#include "devicelib/measurement.h"

#include <QMetaType>
#include <QVector>

#include <string>
#include <vector>

void registerMetaTypes() {
    // The names are those the signals are declared with (the meta-type system
    // normalises the blanks before the angle brackets away). Keep the order.
    qRegisterMetaType<std::vector<std::string>>("std::vector <std::string>");
    qRegisterMetaType<QVector<double>>("QVector <double>");
    qRegisterMetaType<DeviceDataConsumer::Types_t>("DeviceDataConsumer::Types_t");
    qRegisterMetaType<vx4cl::RangedMeasurement_t>("vx4cl::RangedMeasurement_t");
    // >>> The online analyses' records join here, in this order, once analysis/
    // exists: NoiseReportConsumer::Result_t, REstimationConsumer::Result_t,
    // CEstimationConsumer::Result_t, EventDetectionConsumer::Options_t,
    // MembraneMonitorConsumer::Result_t, MembraneMonitorConsumer::Options_t,
    // VoltageAutomaticControllerConsumer::Result_t (each under its own name).
    qRegisterMetaType<LabbookEventPtr>("LabbookEventPtr");
    // >>> Then the fit models and the temperature panel's visibility, in this
    // order: LinearFitModel, BoltzmannSigmoidFitModel, GaussianFitModel,
    // CorvelTemperatureControlWidget::Visibility_t (each under its own name).
}
