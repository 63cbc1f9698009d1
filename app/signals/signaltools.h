// The signal tools under the main window: the loaded DBC files, the decoded-values
// window and the plot window, each opened from the tool row.
#pragma once

struct ToolContext;
class ToolRow;

// Creates the DBC file list (loading the remembered files) and the tool buttons.
void installSignalTools(const ToolContext& context, ToolRow& row);
