// SIGINT, SIGTERM and SIGHUP as a descriptor to poll: the handler only
// writes one byte into a pipe, and the recording ends its file outside it.
#pragma once

namespace kvrec {

// Installs the handlers; the read end of the pipe, or -1.
int stopSignalDescriptor();
bool stopAsked();

} // namespace kvrec
