/*
 * Words where and why a damaged read stopped; any other end gives an empty text.
 */
#include "formats/readresult.h"

std::string stopText(const ReadResult& result)
{
    if (result.end != ReadResult::End::Damaged)
        return {};
    const std::string where =
        result.line ? "line " + std::to_string(result.line) : "byte " + std::to_string(result.offset);
    return where + ": " + result.reason;
}
