// A rigctld-protocol server for one open receiver: it listens on its
// address and answers every client (rigctl_protocol.h) on a thread of its
// own, which nothing else ever waits for but the server's end.
//
// A client is never waited for: sockets are non-blocking, each client's
// input holds at most one line of MaxLineBytes (a longer line closes that
// client) and its unsent answers about MaxPendingBytes (then the server reads
// no more from it until it has taken them), and as many again in the
// kernel's send buffer. A client that holds a line begun and unfinished
// for 5 s is closed. At most MaxClients at once: a client beyond that takes
// the place of the one that sent no line for longest (a logger that polls
// keeps its place; one idle for long keeps it until the table is full),
// which is said on standard error the first time. A client that would leave
// the process fewer than DescriptorReserve descriptors free is closed at
// once, said the same way: the program it runs in keeps room to open a
// recording's file or another device.
#pragma once

#include "file_descriptor.h"
#include "listen_address.h"
#include "rig_target.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>

namespace kvrigctl {

class RigctlServer {
public:
    static constexpr std::size_t MaxClients = 64;
    static constexpr std::size_t MaxLineBytes = 4096;
    static constexpr std::size_t MaxPendingBytes = 16 * 1024;
    // Opening the simulated receiver with its speaker playing and its own
    // server takes 7 descriptors, a recording's file 1: room for both, twice.
    static constexpr std::size_t DescriptorReserve = 16;

    // Writes one line on standard error.
    using Say = std::function<void(const std::string &text)>;

    // Listens on address for rig, or why it cannot (the port is taken, say).
    static std::variant<std::unique_ptr<RigctlServer>, std::string> start(const ListenAddress &address,
                                                                          std::unique_ptr<RigTarget> rig, Say say);

    RigctlServer(const RigctlServer &) = delete;
    RigctlServer &operator=(const RigctlServer &) = delete;
    // Stops at once: every client is disconnected and the thread joined.
    ~RigctlServer();

    // Where it listens.
    const ListenAddress &address() const { return address_; }

private:
    RigctlServer(ListenAddress address, FileDescriptor listening, FileDescriptor stop, std::unique_ptr<RigTarget> rig,
                 Say say);
    void serve();

    const ListenAddress address_;
    FileDescriptor listening_;
    FileDescriptor stop_; // an eventfd: written once to end serve()
    std::unique_ptr<RigTarget> rig_;
    Say say_;
    std::thread thread_;
};

} // namespace kvrigctl
