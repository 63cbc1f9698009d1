// A fake sysfs and /dev in a temporary folder, laid out the way the kernel lays out
// USB serial ttys, for the serial driver's tests.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <unistd.h>

class FakeSysfs final {
public:
    FakeSysfs()
        : m_sysfsRoot(m_dir.path() + "/sys")
        , m_devRoot(m_dir.path() + "/dev")
    {
        QDir().mkpath(m_sysfsRoot + "/class/tty");
        QDir().mkpath(m_devRoot);
        // The root hub above every adapter has a serial of its own, which must never
        // be taken for the adapter's.
        writeFile(hub() + "/idVendor", "1d6b\n");
        writeFile(hub() + "/serial", "0000:00:14.0\n");
    }

    [[nodiscard]] bool isValid() const { return m_dir.isValid(); }
    [[nodiscard]] const QString& sysfsRoot() const { return m_sysfsRoot; }
    [[nodiscard]] const QString& devRoot() const { return m_devRoot; }

    // A tty on a USB device: ttyUSB sits below a usb-serial port device, ttyACM right
    // below the interface. A null serial leaves the device without a serial file.
    void addUsbTty(const QString& name, const QString& usbDevice, const QByteArray& serial,
                   const QByteArray& vendor = "0403\n")
    {
        const QString device = hub() + "/" + usbDevice;
        writeFile(device + "/idVendor", vendor);
        writeFile(device + "/idProduct", "6001\n");
        if (!serial.isNull())
            writeFile(device + "/serial", serial);
        const QString interface = device + "/" + usbDevice + ":1.0";
        QString ttyDir;
        QString deviceLink;
        if (name.startsWith("ttyACM")) {
            ttyDir = interface + "/tty/" + name;
            deviceLink = "../../../" + usbDevice + ":1.0";
        } else {
            ttyDir = interface + "/" + name + "/tty/" + name;
            deviceLink = "../../../" + name;
        }
        QDir().mkpath(ttyDir);
        link(deviceLink, ttyDir + "/device");
        link("../.." + ttyDir.mid(m_sysfsRoot.size()), m_sysfsRoot + "/class/tty/" + name);
    }

    // A tty that is not on USB at all.
    void addPlatformTty(const QString& name)
    {
        const QString ttyDir = m_sysfsRoot + "/devices/platform/serial8250/tty/" + name;
        QDir().mkpath(ttyDir);
        link("../../../serial8250", ttyDir + "/device");
        link("../../devices/platform/serial8250/tty/" + name, m_sysfsRoot + "/class/tty/" + name);
    }

    // A tty whose device link points anywhere, even out of the tree.
    void addTtyWithDeviceLink(const QString& name, const QString& target)
    {
        const QString ttyDir = m_sysfsRoot + "/class/tty/" + name;
        QDir().mkpath(ttyDir);
        link(target, ttyDir + "/device");
    }

    // The path of the USB device's folder that addUsbTty made.
    [[nodiscard]] QString usbDevicePath(const QString& usbDevice) const { return hub() + "/" + usbDevice; }

    // The device node the driver opens: a link to a real tty, e.g. a pty slave.
    void addDevLink(const QString& name, const QString& target) { link(target, m_devRoot + "/" + name); }

    void exportRoots() const
    {
        qputenv("ZENTARO_SYSFS_ROOT", QFile::encodeName(m_sysfsRoot));
        qputenv("ZENTARO_DEV_ROOT", QFile::encodeName(m_devRoot));
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(path.section('/', 0, -2));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }

    static void link(const QString& target, const QString& path)
    {
        if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) != 0)
            qWarning("symlink %s failed", qPrintable(path));
    }

private:
    [[nodiscard]] QString hub() const { return m_sysfsRoot + "/devices/pci0000:00/0000:00:14.0/usb1"; }

    QTemporaryDir m_dir;  // first: the roots below are made from its path
    const QString m_sysfsRoot;
    const QString m_devRoot;
};
