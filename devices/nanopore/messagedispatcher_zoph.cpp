/*
 * Defines the one-channel nanopore reader by handing this object to shared helpers, which build
 * its definition, initialize it, check its protocol and size its denoiser window.
 */
#include "devices/nanopore/messagedispatcher_zoph.h"

#include "devices/common/sharedoverrides.h"
#include "devices/nanopore/nanoporechecks.h"
#include "devices/nanopore/nanoporelayout.h"

namespace vx4CommLib {

// Derived boards build on this definition, as their constructors run after it.
MessageDispatcher_Zoph::MessageDispatcher_Zoph(std::string deviceId) : MessageDispatcher(std::move(deviceId)) {
    nanopore::buildReader(*this, false);
}

void MessageDispatcher_Zoph::initializeDevice() {
    initializeOneChannelDevice(*this);
}

bool MessageDispatcher_Zoph::checkProtocolValidity(std::string &message) {
    return nanopore::checkReaderProtocol(*this, message);
}

void MessageDispatcher_Zoph::setupRawDataFilter() {
    configureRawDataFilter(denoiserWindow(nanopore::denoiser, *this));
}

} // namespace vx4CommLib
