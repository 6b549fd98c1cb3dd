#ifndef VX4_APP_DEVICETOOLDOCKS_H
#define VX4_APP_DEVICETOOLDOCKS_H

// The debug dock is offered while the developer's marker file is present
// (debugMarkerPresent, looked at on the first connection).
#include "widgets/debugmarker.h"

class QDockWidget;
class QWidget;

// Two small docks of device services that have no dock class of their own:
// plain QDockWidgets whose controls call the device library directly, in the
// GUI thread, and ignore its answers. The caller places them (the main
// window floats both beside its right area) and deletes them at disconnect,
// which also removes every connection of their controls.

// "TTL" ("ttlDw"), for devices with a TTL pulse output: from top to bottom
// "Duration [us]" (1 to 200 µs), "Period [ms]" (1 to 1000 ms), "Delay [us]"
// (0 to 200 µs), each a label and a spin box with one decimal, "Pulses" (a
// label and a count from 0 to 14000) and "Start". Finishing the edit of any
// box stages all four parameters in the device (setTtlParameters: duration,
// delay, period, count); "Start" stages them again, then starts the train.
QDockWidget *createTtlDock(QWidget *parent = nullptr);

// "Debug" ("debugDw"), the developer's dock: sets one bit ("Byte", "Bit",
// "Status", "Apply bit") or the 7 payload bits ("Value", shown in hexadecimal
// below it once changed, "Apply value") of one byte of the command message,
// and writes or reads one 16-bit word of the device's SPI EEPROM ("Eeprom
// Address", "Eeprom Value", "Eeprom write", "Eeprom read") with the EEPROM
// access mode on for the duration of the access (the stream pauses). The
// byte index runs from 1 (the start byte 0 is never written) to the last
// byte of the connected device's command message. A failed read shows 0.
QDockWidget *createDebugDock(QWidget *parent = nullptr);

#endif
