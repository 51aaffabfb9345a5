"""rigctld serving Hamlib's dummy rig on loopback for an end-to-end test:
started on a free port, ready once it answers "f", stopped by its process id.
rigctl() reads back what reached the rig, independently of the program.

    with RigctldServer() as rig:
        rigctl(rig.address, "f", "m")   # ["145500000", "LSB", "2400"]
"""

import os
import signal
import socket
import subprocess
import time

_START_BOUND = 10.0  # seconds: rigctld starts in well under one, a loaded machine under ASan takes longer
_STOP_BOUND = 5.0


def free_loopback_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _answers(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1.0) as connection:
            connection.sendall(b"f\n")
            return connection.recv(256).strip() != b""
    except OSError:
        return False


class RigctldServer:
    """Starts on entry, stops (SIGTERM, then SIGKILL after a bound) on exit."""

    def __init__(self):
        self.port = free_loopback_port()
        self.process = None

    @property
    def address(self):
        return f"127.0.0.1:{self.port}"

    def __enter__(self):
        self.process = subprocess.Popen(
            ["rigctld", "-m", "1", "-T", "127.0.0.1", "-t", str(self.port), "-C", "static_data=1"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + _START_BOUND
        while not _answers(self.port):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.__exit__(None, None, None)
                raise RuntimeError(f"rigctld does not answer on port {self.port}")
            time.sleep(0.02)
        return self

    def freeze(self, frozen):
        """SIGSTOP (a rig that stops answering) or SIGCONT, by its process id."""
        os.kill(self.process.pid, signal.SIGSTOP if frozen else signal.SIGCONT)

    def __exit__(self, *exception):
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(_STOP_BOUND)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, signal.SIGKILL)
                self.process.wait(_STOP_BOUND)


def rigctl(address, *commands):
    """The output lines of `rigctl -m 2 -r address commands...`."""
    result = subprocess.run(["rigctl", "-m", "2", "-r", address, *commands], stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=_START_BOUND, check=True)
    return [line.strip() for line in result.stdout.splitlines() if line.strip()]
