// The transmit table sending 50 DBC messages by their signals at 10 ms (counter, toggle,
// named constant, ramp, sine, square, triangle, random, and a CRC-8 in each) while the
// bus streams 9,000 frames/s: what making a frame costs on the sender's thread, how late
// the frames go, how often the sender woke for them and waited for a processor, and
// whether the frames listed "Out" and written to the adapter carry counters without gaps
// and right CRCs.
#pragma once

#include "bench/benchreport.h"
#include "bench/sendlinks.h"

void signalRowsRun(const LinkMaker& makeLink, int seconds, BenchReport& report);
