/*
 * Sorts an adapter line by its first character alone, except that a bell must be the whole line to
 * count as a refusal.
 */
#include "protocol/linekind.h"

LineKind classifyLine(std::string_view line) noexcept
{
    if (line.empty())
        return LineKind::Empty;
    switch (line.front()) {
    case '\a':
        return line.size() == 1 ? LineKind::Refused : LineKind::Other;
    case 't':
    case 'r':
    case 'T':
    case 'R':
        return LineKind::Frame;
    case 'F':
    case 'V':
    case 'N':
    case 'E':
    case 'A':
    case 'G':
        return LineKind::Reply;
    default:
        return LineKind::Other;
    }
}
