// Where a device's rigctl server listens: the value of "rigctl =" in its
// section, [address:]port. The address is numeric (IPv4, or IPv6 in
// brackets: [::1]:4532) and 127.0.0.1 when left out, so that a server is
// reachable beyond this machine only when its address says so.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <string_view>
#include <variant>

namespace kvrigctl {

struct ListenAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
    std::string text; // as it is shown, e.g. "127.0.0.1:4532"
    // Reachable from elsewhere: any address but loopback's (127.0.0.0/8, ::1
    // and IPv4's loopback mapped into IPv6), wildcards among them.
    bool beyondThisMachine = false;
};

// The address, or why the value names none.
std::variant<ListenAddress, std::string> parseListenAddress(std::string_view value);

} // namespace kvrigctl
