/*
 * Formats numbers and byte strings as text for the decoders and reads big-endian numbers from
 * bytes.
 */
#include "protocols/bytetext.h"

#include "protocol/hexdigits.h"
#include "protocols/transaction.h"

std::string hexValue(uint32_t value, int digits)
{
    std::string out;
    appendHex(out, value, digits);
    return out;
}

std::string valueText(Bytes bytes)
{
    size_t end = bytes.size();
    while (end > 0 && (bytes[end - 1] == 0 || bytes[end - 1] == ' '))
        --end;
    bool printable = end > 0;
    for (size_t i = 0; i < end && printable; ++i)
        printable = bytes[i] >= 0x20 && bytes[i] < 0x7F && bytes[i] != '"';
    if (printable)
        return '"' + std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end)) + '"';
    // Reached for a quote, a non-printable byte or nothing left after trimming; the hex includes
    // the trimmed bytes.
    return hexBytes(bytes.data(), bytes.size());
}

uint32_t bigEndian(Bytes bytes, size_t at, size_t count)
{
    // Bytes past the end are skipped, not read as 0: count 4 over 12 34 gives 0x1234.
    uint32_t value = 0;
    for (size_t i = at; i < at + count && i < bytes.size(); ++i)
        value = (value << 8) | bytes[i];
    return value;
}
