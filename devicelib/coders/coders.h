#ifndef VX4_DEVICELIB_CODERS_CODERS_H
#define VX4_DEVICELIB_CODERS_CODERS_H

// Every command coder, for the device definitions.
#include "devicelib/coders/boolarraycoder.h"
#include "devicelib/coders/boolcoder.h"
#include "devicelib/coders/boolnegatedarraycoder.h"
#include "devicelib/coders/boolonehotcoder.h"
#include "devicelib/coders/boolrandomarraycoder.h"
#include "devicelib/coders/commandcoder.h"
#include "devicelib/coders/doublecoder.h"
#include "devicelib/coders/doubleoffsetbinarycoder.h"
#include "devicelib/coders/doublesignabscoder.h"
#include "devicelib/coders/doubletwoscompcoder.h"
#include "devicelib/coders/ensemblecoder.h"

#endif
