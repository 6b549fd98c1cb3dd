#ifndef CORVEL_TCLIB_PORTSEARCH_H
#define CORVEL_TCLIB_PORTSEARCH_H

#include <serial.h>

#include <functional>
#include <string>
#include <vector>

namespace corvel {

// The device description by which the controller's port is recognised: a
// description that begins with these characters (case-sensitive) matches.
extern const char *const controllerDescriptionPrefix;

using PortLister = std::function<std::vector<serial::PortInfo>()>;

// The serial ports of the computer, in the serial library's order.
std::vector<serial::PortInfo> listSerialPorts();
// The description prefix the port search looks for.
std::string descriptionPrefix();

// Pseudo-terminals are not listed by the operating system, so tests replace
// the lister and the prefix. An empty lister restores serial::list_ports, an
// empty prefix restores controllerDescriptionPrefix.
void setPortLister(PortLister lister);
void setDescriptionPrefix(std::string prefix);

} // namespace corvel

#endif
