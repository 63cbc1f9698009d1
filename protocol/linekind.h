// What an adapter line is, told by its first character.
#pragma once

#include <string_view>

enum class LineKind {
    Empty,    // a CR alone: the adapter accepted a command
    Refused,  // the bell: the adapter refused a command
    Frame,    // t r T R: a frame from the bus
    Reply,    // F V N E A G: answer to a diagnostic command
    Other,    // anything else is ignored
};

[[nodiscard]] LineKind classifyLine(std::string_view line) noexcept;
