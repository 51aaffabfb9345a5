#include "listen_address.h"

#include "whole_number.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

namespace kvrigctl {

std::variant<ListenAddress, std::string> parseListenAddress(std::string_view value)
{
    std::string_view host = "127.0.0.1";
    std::string_view port = value;
    bool bracketed = false;
    if (!value.empty() && value.front() == '[') {
        const std::size_t close = value.find(']');
        if (close == std::string_view::npos || value.substr(close + 1, 1) != ":")
            return std::string("an IPv6 address is written [address]:port");
        host = value.substr(1, close - 1);
        port = value.substr(close + 2);
        bracketed = true;
    } else if (const std::size_t colon = value.rfind(':'); colon != std::string_view::npos) {
        host = value.substr(0, colon);
        port = value.substr(colon + 1);
    }
    const std::optional<unsigned> number = kv::wholeNumber<unsigned>(port);
    if (!number || *number == 0 || *number > 65535)
        return "'" + std::string(port) + "' is no port (1 .. 65535)";

    const std::string hostText(host);
    const auto portNumber = htons(static_cast<std::uint16_t>(*number));
    ListenAddress listen;
    const auto keep = [&](const auto &address, std::string shown) {
        std::memcpy(&listen.address, &address, sizeof address);
        listen.length = sizeof address;
        listen.text = std::move(shown) + ":" + std::to_string(*number);
    };
    if (bracketed) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = portNumber;
        if (inet_pton(AF_INET6, hostText.c_str(), &address.sin6_addr) != 1)
            return "'" + hostText + "' is no numeric IPv6 address";
        const in6_addr &host6 = address.sin6_addr;
        listen.beyondThisMachine =
            !IN6_IS_ADDR_LOOPBACK(&host6) && !(IN6_IS_ADDR_V4MAPPED(&host6) && host6.s6_addr[12] == IN_LOOPBACKNET);
        keep(address, "[" + hostText + "]");
        return listen;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = portNumber;
    if (inet_pton(AF_INET, hostText.c_str(), &address.sin_addr) != 1)
        return "'" + hostText + "' is no numeric IPv4 address ([address]:port for IPv6)";
    listen.beyondThisMachine = (ntohl(address.sin_addr.s_addr) >> IN_CLASSA_NSHIFT) != IN_LOOPBACKNET;
    keep(address, hostText);
    return listen;
}

} // namespace kvrigctl
