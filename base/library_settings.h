// The library's settings from the environment that hold for every kind of
// receiver, read when a stream opens. Each has a library name; the name the
// simulated receiver once gave it still works, for the tests, benchmarks and
// users that set it (the library name wins when both are set).
#pragma once

namespace kvlib {

// KVAPI_TIME_SCALE (formerly KVSIM_TIME_SCALE): the pace of the streams the
// library's own clock paces. 1: real time; 2: twice as fast; 0: as fast as
// possible; never slower than a thousandth of real time; anything else (no
// number, negative, infinite): real time.
double streamTimeScale();

// KVAPI_TEST_PATTERN=1 (formerly KVSIM_TEST_PATTERN): a recording of any kind
// is the counter pattern instead of the receiver's audio, so that a test can
// prove the stream loses nothing.
bool testPatternWanted();

} // namespace kvlib
