/*
 * Turns a send's verdict into fixed lower-case text, giving an empty string for a value outside
 * the enum.
 */
#include "sending/sendverdict.h"

const char* verdictText(SendVerdict verdict) noexcept
{
    switch (verdict) {
    case SendVerdict::Accepted:
        return "accepted";
    case SendVerdict::Refused:
        return "refused";
    case SendVerdict::TimedOut:
        return "timed out";
    case SendVerdict::ChannelClosed:
        return "channel closed";
    }
    return "";
}
