// One Qt Test class per area of protocol/, all run by one executable.
#pragma once

int runEntryNumberTests(int argc, char** argv);
int runTransmitLineTests(int argc, char** argv);
int runBitRateTests(int argc, char** argv);
int runLineSplitterTests(int argc, char** argv);
int runFrameDecoderTests(int argc, char** argv);
int runDiagnosticsTests(int argc, char** argv);
