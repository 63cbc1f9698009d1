/*
 * Gives the send benchmarks one interface over two adapters, so a run need not know which one is
 * below the window. Each class owns its window and forwards most calls to it; what differs is how
 * bus traffic is set and how the written lines are collected. Both return those lines as counts
 * keyed by the text without its terminator, so the callers can compare them in the same way.
 */
#include "bench/sendlinks.h"

#include "bench/ptyrig.h"
#include "bench/windowharness.h"
#include "drivers/sim/simcontrol.h"

namespace {

// The simulated adapter starts afresh with a quiet bus before the window loads it.
const QString& quietSimulator(const QString& driver)
{
    // Runs inside the initializer of m_window, which is the last point before the harness gets the
    // driver path; in the constructor's body it would come too late.
    zsim_reset();
    zsim_set_traffic(0);
    return driver;
}

class SimLink final : public SendLink {
public:
    explicit SimLink(const QString& driver)
        : m_window(quietSimulator(driver))
    {
    }
    QString name() const override { return QStringLiteral("simulated adapter"); }
    CZentaroDlg* dlg() override { return &m_window.dlg(); }
    bool open() override { return m_window.open(); }
    QStringList messages() const override { return m_window.messages; }
    void setBusRate(int framesPerSecond) override
    {
        // The rate is set before traffic is switched on. For 0 the rate is left alone and only the
        // traffic stops.
        if (framesPerSecond > 0)
            zsim_set_traffic_rate(framesPerSecond);
        zsim_set_traffic(framesPerSecond > 0 ? 1 : 0);
    }
    std::map<QByteArray, uint64_t> takeWritten() override
    {
        std::map<QByteArray, uint64_t> lines;
        QByteArray bytes(64 << 20, '\0');
        const size_t length = zsim_take_written(bytes.data(), size_t(bytes.size()));
        // The returned length is capped at the buffer's 64 MiB, so a larger value cannot reach
        // past the bytes held.
        bytes.truncate(qsizetype(std::min<size_t>(length, size_t(bytes.size()))));
        // Text ending in a carriage return leaves an empty last piece when split, which is no
        // line.
        for (const QByteArray& line : bytes.split('\r'))
            if (!line.isEmpty())
                ++lines[line];
        return lines;
    }

private:
    WindowHarness m_window;
};

class PtyLink final : public SendLink {
public:
    explicit PtyLink(const QString& serialDriver)
        : m_rig(serialDriver)
    {
    }
    QString name() const override { return QStringLiteral("serial driver over a pseudo-terminal"); }
    CZentaroDlg* dlg() override { return m_rig.dlg.get(); }
    bool open() override { return m_rig.open(); }
    QStringList messages() const override { return m_rig.messages; }
    void setBusRate(int framesPerSecond) override { m_rig.adapter.setRate(framesPerSecond); }
    std::map<QByteArray, uint64_t> takeWritten() override
    {
        std::map<QByteArray, uint64_t> lines;
        // The adapter already returns counts per line, so they are copied and not added up.
        for (const auto& [line, count] : m_rig.adapter.takeHostLines())
            lines[QByteArray::fromStdString(line)] = count;
        return lines;
    }

private:
    PtyRig m_rig;
};

}  // namespace

std::unique_ptr<SendLink> makeSimLink(const QString& simDriver)
{
    return std::make_unique<SimLink>(simDriver);
}

std::unique_ptr<SendLink> makePtyLink(const QString& serialDriver)
{
    return std::make_unique<PtyLink>(serialDriver);
}
