// Names of UDS services, negative response codes, sub-functions and common data
// identifiers; empty for values the tables do not know.
#pragma once

#include <cstdint>
#include <string_view>

[[nodiscard]] std::string_view udsServiceName(uint8_t requestSid);
[[nodiscard]] std::string_view udsNegativeResponseName(uint8_t code);
// The sub-function of services that have named ones (the suppress bit cleared).
[[nodiscard]] std::string_view udsSubFunctionName(uint8_t requestSid, uint8_t subFunction);
[[nodiscard]] std::string_view udsDataIdentifierName(uint16_t did);
// True for services whose second byte is a sub-function.
[[nodiscard]] bool udsHasSubFunction(uint8_t requestSid);
