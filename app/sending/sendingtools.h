// The windows that send through the channel, in the tool row: the transmit table and replay.
#pragma once

struct ToolContext;
class ToolRow;

inline constexpr char TRANSMIT_TABLE_BUTTON[] = "openTransmitTable";
inline constexpr char REPLAY_BUTTON[] = "openReplay";

void installSendingTools(const ToolContext& context, ToolRow& row);
