// What a remote receiver needs on this machine, inside the test's own
// network namespace: a private dbus-daemon (its own configuration, a unix
// socket in a temporary folder), an avahi-daemon on it (allowed interface
// lo, the host's name not published, /run and its user "avahi" its own),
// and SoapySDRServer bound to 127.0.0.1 serving our kvband module alone.
// SoapySDRServer exits when it cannot reach Avahi, hence the two daemons. Each is started, waited
// for until it answers, and stopped by its process id, the server first.
#pragma once

#include "child_process.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

struct RemotePrograms {
    std::filesystem::path dbusDaemon;
    std::filesystem::path avahiDaemon;
    std::filesystem::path soapyServer;
    std::filesystem::path kvbandModules; // the server's only module folder
};

class RemoteServices {
public:
    explicit RemoteServices(RemotePrograms programs);
    RemoteServices(const RemoteServices &) = delete;
    RemoteServices &operator=(const RemoteServices &) = delete;
    ~RemoteServices();

    // All three, in order; false with the reason and the failing one's log.
    bool start(std::string &reason);
    bool startServer(std::string &reason);
    // The server dies at once, as on a crash.
    void killServer();
    // The server stops answering (SIGSTOP), or answers again.
    void freezeServer(bool frozen);

    // The end of the server's output, for a failure message.
    std::string serverLog() const { return server_ ? server_->logTail() : std::string(); }

    std::uint16_t port() const { return port_; }
    const std::filesystem::path &folder() const { return folder_; }
    // For DBUS_SYSTEM_BUS_ADDRESS: the private bus stands in for the system's.
    std::string busAddress() const;
    // A SOAPY_SDR_ROOT without modules: SoapySDR then searches only SOAPY_SDR_PLUGIN_PATH.
    std::filesystem::path emptySoapyRoot() const { return folder_ / "no-system-modules"; }

private:
    bool startBus(std::string &reason);
    bool startAvahi(std::string &reason);
    bool avahiRunning() const;

    RemotePrograms programs_;
    std::filesystem::path folder_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> avahi_;
    std::unique_ptr<ChildProcess> server_;
};
