"""kvrecord on the real kinds behind the library's device table, each with
the real service it needs: the hamlib kind on rigctld's dummy rig, its audio
from a private PulseAudio server's null-sink monitor into which pacat plays
a tone; the soapy kind on SoapySDR's kvband (our module alone on the plugin
path). Each recording is read back by soxi and Python's wave, and mediainfo
finds the kind in its INFO chunk.

Then the services failing under a hamlib recording. The kind keeps the
stream's time whatever its services do (silence where the sound server gives
nothing, the rig's audio on while its CAT link is gone) and says so itself,
once; so kvrecord, which sees every block arrive, writes one file as long
as the recording ran, says nothing of its own, and the tone is back in the
same file once a frozen server continues, or a killed one is started again.
"""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from kvrecord_program import KVRECORD, RATE, signed, soxi, tone_share, wav_frames, wav_samples  # noqa: E402
from pulse_server import PulseServer  # noqa: E402
from pulse_server import tone as tone_samples  # noqa: E402
from rigctld_server import RigctldServer  # noqa: E402

SOAPY_MODULES = os.environ.get("KV_SOAPY_MODULES")
TONE_HZ = 1000
PLAYED_S = 40
RECORD_S = 2
FAULT_RECORD_S = 12
FAULT_AT_S = 3
FROZEN_S = 4
AWAY_S = 3  # a killed sound server's time away, before it is started again
HALF_A_SECOND = RATE // 2


def with_hamlib_suppressions(environment, scratch):
    """Under the sanitizers: libhamlib's own faults (tests/hamlib) beside the
    third-party leaks already suppressed, and libhamlib kept mapped after the
    kind unloads so that the leak checker can name it."""
    leaks = environment.get("LSAN_OPTIONS", "")
    if not leaks.startswith("suppressions="):
        return environment
    given, _, rest = leaks[len("suppressions="):].partition(":")
    hamlib = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hamlib")
    combined = os.path.join(scratch, "lsan.supp")
    with open(combined, "w") as out:
        for path in (given, os.path.join(hamlib, "lsan.supp")):
            with open(path) as part:
                out.write(part.read() + "\n")
    linked = subprocess.run(["ldd", KVRECORD], capture_output=True, text=True, check=True).stdout
    runtime = next(line.split("=>")[1].split()[0] for line in linked.splitlines() if "libasan" in line)
    return dict(environment, LSAN_OPTIONS=f"suppressions={combined}" + (f":{rest}" if rest else ""),
                ASAN_OPTIONS="suppressions=" + os.path.join(hamlib, "asan.supp"),
                LD_PRELOAD=f"{runtime} libhamlib.so.4")


class PlayedTone:
    """pacat playing a long tone into the server's null sink, stopped by its pid."""

    def __init__(self, server, folder):
        self.path = os.path.join(folder, "tone.raw")
        with open(self.path, "wb") as out:
            out.write(b"".join(sample.to_bytes(2, "little", signed=True)
                               for sample in tone_samples(TONE_HZ, PLAYED_S * RATE, amplitude=0.3)))
        self.process = subprocess.Popen(
            ["pacat", "--format=s16le", f"--rate={RATE}", "--channels=1", "--raw", "--latency-msec=50", self.path],
            env=server.client_environment(), stdin=subprocess.DEVNULL)

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            self.process.wait(10)


class KvrecordKinds(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="kv-kvrecord-kinds-")
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name
        self.environment = {key: value for key, value in os.environ.items() if key != "KVAPI_RECEIVERS"}
        self.environment["XDG_CONFIG_HOME"] = self.scratch

    def receivers(self, text):
        path = os.path.join(self.scratch, "receivers.ini")
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)
        return dict(self.environment, KVAPI_RECEIVERS=path)

    def hamlib_device(self, rig, server):
        environment = self.receivers(
            f"[device 2]\nkind = hamlib\nmodel = 2\nport = {rig.address}\naudio_in = kv_null.monitor\n")
        environment = with_hamlib_suppressions(dict(environment, PULSE_SERVER=server.address), self.scratch)
        played = PlayedTone(server, self.scratch)
        self.addCleanup(played.stop)
        return environment, ["-f", "7.074M", "-m", "USB", "2"]

    def soapy_device(self):
        environment = self.receivers("[device 4]\nkind = soapy\nargs = driver=kvband\n")
        empty_root = os.path.join(self.scratch, "soapy-root")
        os.mkdir(empty_root)
        environment.update(SOAPY_SDR_PLUGIN_PATH=SOAPY_MODULES, SOAPY_SDR_ROOT=empty_root)
        # The simulated band's tune-up tone of 1000 Hz at 7.150 MHz.
        return environment, ["-f", "7.15M", "-m", "LSB", "4"]

    def check_file(self, path, seconds, kind, whole_tone=True):
        self.assertEqual(wav_frames(path), (RATE, 1, 2, seconds * RATE))
        self.assertEqual(soxi("-s", path), str(seconds * RATE))
        self.assertEqual(soxi("-r", path), str(RATE))
        info = subprocess.run(["mediainfo", path], capture_output=True, text=True, check=True, timeout=30).stdout
        self.assertRegex(info, rf"Comment\s+: frequency=\d+ Hz; mode=[A-Z]+; device=\d+; kind={kind}; start=")
        samples = signed(wav_samples(path))
        # Past the first half second, where the chain and the sound server settle.
        if whole_tone:
            self.assertGreater(tone_share(samples[HALF_A_SECOND:], TONE_HZ), 0.5, f"{path}: no {TONE_HZ} Hz tone")
        return samples

    def test_each_kind_records_a_file_that_reads_back_with_its_length_and_kind(self):
        with RigctldServer() as rig, PulseServer() as server:
            kinds = [("hamlib", lambda: self.hamlib_device(rig, server))]
            if SOAPY_MODULES:
                kinds.append(("soapy", self.soapy_device))
            for kind, device in kinds:
                with self.subTest(kind=kind):
                    environment, arguments = device()
                    name = f"{kind}.wav"
                    result = subprocess.run([KVRECORD, "--for", f"{RECORD_S}s", "-o", name, *arguments],
                                            capture_output=True, text=True, timeout=60, env=environment,
                                            cwd=self.scratch)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stdout.splitlines(), [f"opened {name}", f"closed {name} (2.000 s)"])
                    self.check_file(os.path.join(self.scratch, name), RECORD_S, kind)
        if not SOAPY_MODULES:
            self.skipTest("KV_SOAPY_MODULES names no folder of our SoapySDR modules: the soapy kind left out")

    def record_through(self, fault):
        """A hamlib recording of FAULT_RECORD_S with fault(rig, server) done
        FAULT_AT_S into it: its stdout, stderr, wall seconds from its first
        block and its files (the folder emptied of an earlier one's)."""
        for name in os.listdir(self.scratch):
            if name.endswith(".wav"):
                os.remove(os.path.join(self.scratch, name))
        with RigctldServer() as rig, PulseServer() as server:
            environment, arguments = self.hamlib_device(rig, server)
            process = subprocess.Popen([KVRECORD, "--for", f"{FAULT_RECORD_S}s", "-o", "fault.wav", *arguments],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=environment,
                                       cwd=self.scratch)
            self.assertEqual(process.stdout.readline().strip(), "opened fault.wav")
            started = time.monotonic()
            time.sleep(FAULT_AT_S)
            fault(rig, server)
            stdout, stderr = process.communicate(timeout=60)
            took = time.monotonic() - started
        self.assertEqual(process.returncode, 0, stderr)
        files = sorted(name for name in os.listdir(self.scratch) if name.endswith(".wav"))
        return stdout, stderr, took, files

    def test_a_frozen_sound_server_is_silence_in_the_same_file_and_the_tone_comes_back(self):
        def freeze(_, server):
            server.freeze(True)
            time.sleep(FROZEN_S)
            server.freeze(False)

        stdout, stderr, took, files = self.record_through(freeze)
        self.assertEqual(files, ["fault.wav"])
        self.assertEqual(stdout.splitlines(), ["closed fault.wav (12.000 s)"])
        # The library's one line; nothing of kvrecord's own, since no block was late.
        [line] = stderr.splitlines()
        self.assertRegex(line, r"^kvapi: the recording from source 'kv_null\.monitor': the sound server gives nothing")
        self.assertLess(took, FAULT_RECORD_S + 2, "the recording did not keep the wall clock's time")
        samples = self.check_file(os.path.join(self.scratch, "fault.wav"), FAULT_RECORD_S, "hamlib", whole_tone=False)
        quiet = self.quiet_seconds(samples)
        # Up to the freeze and from a second after it ended, the tone; within it, no tone.
        frozen_from = FAULT_AT_S + 1  # the stream is ahead of the freeze by its start-up
        self.assertTrue(set(range(frozen_from, frozen_from + FROZEN_S - 2)) <= set(quiet), quiet)
        self.assertLessEqual(len(quiet), FROZEN_S + 2, quiet)
        self.assertNotIn(FAULT_RECORD_S - 1, quiet, "the tone did not come back")

    def quiet_seconds(self, samples):
        seconds = [samples[at * RATE:(at + 1) * RATE] for at in range(FAULT_RECORD_S)]
        return [at for at, second in enumerate(seconds) if tone_share(second, TONE_HZ) < 0.5]

    def test_a_killed_sound_server_started_again_is_silence_then_the_tone_in_the_same_file(self):
        def restart(_, server):
            server.kill()  # pacat goes with it
            time.sleep(AWAY_S)
            server.restart()
            again = PlayedTone(server, self.scratch)
            self.addCleanup(again.stop)

        stdout, stderr, took, files = self.record_through(restart)
        self.assertEqual(files, ["fault.wav"])
        self.assertEqual(stdout.splitlines(), ["closed fault.wav (12.000 s)"])
        # The library's two lines: the audio stopped, and it opened again.
        stopped, back = stderr.splitlines()
        self.assertRegex(stopped, r"^kvapi: device 2 \(.*\): the audio stopped \(PulseAudio: .*\); the stream goes on "
                                  r"silent and opens it again once it can$")
        self.assertRegex(back, r"^kvapi: device 2 \(.*\): the audio opened again; the stream goes on with it$")
        self.assertLess(took, FAULT_RECORD_S + 2, "the recording did not keep the wall clock's time")
        path = os.path.join(self.scratch, "fault.wav")
        self.assertEqual(soxi("-s", path), str(FAULT_RECORD_S * RATE))
        samples = self.check_file(path, FAULT_RECORD_S, "hamlib", whole_tone=False)
        quiet = self.quiet_seconds(samples)
        # Silent while the server was away; the tone within a few seconds of its start.
        away_from = FAULT_AT_S + 1
        self.assertTrue(set(range(away_from, away_from + AWAY_S - 1)) <= set(quiet), quiet)
        self.assertFalse({FAULT_RECORD_S - 2, FAULT_RECORD_S - 1} & set(quiet), "the tone did not come back")

    def test_a_lost_rigctld_is_said_once_and_the_file_runs_on(self):
        stdout, stderr, took, files = self.record_through(lambda rig, _: (rig.process.kill(), rig.process.wait(10)))
        self.assertEqual(files, ["fault.wav"])
        self.assertEqual(stdout.splitlines(), ["closed fault.wav (12.000 s)"])
        [line] = stderr.splitlines()
        self.assertRegex(line, r"^kvapi: Hamlib model 2 \(NET rigctl\) at 127\.0\.0\.1:\d+ stopped answering")
        self.assertLess(took, FAULT_RECORD_S + 2)
        path = os.path.join(self.scratch, "fault.wav")
        self.assertEqual(wav_frames(path)[3], FAULT_RECORD_S * RATE)
        self.assertEqual(soxi("-s", path), str(FAULT_RECORD_S * RATE))


if __name__ == "__main__":
    unittest.main()
