// kvrecord: records a receiver of KVAPI32.DLL, unattended, into files that
// say what they hold. Loads the library through the entry table as the
// window does, holds the receiver (whose rigctl server serves meanwhile,
// when receivers.ini asks for one) and records until the time is up, a
// signal comes or a file cannot be written.
#include "kvapi.h"
#include "library.h"
#include "options.h"
#include "recording.h"
#include "stop_signals.h"

#include <poll.h>

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using kvrec::failureStatus;

// The device's kind as the library's device table says.
std::string kindOf(std::int32_t device)
{
    const kvlib::DeviceTable table = kvlib::Library::instance().deviceTable();
    const kvlib::DeviceEntry *entry = table.find(device);
    return entry && !entry->kind.empty() ? entry->kind : "unknown kind";
}

constexpr int pollEveryMs = 100;

int record(const kvrec::Options &options)
{
    const int stopDescriptor = kvrec::stopSignalDescriptor();
    kvapi::LoadRadioLibrary(); // says on stderr where it looked when it finds none
    if (!kvapi::RadioLibraryLoaded())
        return failureStatus;
    int status = 0;
    {
        std::unique_ptr<kvrec::Recording> recording =
            kvrec::Recording::open(options.receiver, kindOf(options.receiver.device));
        kvrec::StatusDisplay display(stdout, options.quiet);
        if (!recording || !recording->start(options.session, display)) {
            kvapi::UnloadRadioLibrary();
            return failureStatus;
        }
        while (!recording->done() && !kvrec::stopAsked()) {
            if (options.until && std::time(nullptr) >= *options.until)
                break;
            pollfd waiting[] = {{recording->notifyDescriptor(), POLLIN, 0}, {stopDescriptor, POLLIN, 0}};
            poll(waiting, stopDescriptor >= 0 ? 2 : 1, pollEveryMs);
            recording->service();
            display.show(*recording->session());
        }
        recording->finish();
        status = recording->failed() ? failureStatus : 0;
    }
    kvapi::UnloadRadioLibrary();
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::variant<kvrec::Options, int> read = kvrec::readCommandLine(argc, argv, std::time(nullptr));
    if (const int *status = std::get_if<int>(&read))
        return *status;
    const kvrec::Options &options = std::get<kvrec::Options>(read);
    return record(options);
}
