// Texts for UDS requests and responses: the service's name, its sub-function or
// data identifier and what the response said.
#pragma once

#include "protocols/bytetext.h"

#include <string>

// "ReadDataByIdentifier", or "service 0xBA" for one the tables do not know.
[[nodiscard]] std::string udsServiceText(uint8_t requestSid);
[[nodiscard]] std::string describeUdsRequest(Bytes request);
// The response to request (empty when it is not known).
[[nodiscard]] std::string describeUdsResponse(Bytes request, Bytes response);
// A response to a request with sid: positive (sid + 0x40) or negative (7F sid code).
[[nodiscard]] bool udsAnswers(uint8_t requestSid, Bytes response);
// Negative response 0x78: the answer is still to come.
[[nodiscard]] bool udsResponsePending(Bytes response);
