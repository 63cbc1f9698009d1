/*
 * Tests transactions against a filter whose set criteria must all hold, while unset ones let
 * everything pass. The log scan returns indexes and can start at a later row, so rows already
 * tested need not be tested again. Those indexes shift once the log drops transactions from its
 * front.
 */
#include "protocols/transactionfilter.h"

#include "protocol/hexdigits.h"
#include "protocols/transactionlog.h"

#include <algorithm>
#include <cctype>

namespace {

char lower(char c)
{
    // tolower is undefined for negative values, which a plain char above 0x7F can be.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool containsIgnoringCase(const std::string& text, const std::string& fragment)
{
    return std::search(text.begin(), text.end(), fragment.begin(), fragment.end(),
                       [](char a, char b) { return lower(a) == lower(b); })
           != text.end();
}

std::optional<uint32_t> hexNumber(std::string_view text)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    // Eight digits fill the 32 bits; a ninth would push the first one out.
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return value;
}

} // namespace

bool matches(const Transaction& t, const TransactionFilter& filter, const PgnNamer& namer)
{
    if (filter.protocol && t.protocol != *filter.protocol)
        return false;
    // The target counts only when known, since its default of 0 would otherwise match a search for
    // address 0.
    if (filter.address && t.source != *filter.address && !(t.hasTarget && t.target == *filter.address))
        return false;
    if (filter.problemsOnly && t.ok())
        return false;
    if (!filter.service.empty()) {
        const auto number = hexNumber(filter.service);
        // The text is tried both ways: "22" finds service 0x22 and also a service text containing
        // "22".
        if (!(number && *number == t.service) && !containsIgnoringCase(serviceText(t, namer), filter.service))
            return false;
    }
    return true;
}

std::vector<size_t> filterTransactions(const TransactionLog& log, const TransactionFilter& filter, size_t from)
{
    std::vector<size_t> rows;
    for (size_t i = from; i < log.size(); ++i)
        if (matches(log.at(i), filter, log.pgnNamer()))
            rows.push_back(i);
    return rows;
}
