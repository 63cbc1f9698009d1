// Screen readers announce a window by its role: Qt reads a plain QWidget as a filler
// even when it stands alone as a window, so the tool windows are given the role of one.
#pragma once

void installAccessibleWindows();
