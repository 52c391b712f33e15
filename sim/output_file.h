// The end of an output stream of the simulator (the trace, the waveform): every write
// to it is checked here at once, through the stream's error indicator, which keeps the
// failure of any earlier write.
#pragma once

#include <cstdio>
#include <string>

// Push the stream out (and close it); false with "<path>: <reason>" in `error` when any
// write to it so far has failed, or this one does.
bool flushOutputFile(FILE* file, const std::string& path, std::string& error);
bool closeOutputFile(FILE* file, const std::string& path, std::string& error);
