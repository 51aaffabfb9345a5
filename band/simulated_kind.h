// The simulated receiver as a kind of receiver, for building into the
// library, so that devices 0 and 1 (with a DSP and without) work with nothing
// else installed. Its settings: "dsp = yes|no", whether the receiver has a
// DSP to stream audio, and "audio_out", its speaker.
#pragma once

#include "kind_abi.h"

extern "C" const KvBuiltInKind *kv_built_in_sim(void);
