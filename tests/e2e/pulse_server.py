"""A private PulseAudio server for an end-to-end test: its own folder, a unix
socket only, one mono null sink (the default sink) whose monitor is the
default source, so that the program's speaker can be heard by recording the
monitor. Started and stopped by its process id; never touches a user's own
sound server or session bus. Run on its own, this file tries itself out.

    with PulseServer() as server:            # os.environ["PULSE_SERVER"] points at it
        with server.capture() as monitor:    # parec of the sink's monitor
            ...play...
        pitch(monitor.samples())
"""

import math
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time

RATE = 8000  # what the program plays and the monitor is recorded at
SINK = "kv_null"
MONITOR = SINK + ".monitor"
_START_BOUND = 15.0  # seconds, on a loaded machine
_STOP_BOUND = 5.0


def _stop_process(process):
    """SIGTERM by its pid, SIGKILL after a bound."""
    if process.poll() is not None:
        return
    os.kill(process.pid, signal.SIGTERM)
    try:
        process.wait(_STOP_BOUND)
    except subprocess.TimeoutExpired:
        os.kill(process.pid, signal.SIGKILL)
        process.wait(_STOP_BOUND)


class PulseServer:
    """Starts on entry (ready when `pactl info` answers), stops on exit and
    puts PULSE_SERVER back as it was."""

    def __init__(self, sink_rate=RATE):
        self.sink_rate = sink_rate
        self.folder = None
        self.process = None
        self._callers_server = None

    @property
    def address(self):
        return "unix:" + os.path.join(self.folder, "native")

    def client_environment(self):
        return dict(os.environ, PULSE_SERVER=self.address)

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="kv-pulse-")
        self._log = open(os.path.join(self.folder, "server.log"), "wb")
        self._start()
        self._callers_server = os.environ.get("PULSE_SERVER")
        os.environ["PULSE_SERVER"] = self.address
        return self

    def _start(self):
        script = os.path.join(self.folder, "server.pa")
        with open(script, "w") as out:
            # norewinds: a rewinding sink would re-render what its monitor has
            # already passed on, and the monitor would miss each stream's start.
            out.write(f"load-module module-native-protocol-unix auth-anonymous=1 socket={self.folder}/native\n"
                      f"load-module module-null-sink sink_name={SINK} rate={self.sink_rate} channels=1 "
                      f"channel_map=mono format=s16le norewinds=1\n"
                      f"set-default-sink {SINK}\nset-default-source {MONITOR}\n")
        environment = {name: value for name, value in os.environ.items() if name not in ("DISPLAY", "PULSE_SERVER")}
        for name in ("XDG_RUNTIME_DIR", "HOME", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"):
            environment[name] = self.folder
        environment["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={self.folder}/no-bus"
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "-F", script, "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--realtime=no", "--high-priority=no", "--log-target=stderr"],
            env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self._log)
        deadline = time.monotonic() + _START_BOUND
        while not self._answers():
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.__exit__(None, None, None)
                raise RuntimeError("pulseaudio did not answer; see its log above")
            time.sleep(0.05)

    def _answers(self):
        try:
            return subprocess.run(["pactl", "info"], env=self.client_environment(), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, timeout=_STOP_BOUND).returncode == 0
        except subprocess.TimeoutExpired:
            return False

    def freeze(self, frozen):
        """SIGSTOP (a server stuck on a busy machine) or SIGCONT, by its process id."""
        os.kill(self.process.pid, signal.SIGSTOP if frozen else signal.SIGCONT)

    def kill(self):
        """SIGKILL: a server that dies under the program."""
        os.kill(self.process.pid, signal.SIGKILL)
        self.process.wait(_STOP_BOUND)

    def restart(self):
        """kill(), then the same server started again on the same socket path:
        a server its session restarts. Its clients died with it."""
        if self.process.poll() is None:
            self.kill()
        if os.path.exists(os.path.join(self.folder, "native")):
            os.remove(os.path.join(self.folder, "native"))  # the socket the killed server left
        self._start()

    def __exit__(self, *exception):
        _stop_process(self.process)
        self._log.close()
        if self.process.returncode not in (0, -signal.SIGTERM, -signal.SIGKILL):
            with open(os.path.join(self.folder, "server.log"), errors="replace") as log:
                print(log.read()[-2000:])
        if self._callers_server is None:
            os.environ.pop("PULSE_SERVER", None)
        else:
            os.environ["PULSE_SERVER"] = self._callers_server
        shutil.rmtree(self.folder, ignore_errors=True)

    def capture(self):
        return MonitorCapture(self)

    def play(self, samples):
        """Plays samples into the default sink with pacat, until they are played."""
        path = os.path.join(self.folder, "played.raw")
        with open(path, "wb") as out:
            out.write(struct.pack(f"<{len(samples)}h", *samples))
        subprocess.run(["pacat", "--format=s16le", f"--rate={RATE}", "--channels=1", "--raw", "--latency-msec=50",
                        path], env=self.client_environment(), check=True,
                       timeout=len(samples) / RATE + _START_BOUND)


class MonitorCapture:
    """parec of the sink's monitor into a file, from entry (once the first
    bytes arrived) to exit; samples() is what it recorded."""

    def __init__(self, server):
        self.server = server
        self.path = os.path.join(server.folder, "monitor.raw")
        self.process = None

    def __enter__(self):
        self._out = open(self.path, "wb")
        self.process = subprocess.Popen(
            ["parec", f"--device={MONITOR}", "--format=s16le", f"--rate={RATE}", "--channels=1", "--raw",
             "--latency-msec=20"], env=self.server.client_environment(), stdout=self._out)
        # The null sink renders silence all the time: bytes arrive once parec records.
        deadline = time.monotonic() + _START_BOUND
        while os.path.getsize(self.path) == 0:
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.__exit__(None, None, None)
                raise RuntimeError("parec recorded nothing")
            time.sleep(0.01)
        return self

    def __exit__(self, *exception):
        _stop_process(self.process)
        self._out.close()

    def samples(self):
        with open(self.path, "rb") as recording:
            data = recording.read()
        return list(struct.unpack(f"<{len(data) // 2}h", data[:len(data) // 2 * 2]))


def tone(hz, count, amplitude=0.5):
    """A sine starting at phase pi/4, so that its first sample is loud."""
    return [round(amplitude * 32767 * math.sin(math.pi / 4 + 2 * math.pi * hz * n / RATE)) for n in range(count)]


def _power_at(samples, hz):
    """Goertzel: the power of the component at hz, in units of the mean square."""
    coefficient = 2 * math.cos(2 * math.pi * hz / RATE)
    s1 = s2 = 0.0
    for sample in samples:
        s1, s2 = sample + coefficient * s1 - s2, s1
    return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) * 2 / (len(samples) ** 2)


def pitch(samples, low=50.0, high=3950.0):
    """The strongest component between low and high, to 0.1 Hz: a scan in
    10 Hz steps over the first quarter second, then in 0.1 Hz steps around the
    best over at most a second."""
    coarse = samples[:RATE // 4]
    best = max((low + 10 * step for step in range(int((high - low) / 10) + 1)), key=lambda hz: _power_at(coarse, hz))
    fine = samples[:RATE]
    return max((best - 10 + step / 10 for step in range(201)), key=lambda hz: _power_at(fine, hz))


def rms_dbfs(samples):
    level = math.sqrt(sum(sample * sample for sample in samples) / len(samples)) / 32768 if samples else 0
    return 20 * math.log10(level) if level > 0 else -200.0


SILENCE_DBFS = -70.0


def is_silent(samples):
    return rms_dbfs(samples) < SILENCE_DBFS


def loud_extent(samples, threshold=8192):
    """(first, last) index of the samples whose magnitude reaches threshold, or None."""
    loud = [index for index, sample in enumerate(samples) if abs(sample) >= threshold]
    return (loud[0], loud[-1]) if loud else None


def _self_test():
    for hz in (1000, 440):
        with PulseServer() as server:
            assert os.environ["PULSE_SERVER"] == server.address
            with server.capture() as monitor:
                played = tone(hz, RATE)
                server.play(played)
                time.sleep(0.3)
            recorded = monitor.samples()
            first, last = loud_extent(recorded)
            heard = recorded[first:last + 1]
            assert abs(pitch(heard) - hz) <= 2, f"{hz} Hz played, {pitch(heard):.1f} Hz heard"
            assert abs(len(heard) - len(played)) <= 12, f"{len(played)} samples played, {len(heard)} heard"
            assert is_silent(recorded[:first - 12]), "the monitor was not silent before the tone"
            assert abs(rms_dbfs(heard) - rms_dbfs(played)) < 1
            pid = server.process.pid
        # Stopped by its pid, and PULSE_SERVER put back.
        assert server.process.returncode is not None and "PULSE_SERVER" not in os.environ
        try:
            os.kill(pid, 0)
            raise AssertionError(f"pulseaudio {pid} still runs")
        except ProcessLookupError:
            pass
    print("pulse_server.py: private server, monitor capture and pitch work")


if __name__ == "__main__":
    os.environ.pop("PULSE_SERVER", None)
    _self_test()
