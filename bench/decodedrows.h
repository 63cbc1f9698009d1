// Frame-list rows made from adapter lines as the receive path makes them, for
// filling lists directly and for the baseline.
#pragma once

#include "protocol/framerow.h"

#include <string_view>
#include <vector>

[[nodiscard]] std::vector<FrameRow> decodeRows(std::string_view bytes);
