#include "rigctl_server.h"

#include "client_connection.h"
#include "free_descriptors.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <list>
#include <optional>
#include <vector>

namespace kvrigctl {
namespace {

constexpr int Backlog = 16;
// Out of descriptors, a waiting connection cannot be taken and keeps the
// listening socket readable: it is left unpolled this long instead of spun on.
constexpr int AcceptPauseMs = 100;
// A client's answers the kernel holds for it: as many as the server holds
// (the kernel grants twice this, half for its own bookkeeping). Left to
// itself it grows a send buffer to megabytes for a client that never reads.
constexpr int SendBufferBytes = static_cast<int>(RigctlServer::MaxPendingBytes);

std::string errorText(int error) { return std::strerror(error); }

using Clock = ClientConnection::Clock;

// A line arrives whole from every client there is; one begun and not
// finished for this long is a client holding its place without a word.
constexpr auto PartialLineTimeout = std::chrono::seconds(5);

bool heldTooLong(const ClientConnection &client, Clock::time_point now)
{
    const std::optional<Clock::time_point> since = client.partialSince();
    return since && now - *since >= PartialLineTimeout;
}

// Until the first partial line is held too long, or the pause after running
// out of descriptors ends; -1: no end.
int pollTimeoutMs(const std::list<ClientConnection> &clients, bool acceptPaused)
{
    std::optional<Clock::time_point> next;
    for (const ClientConnection &client : clients)
        if (const std::optional<Clock::time_point> since = client.partialSince())
            next = std::min(next.value_or(Clock::time_point::max()), *since + PartialLineTimeout);
    int timeout = acceptPaused ? AcceptPauseMs : -1;
    if (next) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
        const int leftMs = static_cast<int>(std::max<decltype(left)>(left, 0));
        timeout = timeout < 0 ? leftMs : std::min(timeout, leftMs);
    }
    return timeout;
}

} // namespace

std::variant<std::unique_ptr<RigctlServer>, std::string> RigctlServer::start(const ListenAddress &address,
                                                                             std::unique_ptr<RigTarget> rig, Say say)
{
    FileDescriptor listening(::socket(address.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listening.valid())
        return "cannot make a socket: " + errorText(errno);
    // A server opened again soon after it closed finds its port in TIME_WAIT.
    const int yes = 1;
    ::setsockopt(listening.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // [::] takes IPv4 too, whatever the system's default (net.ipv6.bindv6only).
    const int no = 0;
    if (address.address.ss_family == AF_INET6)
        ::setsockopt(listening.get(), IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    if (::bind(listening.get(), reinterpret_cast<const sockaddr *>(&address.address), address.length) != 0)
        return "cannot listen on " + address.text + ": " + errorText(errno);
    if (::listen(listening.get(), Backlog) != 0)
        return "cannot listen on " + address.text + ": " + errorText(errno);
    FileDescriptor stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop.valid())
        return "cannot make an eventfd: " + errorText(errno);
    return std::unique_ptr<RigctlServer>(
        new RigctlServer(address, std::move(listening), std::move(stop), std::move(rig), std::move(say)));
}

RigctlServer::RigctlServer(ListenAddress address, FileDescriptor listening, FileDescriptor stop,
                           std::unique_ptr<RigTarget> rig, Say say)
    : address_(std::move(address)), listening_(std::move(listening)), stop_(std::move(stop)), rig_(std::move(rig)),
      say_(std::move(say))
{
    thread_ = std::thread([this] {
        try {
            serve();
        } catch (...) {
            say_("stops: out of memory");
        }
    });
}

RigctlServer::~RigctlServer()
{
    const std::uint64_t one = 1;
    // An eventfd's counter cannot overflow from one write; a failure here
    // would only mean the thread has ended already.
    [[maybe_unused]] const ssize_t written = ::write(stop_.get(), &one, sizeof one);
    thread_.join();
}

void RigctlServer::serve()
{
    std::list<ClientConnection> clients;
    std::vector<pollfd> polled;
    bool limitSaid = false;
    bool reserveSaid = false;
    bool acceptPaused = false;
    for (;;) {
        polled.clear();
        polled.push_back({stop_.get(), POLLIN, 0});
        polled.push_back({listening_.get(), static_cast<short>(acceptPaused ? 0 : POLLIN), 0});
        for (const ClientConnection &client : clients) {
            const auto events =
                static_cast<short>((client.wantsRead() ? POLLIN : 0) | (client.wantsWrite() ? POLLOUT : 0));
            polled.push_back({client.fd(), events, 0});
        }
        if (::poll(polled.data(), polled.size(), pollTimeoutMs(clients, acceptPaused)) < 0) {
            if (errno == EINTR)
                continue;
            say_("stops: " + errorText(errno));
            return;
        }
        if (polled[0].revents)
            return; // every client's socket closes with its connection

        const Clock::time_point now = Clock::now();
        auto at = polled.begin() + 2;
        for (auto client = clients.begin(); client != clients.end(); ++at) {
            if (at->revents & (POLLIN | POLLHUP | POLLERR))
                client->readable(*rig_);
            if (at->revents & POLLOUT)
                client->writable(*rig_);
            if (at->revents & POLLNVAL || client->finished() || heldTooLong(*client, now))
                client = clients.erase(client);
            else
                ++client;
        }

        acceptPaused = false;
        if (polled[1].revents & POLLIN) {
            for (;;) {
                FileDescriptor socket(::accept4(listening_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
                if (!socket.valid()) {
                    acceptPaused = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
                    break;
                }
                if (freeDescriptors(socket.get()) < DescriptorReserve) {
                    if (!reserveSaid)
                        say_("the process has fewer than " + std::to_string(DescriptorReserve)
                             + " descriptors free, which it keeps for the program; it closes further clients");
                    reserveSaid = true;
                    continue; // closed here: the client sees the end at once
                }
                if (clients.size() >= MaxClients) {
                    if (!limitSaid)
                        say_(std::to_string(MaxClients)
                             + " clients at once, the most it serves; each further one takes the place of the one"
                               " longest idle");
                    limitSaid = true;
                    clients.erase(std::min_element(clients.begin(), clients.end(), [](const auto &a, const auto &b) {
                        return a.idleSince() < b.idleSince();
                    }));
                }
                ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDBUF, &SendBufferBytes, sizeof SendBufferBytes);
                clients.emplace_back(std::move(socket), MaxLineBytes, MaxPendingBytes);
            }
        }
    }
}

} // namespace kvrigctl
