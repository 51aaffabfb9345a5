// Hamlib's own client library as a program built on it uses it, model 2
// (NET rigctl) against a rigctl-protocol server. libhamlib is loaded with
// RTLD_LOCAL: it defines globals named like the radio library's entries,
// which must never meet them.
#pragma once

#include <hamlib/rig.h>

#include <string>

class HamlibClient {
public:
    struct Calls; // libhamlib's functions, looked up once
    // Opens a client of the server at address ("127.0.0.1:4532"), its cache
    // off so that every read goes to the server; error() says why not.
    explicit HamlibClient(const std::string &address);
    HamlibClient(const HamlibClient &) = delete;
    HamlibClient &operator=(const HamlibClient &) = delete;
    ~HamlibClient();

    bool open() const { return rig_ != nullptr; }
    const std::string &error() const { return error_; }
    // Hamlib's result: RIG_OK or a negative code.
    int frequency(double &hz);
    int setFrequency(double hz);
    int setMode(rmode_t mode);

private:
    const Calls *calls_ = nullptr;
    RIG *rig_ = nullptr;
    std::string error_;
};
