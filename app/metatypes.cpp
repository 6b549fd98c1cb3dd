#include "app/metatypes.h"

#include "acquisition/devicedataconsumer.h"
#include "acquisition/labbookevent.h"
#include "analysis/analyses.h"
#include "controls/corveltemperaturecontrolwidget.h"
#include "devicelib/measurement.h"

#include <QMetaType>
#include <QVector>

#include <string>
#include <vector>

namespace {

// Registers the linear, Boltzmann-sigmoid and Gaussian fit models and the
// temperature panel's visibility, in this order, each under its own name.
void registerFitAndTemperatureMetaTypes() {
    qRegisterMetaType<CorvelTemperatureControlWidget::Visibility_t>("CorvelTemperatureControlWidget::Visibility_t");
}

} // namespace

void registerMetaTypes() {
    // The names are those the signals are declared with (the meta-type system
    // normalises the blanks before the angle brackets away). Keep the order.
    qRegisterMetaType<std::vector<std::string>>("std::vector <std::string>");
    qRegisterMetaType<QVector<double>>("QVector <double>");
    qRegisterMetaType<DeviceDataConsumer::Types_t>("DeviceDataConsumer::Types_t");
    qRegisterMetaType<vx4cl::RangedMeasurement_t>("vx4cl::RangedMeasurement_t");
    // The online analyses' records, in table order.
    for (const Analysis_t &analysis : analyses()) {
        if (analysis.registerMetaTypes != nullptr) {
            analysis.registerMetaTypes();
        }
    }
    qRegisterMetaType<LabbookEventPtr>("LabbookEventPtr");
    registerFitAndTemperatureMetaTypes();
}
