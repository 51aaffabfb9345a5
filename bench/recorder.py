"""kv_bench_recorder: what kvrecord costs and whether it misses anything.

  --kvrecord PATH --program PATH [--seconds S] [--overs N] [--splits N] [--short]

1. CPU per minute recorded: kvrecord and the real window (kvdsp under an
   Xvfb of its own, Open and Record clicked with xdotool) recording the
   simulated receiver (device 0) over the same seconds, side by side; each
   process's CPU from /proc/PID/task/*/schedstat between the same two
   moments, divided by the minutes its file holds.
2. Squelch open to file: the simulated repeater (145.700 MHz narrow FM) at
   the fastest time scale, N overs; each file's onset (the first 20 ms
   window holding its over's tone) must lie inside the file, not in its
   first window; the pre-roll margin is the onset's position in the file.
   The band's own schedule (kv_repeater_overs) says which overs were keyed.
3. Seams: the counter pattern at the fastest time scale split every 0.1 s,
   N splits; every sample of the files, joined, counts on by one.
4. Sixteen receivers in one process: a schedule of 16 entries on 16
   simulated devices of a receivers.ini of the benchmark's own, beside one
   alone in another process over the same seconds; CPU per receiver (the
   process's from its first "opened" to its exit, by /proc/PID/stat and
   wait4) against one alone's, and lateness: each file whole, and its
   "closed" line within two blocks (256 ms) of its entry's scheduled end.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import wave

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from children import Children  # noqa: E402
from main_window import IDLE, STREAMING, WINDOW_TITLE, MainWindowUser  # noqa: E402
from pulse_server import _power_at as power_at  # noqa: E402
from x_display import XDisplay  # noqa: E402

RATE = 8000
BLOCK_S = 0.128
TONES = [500 + 100 * step for step in range(16)]
WINDOW = RATE // 50  # 20 ms
START_TIMEOUT_S = 30
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def figure(name, value, target="-", met=True, kind="info"):
    verdict = "info" if kind == "info" else ("pass" if met else "fail")
    print(f"KVBENCH|{name}|{value}|{target}|{verdict}|{kind}", flush=True)


def thread_ns(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                total += int(stat.read().split()[0])
        except OSError:  # the thread ended meanwhile
            pass
    return total


def process_cpu_s(pid):
    """User and system time of the whole process, ended threads included."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def frames(path):
    with wave.open(path, "rb") as reader:
        return reader.getnframes()


def samples_of(path):
    with wave.open(path, "rb") as reader:
        data = reader.readframes(reader.getnframes())
    return [int.from_bytes(data[i:i + 2], "little", signed=True) for i in range(0, len(data), 2)]


def tone_share(samples, hz):
    mean_square = sum(sample * sample for sample in samples) / len(samples)
    return power_at(samples, hz) / (mean_square or 1)


class Bench:
    def __init__(self, arguments, work):
        self.kvrecord = os.path.abspath(arguments.kvrecord)
        self.program = os.path.abspath(arguments.program)
        self.work = work
        self.environment = {key: value for key, value in os.environ.items()
                            if key not in ("KVAPI_RECEIVERS", "LD_LIBRARY_PATH") and not key.startswith("KVSIM_")}
        self.environment.update(XDG_CONFIG_HOME=work, KVAPI_SPEAKER="off")

    def folder(self, name):
        path = os.path.join(self.work, name)
        os.mkdir(path)
        return path

    def run_kvrecord(self, folder, *arguments, **extra):
        return subprocess.run([self.kvrecord, "-q", *arguments], capture_output=True, text=True, timeout=600,
                              cwd=folder, env=dict(self.environment, **extra))

    # 1. CPU per minute recorded, kvrecord beside the window.
    def cpu_against_window(self, seconds):
        folder = self.folder("cpu")
        children = Children()
        try:
            display = XDisplay(children)
            environment = dict(self.environment, DISPLAY=display.name, QT_QPA_PLATFORM="xcb",
                               XDG_RUNTIME_DIR=os.environ.get("XDG_RUNTIME_DIR", folder))
            window_process = children.start([self.program], env=environment, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            user = MainWindowUser(display, display.find_window(WINDOW_TITLE, window_process, START_TIMEOUT_S))
            user.click("OpenButton")
            user.wait_for_buttons({"OpenButton": False, "CloseButton": True}, START_TIMEOUT_S, "Open")
            window_file = os.path.join(folder, "window.raw")
            user.replace_text("FileNameEdit", window_file)
            recorder = children.start([self.kvrecord, "-q", "-o", "kvrecord.wav", "0"], cwd=folder,
                                      env=self.environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            user.click("RecordButton")
            user.wait_for_buttons(STREAMING, START_TIMEOUT_S, "Record")
            time.sleep(1)  # both streams running
            window_bytes, recorder_frames = os.path.getsize(window_file), self._frames_so_far(folder)
            window_ns, recorder_ns = thread_ns(window_process.pid), thread_ns(recorder.pid)
            time.sleep(seconds)
            window_ns, recorder_ns = thread_ns(window_process.pid) - window_ns, thread_ns(recorder.pid) - recorder_ns
            window_minutes = (os.path.getsize(window_file) - window_bytes) / 2 / RATE / 60
            recorder_minutes = (self._frames_so_far(folder) - recorder_frames) / RATE / 60
            user.click("StopButton")
            user.wait_for_buttons(IDLE, START_TIMEOUT_S, "Stop")
        finally:
            children.stop_all()
        window_cost = window_ns / 1e6 / window_minutes
        recorder_cost = recorder_ns / 1e6 / recorder_minutes
        figure("kvrecord: CPU per minute recorded", f"{recorder_cost:.1f} ms = {recorder_cost / window_cost:.2f} x window",
               f"<= 0.8 x window = {0.8 * window_cost:.1f} ms", recorder_cost <= 0.8 * window_cost, "target")
        figure("window recording the same device: CPU per minute recorded", f"{window_cost:.1f} ms")

    def _frames_so_far(self, folder):
        # The header is brought up to date every second: the data on disk, counted by its size.
        return max(0, os.path.getsize(os.path.join(folder, "kvrecord.wav")) - 44) // 2

    # 2. The squelch's onset against its file.
    def squelch(self, overs):
        folder = self.folder("squelch")
        seconds = 10 * overs + 2  # the repeater's slots are 10 s
        result = self.run_kvrecord(folder, "-f", "145.7M", "-m", "FMN", "--squelch", "auto", "--hang", "1s",
                                   "--for", f"{seconds}s", "-o", "over-{n}.wav", "0", KVAPI_TIME_SCALE="0")
        if result.returncode != 0:
            figure("squelch: kvrecord ran", f"exit status {result.returncode}", "0", False, "integrity")
            return
        keyed = subprocess.run([os.path.join(os.path.dirname(self.kvrecord), "..", "tests-bin", "kv_repeater_overs"),
                                str(seconds)], capture_output=True, text=True, check=True).stdout.splitlines()
        # In order, each over's tone, and whether it lies wholly inside the
        # recording (one reaching across its start or end may give a file or not).
        keyed = [(int(float(tone)), float(start) >= 0.5 and float(end) <= seconds - 1.5)
                 for _, start, end, tone in (line.split() for line in keyed)]
        inside = [tone for tone, whole in keyed if whole]
        names = sorted((name for name in os.listdir(folder) if name.endswith(".wav")), key=lambda n: int(n[5:-4]))
        margins, missing, tones = [], 0, []
        for name in names:
            samples = samples_of(os.path.join(folder, name))
            middle = samples[len(samples) // 2 - 2 * WINDOW:len(samples) // 2 + 2 * WINDOW]
            tone = max(TONES, key=lambda hz: tone_share(middle, hz))
            tones.append(tone)
            onset = next((at for at in range(0, len(samples) - WINDOW, WINDOW)
                          if tone_share(samples[at:at + WINDOW], tone) > 0.5), 0)
            if onset == 0:
                missing += 1  # the file begins inside the over: its onset is not there
            margins.append(onset / RATE * 1000)
        first, last = (0 if keyed[0][1] or tones[:1] == [keyed[0][0]] else 1,
                       len(keyed) if keyed[-1][1] or tones[-1:] == [keyed[-1][0]] else len(keyed) - 1)
        expected = [tone for tone, _ in keyed[first:last]]
        whole = tones == expected
        heard = [tone for tone, kept in zip(tones, keyed[first:last]) if kept[1] and tone == kept[0]]
        figure("squelch: overs keyed, a file each", f"{len(heard)} of {len(inside)} ({len(names)} files)",
               f"{len(inside)} of {len(inside)}", whole, "integrity")
        figure("squelch: overs whose onset is not in their file", f"{missing} of {len(names)}", "0", missing == 0,
               "target")
        if margins:
            figure("squelch: pre-roll margin, onset's place in its file (min / median)",
                   f"{min(margins):.0f} / {statistics.median(margins):.0f} ms")

    # 3. Seams of a split recording.
    def seams(self, splits):
        folder = self.folder("seams")
        result = self.run_kvrecord(folder, "--for", f"{splits / 10 + 0.05:.2f}s", "--split-every", "0.1s",
                                   "-o", "part-{n}.wav", "0", KVAPI_TIME_SCALE="0", KVAPI_TEST_PATTERN="1")
        names = sorted((name for name in os.listdir(folder) if name.endswith(".wav")), key=lambda n: int(n[5:-4]))
        joined = [sample % 65536 for name in names for sample in samples_of(os.path.join(folder, name))]
        off = sum(1 for i, sample in enumerate(joined) if sample != (joined[0] + i) % 65536) if joined else -1
        expected = round((splits / 10 + 0.05) * RATE)
        figure("seams: splits", f"{len(names) - 1}", f">= {splits}", result.returncode == 0 and len(names) > splits,
               "integrity")
        figure("seams: samples lost or repeated", f"{off} of {len(joined)} ({len(joined) - expected:+d} on the length)",
               "0", off == 0 and len(joined) == expected, "integrity")

    # 4. Sixteen receivers in one process against one alone.
    def sixteen(self, seconds):
        folder = self.folder("sixteen")
        devices = range(10, 26)
        receivers = os.path.join(folder, "receivers.ini")
        with open(receivers, "w") as out:
            out.write("".join(f"[device {device}]\nkind = sim\ndsp = yes\n\n" for device in [9, *devices]))
        start = int(time.time()) + 4
        stamp = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(start))
        runs, results, followers = {}, {}, []
        for name, chosen in (("sixteen", devices), ("alone", [9])):
            schedule = os.path.join(folder, f"{name}.txt")
            with open(schedule, "w") as out:
                out.write("".join(f"{stamp} {seconds}s {device} 100M FMW {name}-{{device}}.wav\n" for device in chosen))
            process = subprocess.Popen([self.kvrecord, "--lead", "2", "--schedule", schedule], cwd=folder,
                                       env=dict(self.environment, KVAPI_RECEIVERS=receivers),
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            runs[name] = len(chosen)
            follower = threading.Thread(target=lambda name=name, process=process: results.update(
                {name: self._follow(process, start + seconds)}))
            follower.start()
            followers.append(follower)
        for follower in followers:
            follower.join()
        per_receiver = {name: cpu / runs[name] for name, (cpu, _) in results.items()}
        ratio = per_receiver["sixteen"] / per_receiver["alone"]
        figure("16 receivers in one process: CPU per receiver",
               f"{per_receiver['sixteen'] * 1000 / seconds * 60:.1f} ms per minute = {ratio:.2f} x one alone",
               f"<= 1.2 x one alone = {1.2 * per_receiver['alone'] * 1000 / seconds * 60:.1f} ms", ratio <= 1.2,
               "target")
        lateness = [late for _, lates in results.values() for late in lates] or [float("inf")]
        whole = [frames(os.path.join(folder, name)) == seconds * RATE for name in os.listdir(folder)
                 if name.endswith(".wav")]
        figure("16 receivers: files whole", f"{sum(whole)} of {len(whole)}", f"{16 + 1} of {16 + 1}",
               sum(whole) == 17 and len(whole) == 17, "integrity")
        figure("16 receivers: latest close after its scheduled end", f"{max(lateness) * 1000:.0f} ms",
               f"<= {2 * BLOCK_S * 1000:.0f} ms (two blocks)", max(lateness) <= 2 * BLOCK_S, "target")

    def _follow(self, process, end):
        """The process's CPU seconds from its first "opened" to its exit, and
        each close's lateness after the scheduled end."""
        first = None
        closes = []
        for line in process.stdout:
            words = line.split()
            if words and words[0] == "opened" and first is None:
                first = process_cpu_s(process.pid)
            elif words and words[0] == "closed":
                closes.append(time.time())
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            print(process.stderr.read(), file=sys.stderr)
        return usage.ru_utime + usage.ru_stime - (first or 0), [close - end for close in closes]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kvrecord", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--short", action="store_true")
    arguments = parser.parse_args()
    seconds, overs, splits = (3, 2, 100) if arguments.short else (60, 22, 200)
    with tempfile.TemporaryDirectory(prefix="kv-bench-recorder-") as work:
        bench = Bench(arguments, work)
        bench.cpu_against_window(seconds)
        bench.squelch(overs)
        bench.seams(splits)
        bench.sixteen(seconds)


if __name__ == "__main__":
    main()
