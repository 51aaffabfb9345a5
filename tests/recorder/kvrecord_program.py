"""kvrecord against the real library and the simulated receiver (device 0),
its files read back by tools nobody here wrote: sox's soxi and Python's wave
for the rate and the length, mediainfo for the LIST/INFO chunk. The counter
pattern (KVAPI_TEST_PATTERN) proves that a split recording loses and repeats
no sample at a seam; a killed program leaves a valid file; a full disk (a
tmpfs of a mount namespace of the test's own) one line and a valid file; a
retune by Hamlib's rigctl through the device's server a new file named by
the new frequency.
"""

import math
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import wave

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from rigctld_server import free_loopback_port, rigctl  # noqa: E402

KVRECORD = os.environ["KV_KVRECORD"]
RATE = 8000
BLOCK_SAMPLES = 1024
HEADER_SEARCH = 4096
STEP_TIMEOUT_S = 20


def read_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def soxi(option, path):
    return subprocess.run(["soxi", option, path], capture_output=True, text=True, check=True, timeout=30).stdout.strip()


def wav_frames(path):
    with wave.open(path, "rb") as reader:
        return reader.getframerate(), reader.getnchannels(), reader.getsampwidth(), reader.getnframes()


def wav_samples(path):
    with wave.open(path, "rb") as reader:
        data = reader.readframes(reader.getnframes())
    return [int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)]


def data_offset(path):
    """Where the data chunk's samples begin, found by walking the chunks."""
    with open(path, "rb") as file:
        head = file.read(HEADER_SEARCH)
    at = 12
    while at + 8 <= len(head):
        size = int.from_bytes(head[at + 4:at + 8], "little")
        if head[at:at + 4] == b"data":
            return at + 8
        at += 8 + size + size % 2
    raise AssertionError(f"{path}: no data chunk")


def tone_share(samples, hz):
    """Goertzel: the share of the samples' power at hz."""
    coefficient = 2 * math.cos(2 * math.pi * hz / RATE)
    s1 = s2 = 0.0
    for sample in samples:
        s1, s2 = sample + coefficient * s1 - s2, s1
    power = (s1 * s1 + s2 * s2 - coefficient * s1 * s2) * 2 / (len(samples) ** 2)
    return power / ((sum(sample * sample for sample in samples) / len(samples)) or 1)


def signed(samples):
    return [sample - 65536 if sample >= 32768 else sample for sample in samples]


def on_a_terminal(command, environment, folder):
    """Runs command with its standard output on a pseudo-terminal until it
    ends: its exit status and all it wrote there."""
    leader, follower = pty.openpty()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=follower, stderr=subprocess.DEVNULL,
                               env=environment, cwd=folder)
    os.close(follower)
    output = b""
    while True:
        try:
            chunk = os.read(leader, 4096)
        except OSError:  # the program has closed its end
            break
        if not chunk:
            break
        output += chunk
    process.wait(timeout=STEP_TIMEOUT_S)
    os.close(leader)
    return process.returncode, output.decode()


def repeater_overs(seconds, margin):
    """The simulated repeater's overs (number, tone) wholly inside the first
    seconds of scene time by margin, and those that reach across either end."""
    lines = subprocess.run([os.environ["KV_REPEATER_OVERS"], str(seconds + margin)], capture_output=True, text=True,
                           check=True, timeout=30).stdout.splitlines()
    inside, straddling = [], []
    for line in lines:
        number, start, end, tone = line.split()
        start, end = float(start), float(end)
        if start >= margin and end <= seconds - margin:
            inside.append((int(number), float(tone)))
        elif end > -margin and start < seconds + margin:
            straddling.append((int(number), float(tone)))
    return inside, straddling


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


class KvrecordProgram(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="kv-kvrecord-")
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name
        # No receivers.ini: the built-in devices 0 and 1, whatever the user's own.
        self.environment = {key: value for key, value in os.environ.items() if key != "KVAPI_RECEIVERS"}
        self.environment["XDG_CONFIG_HOME"] = self.scratch

    def run_kvrecord(self, *arguments, environment=None, timeout=60):
        return subprocess.run([KVRECORD, *arguments], capture_output=True, text=True, timeout=timeout,
                              env=environment or self.environment, cwd=self.scratch)

    def start_kvrecord(self, *arguments, environment=None):
        process = subprocess.Popen([KVRECORD, *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True, env=environment or self.environment, cwd=self.scratch)
        self.addCleanup(process.stderr.close)
        self.addCleanup(process.stdout.close)
        self.addCleanup(lambda: process.poll() is not None or (process.kill(), process.wait()))
        return process

    def files(self, extension=".wav"):
        return sorted(name for name in os.listdir(self.scratch) if name.endswith(extension))

    def test_a_recording_reads_back_in_soxi_wave_and_mediainfo(self):
        environment = dict(self.environment, KVAPI_TIME_SCALE="0")
        result = self.run_kvrecord("-f", "100M", "--mode", "fmw", "--for", "10s", "0", environment=environment)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        [name] = self.files()
        self.assertRegex(name, r"^\d{8}T\d{6}Z-100000000Hz\.wav$")
        path = os.path.join(self.scratch, name)
        self.assertEqual(result.stdout.splitlines(), [f"opened {name}", f"closed {name} (10.000 s)"])
        self.assertEqual(wav_frames(path), (RATE, 1, 2, 10 * RATE))
        self.assertEqual(soxi("-r", path), str(RATE))
        self.assertEqual(soxi("-c", path), "1")
        self.assertEqual(soxi("-s", path), str(10 * RATE))
        info = subprocess.run(["mediainfo", path], capture_output=True, text=True, check=True, timeout=30).stdout
        self.assertRegex(info, r"Track name\s+: 100000000 Hz FMW")
        self.assertRegex(info, r"Writing application\s+: kvrecord \d")
        self.assertRegex(info, r"Recorded date\s+: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC")
        self.assertRegex(info, r"Comment\s+: frequency=100000000 Hz; mode=FMW; device=0; kind=sim; start=")
        self.assertRegex(info, r"device 0 \(sim\)")

    def test_a_split_recording_counts_on_across_every_seam(self):
        environment = dict(self.environment, KVAPI_TIME_SCALE="0", KVAPI_TEST_PATTERN="1")
        result = self.run_kvrecord("--for", "7s", "--split-every", "2s", "-o", "part-{n}.wav", "0",
                                   environment=environment)
        self.assertEqual(result.returncode, 0, result.stderr)
        names = self.files()
        self.assertEqual(names, ["part-1.wav", "part-2.wav", "part-3.wav", "part-4.wav"])
        lengths = [wav_frames(os.path.join(self.scratch, name))[3] for name in names]
        self.assertEqual(lengths, [2 * RATE, 2 * RATE, 2 * RATE, RATE])
        joined = [sample for name in names for sample in wav_samples(os.path.join(self.scratch, name))]
        first = joined[0]
        off = [i for i, sample in enumerate(joined) if sample != (first + i) % 65536]
        self.assertEqual(off, [], f"{len(off)} samples off the count, the first at {off[:1]}")

    def test_a_split_by_size_in_the_windows_raw_format(self):
        environment = dict(self.environment, KVAPI_TIME_SCALE="0", KVAPI_TEST_PATTERN="1")
        result = self.run_kvrecord("--for", "1s", "--split-size", "5000", "--format", "raw", "-o", "p{n}.raw", "0",
                                   environment=environment)
        self.assertEqual(result.returncode, 0, result.stderr)
        names = self.files(".raw")
        sizes = [os.path.getsize(os.path.join(self.scratch, name)) for name in names]
        self.assertEqual(sizes, [5000, 5000, 5000, 1000])
        data = b"".join(read_bytes(os.path.join(self.scratch, name)) for name in sorted(names))
        samples = [int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)]
        self.assertTrue(all(sample == (samples[0] + i) % 65536 for i, sample in enumerate(samples)))

    def test_on_a_terminal_one_status_line_redrawn_at_most_four_times_a_second(self):
        started = time.monotonic()
        status, text = on_a_terminal([KVRECORD, "--for", "3s", "-o", "term.wav", "0"], self.environment, self.scratch)
        elapsed = time.monotonic() - started
        self.assertEqual(status, 0)
        frames = [frame for frame in text.split("\r\x1b[K") if frame.strip()]
        self.assertGreaterEqual(len(frames), 3, text)
        self.assertLessEqual(len(frames), 4 * elapsed + 2, f"{len(frames)} redraws in {elapsed:.1f} s")
        for frame in frames[:-1]:
            self.assertRegex(frame, r"^\d+:\d\d:\d\d (term\.wav \d+ (k|M)?B|-) \[[# ]{20}\] +\d+ files 0$")
        self.assertEqual(frames[-1].strip(), "closed term.wav (3.000 s)")

    def test_an_existing_file_is_never_replaced(self):
        environment = dict(self.environment, KVAPI_TIME_SCALE="0")
        path = os.path.join(self.scratch, "take.wav")
        with open(path, "wb") as file:
            file.write(b"mine")
        for _ in range(2):
            result = self.run_kvrecord("--for", "1s", "-o", "take.wav", "0", environment=environment)
            self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_bytes(path), b"mine")
        self.assertEqual(self.files(), ["take-1.wav", "take-2.wav", "take.wav"])

    def recording_under_way(self, seconds):
        process = self.start_kvrecord("-q", "-o", "live.wav", "0")
        path = os.path.join(self.scratch, "live.wav")
        wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > seconds * 2 * RATE, STEP_TIMEOUT_S,
                 f"{seconds} s recorded")
        return process, path

    def test_a_killed_program_leaves_a_valid_file_short_of_at_most_a_second(self):
        process, path = self.recording_under_way(3)
        time.sleep(0.5)
        process.send_signal(signal.SIGKILL)
        process.wait(timeout=STEP_TIMEOUT_S)
        written = (os.path.getsize(path) - data_offset(path)) // 2
        rate, channels, width, frames = wav_frames(path)
        self.assertEqual((rate, channels, width), (RATE, 1, 2))
        self.assertGreaterEqual(frames, written - RATE, f"{frames} frames described of {written} written")
        self.assertGreater(frames, 2 * RATE)
        self.assertEqual(soxi("-s", path), str(frames))

    def test_sigterm_and_sighup_end_the_file_whole(self):
        for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=number.name):
                process, path = self.recording_under_way(1)
                process.send_signal(number)
                process.wait(timeout=STEP_TIMEOUT_S)
                self.assertEqual(process.returncode, 0, process.stderr.read())
                written = (os.path.getsize(path) - data_offset(path)) // 2
                self.assertEqual(wav_frames(path)[3], written)
                self.assertEqual(soxi("-s", path), str(written))
                os.remove(path)

    def test_usage_errors_exit_2_with_one_line(self):
        cases = [["--bogus", "0"], ["0", "1"], [], ["-f", "14,074M", "0"], ["--mode", "CW", "0"],
                 ["--for", "soon", "0"], ["--split-size", "1", "0"], ["--squelch", "121", "0"], ["x"],
                 ["--until", "25:00", "0"], ["--format", "mp3", "0"], ["--frequency"]]
        for arguments in cases:
            with self.subTest(arguments=arguments):
                result = self.run_kvrecord(*arguments)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertTrue(result.stderr.startswith("kvrecord: "), result.stderr)
                self.assertEqual(self.files(), [])

    def test_a_device_that_does_not_open_fails_with_status_1(self):
        for device, cause in (("40", "device 40 (unknown kind): does not open"),
                              ("1", "device 1 (sim): has no DSP to record from")):
            with self.subTest(device=device):
                result = self.run_kvrecord("--for", "1s", device)
                self.assertEqual(result.returncode, 1)
                self.assertIn(f"kvrecord: {cause}\n", result.stderr)

    def test_numbers_ignore_the_locale(self):
        environment = dict(self.environment, KVAPI_TIME_SCALE="0", LC_ALL="de_DE.UTF-8")
        result = self.run_kvrecord("-f", "7.15M", "-m", "LSB", "--for", "0.5s", "-o", "{frequency}-{mode}.wav", "0",
                                   environment=environment)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.files(), ["7150000-LSB.wav"])
        self.assertEqual(wav_frames(os.path.join(self.scratch, "7150000-LSB.wav"))[3], RATE // 2)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"), "needs root for a tmpfs of its own")
    def test_a_full_disk_says_one_line_and_leaves_a_valid_file(self):
        disk = os.path.join(self.scratch, "disk")
        kept = os.path.join(self.scratch, "kept.wav")
        os.mkdir(disk)
        script = ('mount -t tmpfs -o size=64k tmpfs "$1" || exit 99; "$2" --for 60s -o "$1/full.wav" 0; s=$?; '
                  'cp "$1/full.wav" "$3"; exit $s')
        environment = dict(self.environment, KVAPI_TIME_SCALE="0")
        result = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh", disk,
                                 KVRECORD, kept], capture_output=True, text=True, timeout=60, env=environment)
        if result.returncode == 99:
            self.skipTest(f"no tmpfs here: {result.stderr}")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stderr, f"kvrecord: {disk}/full.wav: No space left on device\n")
        written = (os.path.getsize(kept) - data_offset(kept)) // 2
        frames = wav_frames(kept)[3]
        self.assertEqual(frames, written)
        self.assertGreater(frames, 10000)
        self.assertEqual(soxi("-s", kept), str(frames))

    def test_a_retune_through_the_rigctl_server_begins_a_file_named_by_it(self):
        address = f"127.0.0.1:{free_loopback_port()}"
        receivers = os.path.join(self.scratch, "receivers.ini")
        with open(receivers, "w", encoding="utf-8") as file:
            file.write(f"[device 0]\nkind = sim\ndsp = yes\nrigctl = {address}\n")
        environment = dict(self.environment, KVAPI_RECEIVERS=receivers)
        process = self.start_kvrecord("-f", "101.8M", "-m", "FMW", "0", environment=environment)
        self.assertEqual(process.stdout.readline().split()[0], "opened")
        time.sleep(1)
        self.assertEqual(rigctl(address, "F", "100000000", "f"), ["100000000"])
        lines = [process.stdout.readline().strip() for _ in range(2)]
        self.assertRegex(lines[0], r"^closed \d{8}T\d{6}Z-101800000Hz\.wav \(")
        self.assertRegex(lines[1], r"^opened \d{8}T\d{6}Z-100000000Hz\.wav$")
        time.sleep(0.5)
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=STEP_TIMEOUT_S)
        self.assertEqual(process.returncode, 0, process.stderr.read())
        names = self.files()
        self.assertEqual([name.split("-")[1] for name in names], ["101800000Hz.wav", "100000000Hz.wav"])
        for name in names:
            self.assertGreater(wav_frames(os.path.join(self.scratch, name))[3], 0)

    def test_a_schedule_runs_two_devices_at_once_from_their_seconds(self):
        receivers = os.path.join(self.scratch, "receivers.ini")
        with open(receivers, "w", encoding="utf-8") as file:
            file.write("[device 7]\nkind = sim\ndsp = yes\n")
        first = int(time.time()) + 3
        stamp = lambda moment: time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(moment))
        schedule = os.path.join(self.scratch, "schedule.txt")
        with open(schedule, "w", encoding="utf-8") as file:
            file.write(f"# two overlapping recordings on two receivers\n"
                       f"{stamp(first)} 2s 0 100M FMW a-{{device}}.wav\n"
                       f"{stamp(first + 1)} 2s 7 7.15M LSB b-{{device}}-{{frequency}}.wav\n")
        environment = dict(self.environment, KVAPI_RECEIVERS=receivers)
        process = self.start_kvrecord("--lead", "1", "--schedule", schedule, environment=environment)
        heard = {}
        for _ in range(4):
            line = process.stdout.readline().split()
            heard[(line[0], line[1])] = time.time()
        process.wait(timeout=STEP_TIMEOUT_S)
        self.assertEqual(process.returncode, 0, process.stderr.read())
        # The first block after the start carries it: it is heard up to a block later.
        block_s = BLOCK_SAMPLES / RATE
        for name, start in (("a-0.wav", first), ("b-7-7150000.wav", first + 1)):
            opened = heard[("opened", name)] - start
            self.assertGreaterEqual(opened, 0, name)
            self.assertLess(opened, 0.5 + block_s, name)
            self.assertEqual(wav_frames(os.path.join(self.scratch, name))[3], 2 * RATE)
        self.assertLess(heard[("opened", "b-7-7150000.wav")], heard[("closed", "a-0.wav")], "not at once")

    def test_a_schedule_with_entries_overlapping_on_one_device_is_refused(self):
        schedule = os.path.join(self.scratch, "schedule.txt")
        with open(schedule, "w", encoding="utf-8") as file:
            file.write("daily 06:00 1h 0 100M FMW\n2030-01-01T00:00:00Z 1h 1 7M LSB\ndaily 06:30 10m 0 7M LSB\n")
        result = self.run_kvrecord("--schedule", schedule)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, f"kvrecord: {schedule}:1 and line 3: overlap on device 0\n")

    def test_a_squelch_writes_one_file_per_over_of_the_repeater(self):
        # The simulated band's repeater (band/intermittent.h): overs of 2-5.5 s
        # 3-9.5 s apart, over n with a tone of 500 + 100 (n mod 16) Hz.
        environment = dict(self.environment, KVAPI_TIME_SCALE="3")
        result = self.run_kvrecord("-f", "145.7M", "-m", "FMN", "--squelch", "auto", "--hang", "1s", "--for", "60s",
                                   "-o", "over-{n}.wav", "0", environment=environment, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        names = sorted(self.files(), key=lambda name: int(name[5:-4]))
        self.assertGreaterEqual(len(names), 4, result.stdout)
        # The band's own schedule: the stream begins within a fraction of a
        # second of scene time 0, so every over inside the 60 s is a file of its
        # own and an over straddling either end may be one.
        inside, straddling = repeater_overs(60, margin=0.5)
        self.assertTrue(inside)
        tones = [500 + 100 * step for step in range(16)]
        window = RATE // 20
        heard = []
        for name in names:
            samples = signed(wav_samples(os.path.join(self.scratch, name)))
            middle = samples[len(samples) // 2 - window:len(samples) // 2 + window]
            tone = max(tones, key=lambda hz: tone_share(middle, hz))
            self.assertGreater(tone_share(middle, tone), 0.5, f"{name}: no over's tone")
            keyed = [at for at in range(0, len(samples) - window, window)
                     if tone_share(samples[at:at + window], tone) > 0.5]
            heard.append((name, tone, keyed[0] / RATE, (len(samples) - keyed[-1] - window) / RATE))
        files_tones = [tone for _, tone, _, _ in heard]
        surely = [over_tone for _, over_tone in inside]
        edges = {over_tone for _, over_tone in straddling}
        middle = [tone for tone in files_tones if tone not in edges or tone in surely]
        self.assertEqual(middle, surely, f"the band keyed {inside} (and at the ends {straddling}): {heard}")
        self.assertLessEqual(len(names), len(inside) + len(straddling), heard)
        # Each file its own over: the tones step on by one over each, none missed or split.
        for (name, tone, _, _), (_, following, _, _) in zip(heard, heard[1:]):
            self.assertEqual((following - 500) % 1600, (tone - 500 + 100) % 1600, f"after {name}: {heard}")
        # The onset inside the pre-roll of 1 s (the first over may have begun before
        # the recording), the over whole up to the hang of 1 s (the last may be cut).
        for name, _, onset, after in heard[1:]:
            self.assertGreater(onset, 0.5, f"{name}: the onset at {onset} s is not inside the pre-roll: {heard}")
            self.assertLess(onset, 1.3, f"{name}: more than the pre-roll before the onset: {heard}")
        for name, _, _, after in heard[:-1]:
            self.assertGreater(after, 0.7, f"{name}: the over runs to the end: {heard}")
            self.assertLess(after, 1.5, f"{name}: more than the hang after the over: {heard}")


if __name__ == "__main__":
    unittest.main()
