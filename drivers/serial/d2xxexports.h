// The D2XX entry points this library exports, exactly the ones the link binds, and our
// extensions that report receive overruns and when the bytes arrived.
#pragma once

#include "link/d2xx.h"

#define ZENTARO_SERIAL_EXPORT(name, result, parameters) \
    extern "C" __attribute__((visibility("default"))) result name parameters;
ZENTARO_D2XX_EXPORTS(ZENTARO_SERIAL_EXPORT)
ZENTARO_EXTENSION_EXPORTS(ZENTARO_SERIAL_EXPORT)
#undef ZENTARO_SERIAL_EXPORT
