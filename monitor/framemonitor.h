// The frame list, the known identifiers and the filter, as the window uses them.
#pragma once

#include "monitor/framelistmodel.h"
#include "monitor/idlistmodel.h"

#include <cstdint>
#include <vector>

class FrameMonitor final {
public:
    FrameMonitor();

    [[nodiscard]] FrameListModel& frames() { return m_frames; }
    [[nodiscard]] IdListModel& known() { return m_known; }
    [[nodiscard]] IdListModel& filter() { return m_filter; }

    // Records the identifier as known; true when the filter lets the frame
    // through (the filter is empty or holds the identifier).
    [[nodiscard]] bool admit(uint32_t id);
    // As admit, but the known list shows the identifier only at publishKnown(): the
    // receive path admits a whole tick's frames and then publishes once.
    [[nodiscard]] bool admitDeferred(uint32_t id);
    void publishKnown() { m_known.showRecorded(); }
    // ">>": adds those not listed yet.
    void moveToFilter(const std::vector<uint32_t>& ids);
    // "<<"
    void removeFromFilter(const std::vector<uint32_t>& ids);

private:
    FrameListModel m_frames;
    IdListModel m_known;
    IdListModel m_filter;
};
