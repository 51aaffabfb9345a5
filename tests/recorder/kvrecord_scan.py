"""kvrecord --scan against the real library and the simulated band, whose
intermittent stations (band/intermittent.h) key up on a schedule of scene
time: the repeater at 145.700 MHz (overs 3-9.5 s apart, over n with a tone
of 500 + 100 (n mod 16) Hz) and the air-band channel at 124.350 MHz (calls
with 400 + 150 (n mod 12) Hz). Each hit is its own file named by its
memory; idle and locked-out channels leave nothing; a priority channel is
looked at often enough to catch every over; a range finds the air band; a
tune by Hamlib's rigctl through the device's server pauses the scan.
"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from kvrecord_kinds import with_hamlib_suppressions  # noqa: E402
from pulse_server import PulseServer  # noqa: E402
from rigctld_server import RigctldServer  # noqa: E402
from kvrecord_program import (RATE, STEP_TIMEOUT_S, free_loopback_port, on_a_terminal, rigctl, signed,  # noqa
                              tone_share, wav_samples)

KVRECORD = os.environ["KV_KVRECORD"]
HEADER = "name,frequency,mode,squelch,lockout,priority,tags\n"
REPEATER_TONES = [500 + 100 * step for step in range(16)]
AIR_TONES = [400 + 150 * step for step in range(12)]
# Never keyed: no station within their filters.
IDLE = [f"IDLE{n},{146_100_000 + 25_000 * n},FMN,,,," for n in range(20)]
# Always on the air: a scan that looked at it would never leave it.
LOCKED = "LOCKED,100M,FMW,,yes,,"
# Four times real time: the library fills one buffer at a time, so the meter
# read as a block comes is that block's. As fast as it goes (0), every buffer
# is filled at once and a block's audio lags the meter by the buffers queued:
# right for finding stations, not for what a file holds.
PACED = "4"
# A hit needs this much signal: one on the last instant of an over would hold
# too little of its tone to tell which over it was.
ATTACK = "0.3s"


class KvrecordScan(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="kv-scan-")
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name
        self.environment = {key: value for key, value in os.environ.items() if key != "KVAPI_RECEIVERS"}
        self.environment.update(XDG_CONFIG_HOME=self.scratch, KVAPI_SPEAKER="off")

    def memories(self, *rows):
        path = os.path.join(self.scratch, "memories.csv")
        with open(path, "w", encoding="utf-8") as file:
            file.write(HEADER + "".join(row + "\n" for row in rows))
        return path

    def scan(self, *arguments, scale=PACED):
        result = subprocess.run([KVRECORD, "-q", "--scan", "--attack", ATTACK, *arguments, "0"], capture_output=True, text=True,
                                timeout=180, env=dict(self.environment, KVAPI_TIME_SCALE=scale), cwd=self.scratch)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def files(self):
        return sorted(name for name in os.listdir(self.scratch) if name.endswith(".wav"))

    def tone_of(self, name, tones):
        """The one tone of the station the file carries: every 50 ms keyed in
        it carries the same (two overs in one file would give two), and at
        least 150 ms are keyed (an AM receiver just switched to takes some of
        the attack to settle)."""
        samples = signed(wav_samples(os.path.join(self.scratch, name)))
        window = RATE // 20
        keyed = []
        for at in range(0, len(samples) - window, window):
            part = samples[at:at + window]
            tone = max(tones, key=lambda hz: tone_share(part, hz))
            if tone_share(part, tone) > 0.5:
                keyed.append(tone)
        self.assertGreaterEqual(len(keyed), 3, f"{name}: no over of the station")
        self.assertEqual(set(keyed), {keyed[0]}, f"{name}: more than one over")
        return keyed[0]

    def hits_of(self, channel, frequency):
        """The files of one channel's hits, in the order they were written."""
        pattern = re.compile(rf"^\d{{8}}T\d{{6}}Z-{channel}-{frequency}Hz(-\d+)?\.wav$")
        ordered = [line.split()[1] for line in self.last.stdout.splitlines() if line.startswith("closed ")]
        return [name for name in ordered if pattern.match(name)]

    def assert_every_over_in_its_own_file(self, names, tones, step):
        heard = [self.tone_of(name, tones) for name in names]
        span = step * len(tones)
        for before, after in zip(heard, heard[1:]):
            self.assertEqual((after - tones[0]) % span, (before - tones[0] + step) % span, f"{names}: {heard}")

    def test_each_over_on_the_memory_channels_is_a_file_of_its_name(self):
        path = self.memories("IDLE1,146.1M,FMN,,,,", "RPT,145.7M,FMN,,,,repeater", "IDLE2,130M,AM,,,,air",
                             LOCKED, "AIR,124.35M,AM,,,,air")
        self.last = self.scan("--memories", path, "--for", "100s")
        repeater = self.hits_of("RPT", 145700000)
        air = self.hits_of("AIR", 124350000)
        self.assertEqual(sorted(repeater + air), self.files(), self.last.stdout)
        self.assertGreaterEqual(len(repeater), 3, self.last.stdout)
        self.assertGreaterEqual(len(air), 3, self.last.stdout)
        # One receiver cannot hear two overs at once: of the air band's calls
        # and the repeater's, each heard is whole in a file of its own (an over
        # cut in two would give its tone twice running).
        for names, tones in ((repeater, REPEATER_TONES), (air, AIR_TONES)):
            heard = [self.tone_of(name, tones) for name in names]
            self.assertTrue(all(a != b for a, b in zip(heard, heard[1:])), f"{names}: {heard}")

    def test_every_over_of_a_repeater_among_idle_channels_is_heard(self):
        path = self.memories(*IDLE[:4], LOCKED, "RPT,145.7M,FMN,,,,")
        self.last = self.scan("--memories", path, "--for", "100s")
        repeater = self.hits_of("RPT", 145700000)
        self.assertEqual(sorted(repeater), self.files(), self.last.stdout)
        self.assertGreaterEqual(len(repeater), 7, self.last.stdout)
        self.assert_every_over_in_its_own_file(repeater, REPEATER_TONES, 100)

    def test_a_priority_channel_is_taken_within_its_period(self):
        # Twenty idle channels take 7.7 s to go round at the default dwell,
        # longer than many of the repeater's overs: every over is caught only
        # because the repeater is looked at every second.
        path = self.memories(*IDLE, "RPT,145.7M,FMN,,,yes,")
        self.last = self.scan("--memories", path, "--priority-every", "1s", "--for", "100s")
        repeater = self.hits_of("RPT", 145700000)
        self.assertEqual(sorted(repeater), self.files(), self.last.stdout)
        self.assertGreaterEqual(len(repeater), 7, self.last.stdout)
        self.assert_every_over_in_its_own_file(repeater, REPEATER_TONES, 100)

    def test_tags_choose_the_channels(self):
        path = self.memories("RPT,145.7M,FMN,,,,repeater", "AIR,124.35M,AM,,,,air tower")
        self.last = self.scan("--memories", path, "--tags", "tower,marine", "--for", "40s")
        self.assertGreaterEqual(len(self.hits_of("AIR", 124350000)), 3, self.last.stdout)
        self.assertEqual(sorted(self.hits_of("AIR", 124350000)), self.files())

    def test_a_range_finds_the_air_band_station(self):
        # 761 channels, 292 s of audio a round: a dozen rounds, as fast as it goes.
        self.last = self.scan("--range", "118M-137M/25k", "-m", "AM", "--for", "3600s", scale="0")
        found = self.hits_of("124.350MHz", 124350000)
        self.assertEqual(sorted(found), self.files(), self.last.stdout)
        self.assertGreaterEqual(len(found), 3, self.last.stdout)

    def test_an_sdr_of_the_kind_soapy_scans_alike(self):
        # kvband, our SoapySDR module beside the library, in real time: only
        # our modules are searched (SOAPY_SDR_ROOT at a folder without any).
        receivers = os.path.join(self.scratch, "receivers.ini")
        with open(receivers, "w", encoding="utf-8") as file:
            file.write("[device 4]\nkind = soapy\nargs = driver=kvband\n")
        os.mkdir(os.path.join(self.scratch, "no-soapy-root"))
        environment = {key: value for key, value in self.environment.items() if key != "SOAPY_SDR_PLUGIN_PATH"}
        environment.update(KVAPI_RECEIVERS=receivers, SOAPY_SDR_ROOT=os.path.join(self.scratch, "no-soapy-root"))
        path = self.memories("IDLE1,146.1M,FMN,,,,", "RPT,145.7M,FMN,,,,", LOCKED, "AIR,124.35M,AM,,,,")
        self.last = subprocess.run([KVRECORD, "-q", "--scan", "--attack", ATTACK, "--memories", path, "--for", "25s",
                                    "4"], capture_output=True, text=True, timeout=120, env=environment,
                                   cwd=self.scratch)
        self.assertEqual(self.last.returncode, 0, self.last.stderr)
        repeater = self.hits_of("RPT", 145700000)
        air = self.hits_of("AIR", 124350000)
        self.assertEqual(sorted(repeater + air), self.files(), self.last.stdout)
        self.assertGreaterEqual(len(repeater + air), 2, self.last.stdout)
        for names, tones in ((repeater, REPEATER_TONES), (air, AIR_TONES)):
            for name in names:
                self.tone_of(name, tones)

    def test_a_rig_of_the_kind_hamlib_is_tuned_through_every_channel(self):
        # rigctld's dummy rig: no station, a level of its own; the scan tunes
        # it channel by channel (its CAT link's answers bound each dwell),
        # and with a squelch above its level nothing is recorded.
        with RigctldServer() as rig, PulseServer() as server:
            receivers = os.path.join(self.scratch, "receivers.ini")
            with open(receivers, "w", encoding="utf-8") as file:
                file.write(f"[device 2]\nkind = hamlib\nmodel = 2\nport = {rig.address}\n"
                           "audio_in = kv_null.monitor\n")
            environment = with_hamlib_suppressions(
                dict(self.environment, KVAPI_RECEIVERS=receivers, PULSE_SERVER=server.address), self.scratch)
            path = self.memories("ONE,7.074M,USB,,,,", "TWO,7.150M,LSB,,,,", "THREE,14.230M,USB,,,,")
            process = subprocess.Popen([KVRECORD, "-q", "--scan", "--memories", path, "--squelch", "120", "2"],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=environment,
                                       cwd=self.scratch)
            self.addCleanup(lambda: process.poll() is not None or (process.kill(), process.wait()))
            self.addCleanup(process.stdout.close)
            self.addCleanup(process.stderr.close)
            channels = {"7074000", "7150000", "14230000"}
            seen = set()
            deadline = time.monotonic() + STEP_TIMEOUT_S
            while time.monotonic() < deadline and not channels <= seen:
                seen.update(rigctl(rig.address, "f"))
                time.sleep(0.05)
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=STEP_TIMEOUT_S)
            self.assertEqual(process.returncode, 0, process.stderr.read())
        self.assertEqual(seen & channels, channels, seen)
        self.assertEqual(self.files(), [])

    def test_usage_errors_of_the_scan_exit_2_with_one_line(self):
        for arguments in (["--range", "137M-118M/25k", "0"], ["--range", "118M-137M", "0"], ["--resume", "later",
                          "--scan", "0"], ["--tags", ",", "--scan", "0"], ["--dwell", "0", "--scan", "0"],
                          ["--list", "0"], ["--scan", "--save", "x.csv"]):
            with self.subTest(arguments=arguments):
                result = subprocess.run([KVRECORD, *arguments], capture_output=True, text=True, timeout=30,
                                        env=self.environment, cwd=self.scratch)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertTrue(result.stderr.startswith("kvrecord: "), result.stderr)

    def test_on_a_terminal_the_status_line_shows_the_channel_its_level_and_the_hits(self):
        path = self.memories("IDLE1,146.1M,FMN,,,,", "RPT,145.7M,FMN,,,,")
        status, text = on_a_terminal([KVRECORD, "--scan", "--memories", path, "--for", "30s", "0"],
                                     dict(self.environment, KVAPI_TIME_SCALE=PACED), self.scratch)
        self.assertEqual(status, 0)
        frames = text.split("\r\x1b[K")
        shown = [re.match(r"^\d+:\d\d:\d\d (IDLE1 146100000|RPT 145700000) Hz (\d+)", frame) for frame in frames]
        self.assertEqual({match.group(1).split()[0] for match in shown if match}, {"IDLE1", "RPT"}, frames)
        self.assertTrue(any(re.search(r" \| hits RPT \d\d:\d\d:\d\d", frame) for frame in frames), frames)

    def test_a_client_tune_pauses_the_scan_until_it_leaves_the_receiver_alone(self):
        address = f"127.0.0.1:{free_loopback_port()}"
        receivers = os.path.join(self.scratch, "receivers.ini")
        with open(receivers, "w", encoding="utf-8") as file:
            file.write(f"[device 0]\nkind = sim\ndsp = yes\nrigctl = {address}\n")
        path = self.memories(*IDLE[:3])
        scanned = {str(146_100_000 + 25_000 * n) for n in range(3)}
        environment = dict(self.environment, KVAPI_RECEIVERS=receivers, KVAPI_TIME_SCALE="1")
        process = subprocess.Popen([KVRECORD, "-q", "--scan", "--memories", path, "--resume-after", "2s", "0"],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=environment,
                                   cwd=self.scratch)
        self.addCleanup(lambda: process.poll() is not None or (process.kill(), process.wait()))
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.stderr.close)

        def frequencies(seconds):
            seen = []
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline:
                seen += rigctl(address, "f")
                time.sleep(0.1)
            return seen

        deadline = time.monotonic() + STEP_TIMEOUT_S
        while subprocess.run(["rigctl", "-m", "2", "-r", address, "f"], capture_output=True).returncode != 0:
            self.assertLess(time.monotonic(), deadline, "the device's rigctl server does not answer")
            time.sleep(0.1)
        while time.monotonic() < deadline and len(set(frequencies(1)) & scanned) < 2:
            pass
        followed = frequencies(1.5)
        self.assertLessEqual(set(followed), scanned)
        self.assertGreaterEqual(len(set(followed)), 2, f"the client does not follow the scan: {followed}")
        rigctl(address, "F", "146500000")
        time.sleep(1)
        rigctl(address, "F", "146600000")
        self.assertEqual(set(frequencies(1.2)), {"146600000"}, "the scan went on under the client's tune")
        time.sleep(1.5)
        resumed = frequencies(1.5)
        self.assertLessEqual(set(resumed), scanned, f"the scan did not resume: {resumed}")
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=STEP_TIMEOUT_S)
        self.assertEqual(process.returncode, 0, process.stderr.read())
        self.assertEqual(self.files(), [])


if __name__ == "__main__":
    unittest.main()
