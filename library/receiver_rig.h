// An open receiver as its rigctl server sees it: the same Receiver, through
// the same calls, as the entries.
#pragma once

#include "receiver.h"
#include "rig_target.h"

#include <memory>

namespace kvlib {

// Keeps the receiver alive for as long as the server holds it.
std::unique_ptr<kvrigctl::RigTarget> rigOf(std::shared_ptr<Receiver> receiver);

} // namespace kvlib
