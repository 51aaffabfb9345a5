// Sets environment variables for the life of the object (a null value unsets
// one) and puts back what was there. The simulator reads its settings when a
// stream opens, so a test sets them before opening. Through Qt's qputenv and
// qunsetenv, which hold the lock that Qt's own readers take: QtTest's
// watchdog thread reads the environment as each test function starts, and a
// plain setenv that grows the environment frees the array it may be reading.
#pragma once

#include <QByteArray>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char *, const char *>> settings)
    {
        for (const auto &[name, value] : settings) {
            const char *old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            apply(name, value);
        }
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;
    ~ScopedEnvironment()
    {
        for (const auto &[name, value] : saved_)
            apply(name.c_str(), value ? value->c_str() : nullptr);
    }

private:
    static void apply(const char *name, const char *value)
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
