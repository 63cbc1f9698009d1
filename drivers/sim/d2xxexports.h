// The D2XX entry points a driver library of ours exports, declared from the one list in
// link/d2xx.h so that their signatures cannot drift from what the link binds.
#pragma once

#include "link/d2xx.h"

#define ZENTARO_DECLARE_D2XX_EXPORT(name, result, params) \
    extern "C" __attribute__((visibility("default"))) result name params;
ZENTARO_D2XX_EXPORTS(ZENTARO_DECLARE_D2XX_EXPORT)
ZENTARO_EXTENSION_EXPORTS(ZENTARO_DECLARE_D2XX_EXPORT)
#undef ZENTARO_DECLARE_D2XX_EXPORT
