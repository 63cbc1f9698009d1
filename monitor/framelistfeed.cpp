/*
 * Passes newly listed frames and clear requests on to the list model.
 */
#include "monitor/framelistfeed.h"

#include "monitor/framelistmodel.h"

void FrameListFeed::onListedFrames(std::span<const FrameRow> frames)
{
    m_model.appendRows(frames.data(), frames.size());
}

void FrameListFeed::onCleared()
{
    m_model.clear();
}
