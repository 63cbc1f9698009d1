#include "drivers/serial/serialenumeration.h"

#include "drivers/serial/serialtext.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// USB string descriptors hold at most 126 characters; more is not a serial.
constexpr std::size_t serialFileLimit = 512;
// sysfs nests a tty a few levels below its USB device; this only stops a runaway walk.
constexpr int ancestorLimit = 16;

// The adapters' USB vendor: the vendor's own library lists its chips alone, and so do we.
constexpr std::string_view ftdiVendor = "0403";

// Regular files only, opened without waiting: a FIFO or a device put where an
// attribute belongs must not hang the enumeration.
[[nodiscard]] std::optional<std::string> readSmallFile(const fs::path& path, std::size_t limit)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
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

[[nodiscard]] bool isFtdiDevice(const fs::path& usbDevice)
{
    const auto text = readSmallFile(usbDevice / "idVendor", 16);
    if (!text)
        return false;
    const std::string_view vendor = trimSerial(*text);
    return vendor.size() == ftdiVendor.size()
        && ::strncasecmp(vendor.data(), ftdiVendor.data(), ftdiVendor.size()) == 0;
}

// The serial of the FTDI USB device above a tty: the nearest ancestor with an idVendor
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
            if (!isFtdiDevice(dir))
                return std::nullopt;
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
