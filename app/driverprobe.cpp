/*
 * Clears any stale loader error, tries the library, and returns the reason for a failure.
 */
#include "app/driverprobe.h"

#include <dlfcn.h>

std::string driverLoadError(const std::string& path)
{
    dlerror();
    if (dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
        return {};
    const char* reason = dlerror();
    return reason ? reason : "unknown reason";
}
