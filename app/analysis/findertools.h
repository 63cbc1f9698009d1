// The tools for finding undocumented signals: the bit sniffer and the signal finder.
#pragma once

#include "app/tools/toolcontext.h"

class ToolRow;

void installFinderTools(const ToolContext& context, ToolRow& row);
