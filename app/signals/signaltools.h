// The signal tools under the main window: the loaded DBC files, the decoded-values
// window and the plot window, each opened from the tool row.
#pragma once

#include "app/signals/signaldatabases.h"

class InfoBox;
struct ToolContext;
class ToolRow;

// Files not loaded and warnings about files that did, in the info box.
void showDbcOutcome(InfoBox& info, const SignalDatabases::Outcome& outcome);

// Creates the DBC file list (loading the remembered files) and the tool buttons.
void installSignalTools(const ToolContext& context, ToolRow& row);
