#include "double_state.h"

DoubleState &DoubleState::instance()
{
    static DoubleState state;
    return state;
}

void DoubleState::reset()
{
    returner.finish(std::chrono::milliseconds(0));
    calls.clear();
    answers.reset();
    buffers.reset();
}
