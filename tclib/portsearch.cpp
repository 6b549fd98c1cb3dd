/*
 * Supplies the port search with its port list and description prefix, each replaceable at run
 * time; one mutex guards both replacements.
 */
#include "tclib/portsearch.h"

#include <mutex>
#include <utility>

namespace corvel {

const char *const controllerDescriptionPrefix = "cor]v[el Temperature Controller";

namespace {

std::mutex searchMutex;
PortLister installedLister;
std::string installedPrefix;

} // namespace

std::vector<serial::PortInfo> listSerialPorts() {
    PortLister lister;
    {
        // Only the copy is made under the lock, so a slow lister blocks no other caller and one
        // that calls these functions cannot deadlock.
        std::lock_guard<std::mutex> lock(searchMutex);
        lister = installedLister;
    }
    return lister ? lister() : serial::list_ports();
}

std::string descriptionPrefix() {
    std::lock_guard<std::mutex> lock(searchMutex);
    // Returned by value, so a later setDescriptionPrefix cannot change the caller's string.
    return installedPrefix.empty() ? std::string(controllerDescriptionPrefix) : installedPrefix;
}

void setPortLister(PortLister lister) {
    std::lock_guard<std::mutex> lock(searchMutex);
    installedLister = std::move(lister);
}

void setDescriptionPrefix(std::string prefix) {
    std::lock_guard<std::mutex> lock(searchMutex);
    installedPrefix = std::move(prefix);
}

} // namespace corvel
