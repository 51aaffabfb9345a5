#include "server_cost.h"

#include "process_cpu.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <thread>

namespace {

constexpr int StartBoundMs = 5000;
constexpr auto Settle = std::chrono::milliseconds(500); // the stream's buffer full, the sink's latency set

ThreadTimes serverTimes(const pulse_test::PulseServer &server)
{
    ThreadTimes all;
    for (const qint64 id : server.processIds()) {
        const ThreadTimes times = threadTimes(static_cast<pid_t>(id));
        all.nanoseconds.insert(times.nanoseconds.begin(), times.nanoseconds.end());
    }
    return all;
}

} // namespace

StreamCost streamCost(const pulse_test::PulseServer &server, pid_t client, double seconds)
{
    const ThreadTimes clientBefore = threadTimes(client), serverBefore = serverTimes(server);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const ThreadTimes clientAfter = threadTimes(client), serverAfter = serverTimes(server);
    return {cpuMillisecondsBetween(clientBefore, clientAfter) / seconds,
            cpuMillisecondsBetween(serverBefore, serverAfter) / seconds, server.configuredSinkLatencyMs()};
}

std::optional<StreamCost> bareStreamCost(const pulse_test::PulseServer &server, double seconds, int rate, int channels)
{
    QProcess pacat;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PULSE_SERVER", server.address());
    pacat.setProcessEnvironment(environment);
    pacat.setStandardErrorFile(QProcess::nullDevice());
    pacat.start("pacat",
                {"--raw", "--format=s16le", QString("--rate=%1").arg(rate), QString("--channels=%1").arg(channels),
                 "--latency-msec=150", "--stream-name=floor", "/dev/zero"});
    if (!pacat.waitForStarted(StartBoundMs))
        return std::nullopt;
    std::this_thread::sleep_for(Settle);
    std::optional<StreamCost> cost;
    if (pacat.state() == QProcess::Running)
        cost = streamCost(server, static_cast<pid_t>(pacat.processId()), seconds);
    pacat.terminate(); // by its process id
    if (!pacat.waitForFinished(StartBoundMs)) {
        pacat.kill();
        pacat.waitForFinished(StartBoundMs);
    }
    return cost;
}
