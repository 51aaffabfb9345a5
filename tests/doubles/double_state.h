// Everything the double remembers, in one object that lives as long as the
// library is loaded.
#pragma once

#include "buffer_returner.h"
#include "call_log.h"
#include "entry_answers.h"
#include "held_buffers.h"

struct DoubleState {
    static DoubleState &instance();
    // Back to the state of a freshly loaded double.
    void reset();

    CallLog calls;
    EntryAnswers answers;
    HeldBuffers buffers;
    // Last: its thread is stopped before what it uses is destroyed at unload.
    BufferReturner returner{buffers};
};
