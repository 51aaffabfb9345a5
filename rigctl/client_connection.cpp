#include "client_connection.h"

#include "rigctl_protocol.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace kvrigctl {
namespace {

constexpr std::size_t ReadChunk = 4096;

} // namespace

ClientConnection::ClientConnection(FileDescriptor socket, std::size_t maxLineBytes, std::size_t maxPendingBytes)
    : socket_(std::move(socket)), maxLineBytes_(maxLineBytes), maxPendingBytes_(maxPendingBytes)
{
}

bool ClientConnection::wantsRead() const
{
    return !ended_ && !quit_ && !broken_ && pending_.size() < maxPendingBytes_ && input_.size() <= maxLineBytes_;
}

void ClientConnection::readable(RigTarget &rig)
{
    char chunk[ReadChunk];
    const ssize_t got = ::recv(socket_.get(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (got < 0) {
        broken_ = errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        return;
    }
    if (got == 0)
        ended_ = true;
    input_.append(chunk, static_cast<std::size_t>(got));
    answerLines(rig);
}

void ClientConnection::writable(RigTarget &rig)
{
    const ssize_t sent = ::send(socket_.get(), pending_.data(), pending_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0) {
        broken_ = errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        return;
    }
    pending_.erase(0, static_cast<std::size_t>(sent));
    answerLines(rig);
}

void ClientConnection::answerLines(RigTarget &rig)
{
    std::size_t at = 0;
    try {
        while (!quit_ && pending_.size() < maxPendingBytes_) {
            const std::size_t end = input_.find('\n', at);
            if (end == std::string::npos)
                break;
            if (end - at > maxLineBytes_)
                break; // a whole line read in one go is held to the same bound
            Reply reply = answer(std::string_view(input_).substr(at, end - at), rig);
            pending_ += reply.text;
            quit_ = reply.close;
            at = end + 1;
        }
    } catch (...) {
        broken_ = true; // out of memory: this client goes, the server stays
        return;
    }
    input_.erase(0, at);
    const Clock::time_point now = Clock::now();
    if (at > 0)
        idleSince_ = now;
    if (input_.empty() || input_.find('\n') != std::string::npos)
        partialSince_.reset(); // nothing begun, or lines that wait for room
    else if (at > 0 || !partialSince_)
        partialSince_ = now;
    // No command is near this long: a client that sends one is not speaking
    // the protocol. The first line left, whole or not, is never answered then.
    if (std::min(input_.find('\n'), input_.size()) > maxLineBytes_)
        broken_ = true;
}

} // namespace kvrigctl
