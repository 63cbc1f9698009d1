// What a tool window works with instead of the main window: the adapter session, the
// decoded-frame stream, the frame list with its identifier lists and its view, the
// info box, and the way to ask the operator. Tool windows are children of `owner`.
#pragma once

class AdapterChannel;
class CapturePipeline;
class FrameListView;
class FrameMonitor;
class InfoBox;
class Prompt;
class QWidget;

struct ToolContext {
    QWidget& owner;
    AdapterChannel& channel;
    CapturePipeline& capture;
    FrameMonitor& monitor;
    FrameListView& frameList;
    InfoBox& info;
    Prompt& prompt;
};
