// Hamlib's rigctld network protocol, the answers alone (no sockets): one
// command line in, its answer out, as Hamlib 4.5's NET rigctl client (model
// 2) sends and parses them. Short commands ("f", "F 14074000.000000") and
// their long names ("\get_freq"); a first character of '+', ';', '|' or ','
// asks for the extended answer, which names the command and its values and
// ends with "RPRT n" (separated by that character, '+' by newlines).
#pragma once

#include "rig_target.h"

#include <string>
#include <string_view>

namespace kvrigctl {

// Hamlib's result codes as its answers carry them ("RPRT -11").
enum class Result : int {
    Ok = 0,
    InvalidParameter = -1, // RIG_EINVAL: bad argument, or a level the rig has not
    Rejected = -9,         // RIG_ERJCTED: the receiver refused it
    NotAvailable = -11,    // RIG_ENAVAIL: a command we do not serve
};

struct Reply {
    std::string text;   // what goes back, every line ending in '\n'; empty: nothing
    bool close = false; // the client said goodbye: close after the text
};

// Answers one line (its '\n' removed; a trailing '\r' is ignored).
Reply answer(std::string_view line, RigTarget &rig);

} // namespace kvrigctl
