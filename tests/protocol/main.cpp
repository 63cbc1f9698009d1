/*
 * Runs the protocol suites in turn and exits 0 only when their failure counts add up to zero.
 */
#include "protocolsuites.h"

#include <initializer_list>

int main(int argc, char** argv)
{
    int failed = 0;
    for (auto* run : {runEntryNumberTests, runTransmitLineTests, runBitRateTests, runLineSplitterTests,
                      runFrameDecoderTests, runDiagnosticsTests})
        failed += run(argc, argv);
    return failed == 0 ? 0 : 1;
}
