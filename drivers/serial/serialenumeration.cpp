#include "drivers/serial/serialenumeration.h"

#include "drivers/serial/serialtext.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// USB string descriptors hold at most 126 characters; more is not a serial.
constexpr std::size_t serialFileLimit = 512;
// sysfs nests a tty a few levels below its USB device; this only stops a runaway walk.
constexpr int ancestorLimit = 16;

[[nodiscard]] std::optional<std::string> readSmallFile(const fs::path& path, std::size_t limit)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::string text(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, text.data() + got, limit - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    return text;
}

[[nodiscard]] bool isUnder(const fs::path& path, const fs::path& root)
{
    return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

[[nodiscard]] fs::path rootFromEnvironment(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    return (value != nullptr && *value != '\0') ? fs::path(value) : fs::path(fallback);
}

// The serial of the USB device above a tty: the nearest ancestor with an idVendor
// file is that device. Walking further would reach the hub, whose serial is the
// host controller's and not the adapter's.
[[nodiscard]] std::optional<std::string> usbSerialOf(const fs::path& sysfs, const std::string& name)
{
    std::error_code ec;
    fs::path dir = fs::canonical(sysfs / "class" / "tty" / name / "device", ec);
    if (ec)
        return std::nullopt;
    for (int depth = 0; depth < ancestorLimit; ++depth) {
        if (dir == sysfs || !isUnder(dir, sysfs))
            return std::nullopt;
        if (fs::is_regular_file(dir / "idVendor", ec)) {
            auto text = readSmallFile(dir / "serial", serialFileLimit);
            if (!text)
                return std::nullopt;
            return std::string(trimSerial(*text));
        }
        dir = dir.parent_path();
    }
    return std::nullopt;
}

}  // namespace

std::vector<SerialDevice> enumerateSerialDevices(const fs::path& sysfsRoot, const fs::path& devRoot)
{
    std::vector<SerialDevice> devices;
    std::error_code ec;
    const fs::path sysfs = fs::canonical(sysfsRoot, ec);
    if (ec)
        return devices;
    fs::directory_iterator it(sysfs / "class" / "tty", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!isUsbTtyName(name))
            continue;
        auto serial = usbSerialOf(sysfs, name);
        if (!serial || !isUsableSerial(*serial))
            continue;
        std::string node = (devRoot / name).string();
        devices.push_back({std::move(name), std::move(*serial), std::move(node)});
    }
    std::sort(devices.begin(), devices.end(), [](const SerialDevice& a, const SerialDevice& b) {
        return ttyNameLess(a.name, b.name);
    });
    return devices;
}

std::vector<SerialDevice> enumerateSerialDevices()
{
    return enumerateSerialDevices(rootFromEnvironment("ZENTARO_SYSFS_ROOT", "/sys"),
                                  rootFromEnvironment("ZENTARO_DEV_ROOT", "/dev"));
}
