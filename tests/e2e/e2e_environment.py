"""What the end-to-end tests are given by CTest (see CMakeLists.txt), and the
environment the program runs in: nothing inherited may choose its radio
library, its Qt platform or the simulated receiver's settings."""

import os
import subprocess


def _given(name):
    value = os.environ.get(name)
    if not value:
        raise SystemExit(f"{name} is not set; run this test through CTest")
    return value


PROGRAM = _given("KV_E2E_PROGRAM")
CLOSE_WINDOW = _given("KV_E2E_CLOSE_WINDOW")
LABEL_REFERENCE = _given("KV_E2E_LABEL_REFERENCE")
PROBE_DIR = _given("KV_E2E_PROBE_DIR")
ARTIFACTS_DIR = _given("KV_E2E_ARTIFACTS")
# Set only where the program cannot find the simulator beside it by its
# RUNPATH (sanitizer builds, see CMakeLists.txt); otherwise None.
SIMULATOR_SEARCH_PATH = os.environ.get("KV_E2E_SIMULATOR_SEARCH_PATH") or None

_CHOSEN_BY_THE_TEST = ("LD_LIBRARY_PATH", "LD_PRELOAD", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME")


def program_environment(scratch_dir, library_dir=None, base=None, speaker=False):
    """The program's environment: base (default: this process's) without
    anything that would pick its library, its receivers or its platform, with
    a private runtime and configuration folder in scratch_dir (so that no
    receivers.ini of the user's is read), the receivers' speaker off unless
    speaker is true, and LD_LIBRARY_PATH set to library_dir if given."""
    environment = {name: value for name, value in (base or os.environ).items()
                   if name not in _CHOSEN_BY_THE_TEST and not name.startswith(("KVSIM_", "KVAPI_"))}
    runtime_dir = os.path.join(scratch_dir, "runtime")
    os.makedirs(runtime_dir, mode=0o700, exist_ok=True)
    environment["XDG_RUNTIME_DIR"] = runtime_dir
    environment["XDG_CONFIG_HOME"] = os.path.join(scratch_dir, "config")
    if not speaker:
        environment["KVAPI_SPEAKER"] = "off"
    if library_dir is not None:
        environment["LD_LIBRARY_PATH"] = library_dir
    return environment


_HAMLIB_SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hamlib")


def with_hamlib_suppressions(environment, scratch_dir):
    """Under the sanitizers, for a program that opens a hamlib device:
    libhamlib's own faults (tests/hamlib) beside the third-party leaks the
    end-to-end tests already suppress, the combined list in scratch_dir."""
    leaks = environment.get("LSAN_OPTIONS", "")
    if not leaks.startswith("suppressions="):
        return
    given, _, rest = leaks[len("suppressions="):].partition(":")
    combined = os.path.join(scratch_dir, "lsan.supp")
    with open(combined, "w") as out:
        for path in (given, os.path.join(_HAMLIB_SUPPRESSIONS, "lsan.supp")):
            with open(path) as part:
                out.write(part.read() + "\n")
    environment["LSAN_OPTIONS"] = f"suppressions={combined}" + (f":{rest}" if rest else "")
    environment["ASAN_OPTIONS"] = "suppressions=" + os.path.join(_HAMLIB_SUPPRESSIONS, "asan.supp")
    # libhamlib stays mapped after the kind unloads, so that the leak
    # checker can still name it; the sanitizer's runtime must come first.
    linked = subprocess.run(["ldd", PROGRAM], capture_output=True, text=True, check=True).stdout
    runtime = next(line.split("=>")[1].split()[0] for line in linked.splitlines() if "libasan" in line)
    environment["LD_PRELOAD"] = f"{runtime} libhamlib.so.4"
