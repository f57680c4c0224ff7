// A stand-in for the map library in the main window's tests: every MAP_ call is recorded with its
// arguments as texts, and the answers that matter to the program are set by the test.
#pragma once

#include "orvenil.h"

#include <mutex>
#include <string>
#include <vector>

namespace tsr::test::map {

struct Call {
    std::string name;
    std::vector<std::string> args;
};

struct Answers {
    int initMap = 0;      // MAP_InitMap's result
    int handle = 7;       // the handle it writes
    int loadComplete = 0; // MAP_IsLoadComplete's result (0: loaded)
    int nextTrack = 3;    // the track id MAP_TKInsertTrack writes
    int convert = 0;      // MAP_FixGps' and MAP_ConvertGps' result
    double shift = 0.001; // what the conversions add to both coordinates
};

// Forgets the calls and restores the default answers.
void reset();
Answers &answers();
// A copy of the calls so far (the library may be called from any thread).
std::vector<Call> calls();
// The calls of one function, in order.
std::vector<Call> callsOf(const std::string &name);
// The names of the calls, in order.
std::vector<std::string> names();

} // namespace tsr::test::map
