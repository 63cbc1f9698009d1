#include "sending/replayfile.h"

#include <charconv>
#include <cmath>

namespace {

std::vector<std::string_view> tokens(std::string_view line)
{
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r'))
            ++at;
        size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r')
            ++end;
        if (end > at)
            out.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

template <class T>
bool number(std::string_view text, T& value, int base = 10)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "1436509052.249713" to microseconds, without the rounding of a double.
bool seconds(std::string_view text, int64_t& us)
{
    const size_t dot = text.find('.');
    int64_t whole = 0;
    if (!number(text.substr(0, dot), whole) || whole < 0)
        return false;
    int64_t fraction = 0;
    if (dot != std::string_view::npos) {
        std::string_view digits = text.substr(dot + 1);
        if (digits.size() > 6)
            digits = digits.substr(0, 6);
        if (!digits.empty() && !number(digits, fraction))
            return false;
        for (size_t i = digits.size(); i < 6; ++i)
            fraction *= 10;
    }
    us = whole * 1'000'000 + fraction;
    return true;
}

template <class Fn>
void eachLine(std::string_view text, Fn fn)
{
    while (!text.empty()) {
        const size_t end = text.find('\n');
        fn(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
}

bool candumpLine(std::string_view line, TimedFrame& out)
{
    const auto parts = tokens(line);
    if (parts.size() < 3 || parts[0].size() < 3 || parts[0].front() != '(' || parts[0].back() != ')')
        return false;
    if (!seconds(parts[0].substr(1, parts[0].size() - 2), out.us))
        return false;
    const std::string_view frame = parts[2];
    const size_t hash = frame.find('#');
    if (hash == std::string_view::npos || frame.substr(hash + 1).starts_with('#'))
        return false;  // CAN FD
    const std::string_view id = frame.substr(0, hash);
    if ((id.size() != 3 && id.size() != 8) || !number(id, out.frame.id, 16) || out.frame.id > ID_MASK)
        return false;
    out.frame.flags = id.size() == 8 ? FRAME_EXTENDED : 0;
    std::string_view data = frame.substr(hash + 1);
    if (data.starts_with('R')) {
        out.frame.flags |= FRAME_REMOTE;
        unsigned dlc = 0;
        if (data.size() > 1 && (!number(data.substr(1, 1), dlc) || dlc > MAX_DLC))
            return false;
        out.frame.dlc = uint8_t(dlc);
        return true;
    }
    if (const size_t extra = data.find('_'); extra != std::string_view::npos)
        data = data.substr(0, extra);  // a DLC above 8 after the data
    std::string compact;
    for (char c : data)
        if (c != '.')
            compact += c;
    if (compact.size() % 2 != 0 || compact.size() > 16)
        return false;
    out.frame.dlc = uint8_t(compact.size() / 2);
    for (size_t i = 0; i < out.frame.dlc; ++i)
        if (!number(std::string_view(compact).substr(2 * i, 2), out.frame.data[i], 16))
            return false;
    return true;
}

bool ascLine(const std::vector<std::string_view>& parts, bool hexBase, TimedFrame& out)
{
    // time channel id direction d|r dlc bytes...
    if (parts.size() < 6 || (parts[4] != "d" && parts[4] != "r"))
        return false;
    if (parts[3] != "Rx" && parts[3] != "Tx")
        return false;
    unsigned channel = 0;
    if (!number(parts[1], channel) || !seconds(parts[0], out.us))
        return false;
    std::string_view id = parts[2];
    const bool extended = id.ends_with('x');
    if (extended)
        id.remove_suffix(1);
    if (!number(id, out.frame.id, hexBase ? 16 : 10) || out.frame.id > (extended ? ID_MASK : MAX_STANDARD_ID))
        return false;
    unsigned dlc = 0;
    if (!number(parts[5], dlc, 16) || dlc > 15)
        return false;
    out.frame.flags = uint8_t((extended ? FRAME_EXTENDED : 0) | (parts[4] == "r" ? FRAME_REMOTE : 0));
    out.frame.dlc = uint8_t(std::min<unsigned>(dlc, MAX_DLC));
    if (out.frame.remote())
        return true;
    if (parts.size() < 6 + size_t(out.frame.dlc))
        return false;
    for (size_t i = 0; i < out.frame.dlc; ++i)
        if (parts[6 + i].size() != 2 || !number(parts[6 + i], out.frame.data[i], 16))
            return false;
    return true;
}

}  // namespace

ReplayFile parseCandumpLog(std::string_view text)
{
    ReplayFile file;
    eachLine(text, [&](std::string_view line) {
        TimedFrame frame;
        if (candumpLine(line, frame))
            file.frames.push_back(frame);
        else if (!tokens(line).empty())
            ++file.skipped;
    });
    return file;
}

ReplayFile parseAscLog(std::string_view text)
{
    ReplayFile file;
    bool hexBase = true;
    eachLine(text, [&](std::string_view line) {
        const auto parts = tokens(line);
        if (parts.empty())
            return;
        if (parts.size() >= 2 && parts[0] == "base")
            hexBase = parts[1] == "hex";
        TimedFrame frame;
        if (ascLine(parts, hexBase, frame))
            file.frames.push_back(frame);
        else
            ++file.skipped;
    });
    return file;
}

ReplayFile parseReplayLog(std::string_view text)
{
    const size_t start = text.find_first_not_of(" \t\r\n");
    return start != std::string_view::npos && text[start] == '(' ? parseCandumpLog(text) : parseAscLog(text);
}
