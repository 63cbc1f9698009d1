/*
 * Turns a driver's short name into its library file and takes the first folder that holds it,
 * leaving the existence test to the caller's function.
 */
#include "link/driverfiles.h"

std::string findDriver(const std::string& driver, const std::vector<std::string>& folders,
                       const std::function<bool(const std::string&)>& exists)
{
    if (driver.find('/') != std::string::npos)
        return driver;
    std::string file = driver;
    for (const auto& [name, library] : DRIVER_SHORT_NAMES)
        if (driver == name)
            file = library;
    for (const std::string& folder : folders) {
        const std::string candidate = folder + "/" + file;
        if (exists(candidate))
            return candidate;
    }
    return file;
}
