"""Child processes that end with the test, whichever way the test ends.

Every child gets SIGKILL from the kernel when the test process dies, so even
a test killed by CTest's timeout leaves no X server or program behind; a test
that ends normally stops them itself, gently first.
"""

import ctypes
import signal
import subprocess

_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


class Children:
    """Starts processes and stops the ones still running, newest first."""

    def __init__(self):
        self._processes = []

    def start(self, arguments, **popen_arguments):
        process = subprocess.Popen(arguments, preexec_fn=_die_with_parent, **popen_arguments)
        self._processes.append(process)
        return process

    def stop_all(self):
        for process in reversed(self._processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self._processes.clear()
