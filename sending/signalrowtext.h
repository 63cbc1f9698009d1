// The lines of the transmit table file that give a message row its signals. They follow
// the row's line, each starting with '+':
//
//   +mux,1
//   +signal,Speed,sine,min=0,max=200,period=500
//   +signal,Gear,constant,name="D"
//   +signal,Torque,random,min=-50,max=50,seed=7,clamp
//   +signal,Level,file,file="/data/level.csv"
//   +checksum,Crc,crc8-autosar,dataid=0x0123,dataidbytes=2,bytes=0-6
//
// A signal's generator is constant (value= or name=), counter (start=, step=, wrap=),
// ramp, sine, square or triangle (min=, max=, period= in ms), random (min=, max=, seed=),
// toggle (min=, max=: even and odd frames) or file (file=); "clamp" sends values the
// signal cannot carry as the nearest it can. A checksum is crc8-sae-j1850, crc8-autosar,
// crc8 (poly=, init=, xorout=, and "reflected"), xor or sum, with an optional data ID
// (dataid=, dataidbytes= 1 or 2, dataidplace= before or after) and the bytes it covers
// (bytes= numbers and ranges separated by spaces, or none; every byte it does not touch
// when left out). Texts are in double quotes, a quote inside doubled.
#pragma once

#include "sending/signalrowspec.h"

#include <cstdint>
#include <string>
#include <string_view>

// The bytes a checksum covers as the file writes them ("0-3 5", or "none"), and back;
// false when the text is not byte numbers 0 to 7 and ranges.
[[nodiscard]] std::string coveredBytesText(uint8_t mask);
[[nodiscard]] bool parseCoveredBytes(std::string_view text, uint8_t& mask);

[[nodiscard]] std::string signalRowLines(const SignalRowSpec& spec);
// Reads one line (its '+' included) into spec; false with the reason when it cannot.
[[nodiscard]] bool parseSignalRowLine(std::string_view line, SignalRowSpec& spec, std::string& reason);
