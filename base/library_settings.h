// The library's settings from the environment, all read here and nowhere
// else: those that hold for every kind of receiver, the speakers', the
// chain's and the simulated receiver's, and where the device table is. Each
// has a library name; those the simulated receiver once gave a name of its
// own still work under it, for the tests, benchmarks and users that set it
// (the library name wins when both are set).
#pragma once

#include <string>

namespace kvlib {

// KVAPI_TIME_SCALE (formerly KVSIM_TIME_SCALE), read when a stream opens: the
// pace of the streams the library's own clock paces. 1: real time; 2: twice
// as fast; 0: as fast as possible; never slower than a thousandth of real
// time; anything else (no number, negative, infinite): real time. Written
// with a decimal point whatever the process's locale.
double streamTimeScale();

// KVAPI_TEST_PATTERN=1 (formerly KVSIM_TEST_PATTERN), read when a stream
// opens: a recording of any kind is the counter pattern instead of the
// receiver's audio, so that a test can prove the stream loses nothing.
bool testPatternWanted();

// KVAPI_PLAYBACK_FILE (formerly KVSIM_PLAYBACK_FILE), read when a stream
// opens: the simulated receiver appends every played buffer to that file
// instead of its speaker. Empty when unset.
std::string playbackFile();

// KVAPI_SPEAKER=off (or no, 0), read when a receiver opens: every receiver's
// speaker is off, for tests and benchmarks that need silence and their own
// pace.
bool speakersEnabled();

// KVAPI_DSP_KERNELS=portable: the receiver chain uses its portable kernels
// even where faster ones run. Read once, as the chain's object loads.
bool portableKernelsWanted();

// Where the device table is read from: $KVAPI_RECEIVERS when set and not
// empty; else $XDG_CONFIG_HOME/kvapi/receivers.ini when that is an absolute
// path; else $HOME/.config/kvapi/receivers.ini.
struct ReceiversFile {
    std::string path;   // empty when there is none (neither XDG_CONFIG_HOME nor HOME usable)
    bool named = false; // named by KVAPI_RECEIVERS: then a missing file is a problem
};
ReceiversFile receiversFile();

} // namespace kvlib
