"""kvrecord's memory channels: our own CSV written and read back equal,
whatever the locale; CHIRP's CSV read as CHIRP ships it (every stock channel
list of Debian's chirp package, unpacked into the build by
scripts/install-deps) and as CHIRP's own CSV driver writes it, each row we
cannot receive said on stderr with its line and why.
"""

import csv
import glob
import io
import os
import subprocess
import sys
import tempfile
import unittest

KVRECORD = os.environ["KV_KVRECORD"]
SERVERS = os.environ["KV_SERVERS_DIR"]
STOCK = os.path.join(SERVERS, "usr/share/chirp/stock_configs")
CHIRP_PACKAGES = os.path.join(SERVERS, "usr/lib/python3/dist-packages")
HEADER = "name,frequency,mode,squelch,lockout,priority,tags"
# CHIRP's FM (5 kHz deviation) and NFM (2.5 kHz) are both our narrow FM.
CHIRP_MODES = {"FM": "FMN", "NFM": "FMN", "WFM": "FMW", "AM": "AM", "USB": "USB", "LSB": "LSB"}

# Written by CHIRP's generic_csv driver: each row is (name, MHz, mode, duplex, offset, skip).
CHIRP_WRITER = """
import sys
from chirp import chirp_common
from chirp.drivers import generic_csv
radio = generic_csv.CSVRadio(sys.argv[1])
rows = [("AIR, TWR", 124350000, "AM", "", 0, ""), ("RPT", 145700000, "NFM", "-", 600000, ""),
        ("SKIPPED", 145500000, "FM", "", 0, "S"), ("PRIO", 156800000, "FM", "", 0, "P"),
        ("DSTAR", 145375000, "DV", "", 0, ""), ("MORSE", 7030000, "CW", "", 0, ""),
        ("BCAST", 100000000, "WFM", "split", 101000000, "")]
for number, (name, hz, mode, duplex, offset, skip) in enumerate(rows, start=1):
    memory = chirp_common.Memory()
    memory.number, memory.name, memory.freq, memory.mode = number, name, hz, mode
    memory.duplex, memory.offset, memory.skip = duplex, offset, skip
    memory.tmode, memory.rtone = "Tone", 123.0
    radio.set_memory(memory)
radio.save()
"""


class KvrecordMemories(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="kv-memories-")
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name
        self.environment = dict(os.environ, XDG_CONFIG_HOME=self.scratch, HOME=self.scratch)

    def kvrecord(self, *arguments, environment=None):
        """The program's run, its output as written: CRLF kept, not translated."""
        result = subprocess.run([KVRECORD, *arguments], capture_output=True, timeout=30,
                                env=environment or self.environment, cwd=self.scratch)
        return subprocess.CompletedProcess(result.args, result.returncode, result.stdout.decode(),
                                           result.stderr.decode())

    def listed(self, path, environment=None):
        result = self.kvrecord("--memories", path, "--list", environment=environment)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith(HEADER + "\r\n"), result.stdout)
        return list(csv.reader(io.StringIO(result.stdout, newline="")))[1:], result.stderr

    def write(self, name, text):
        path = os.path.join(self.scratch, name)
        with open(path, "w", encoding="utf-8", newline="") as file:
            file.write(text)
        return path

    def test_every_row_of_each_stock_chirp_list_is_read(self):
        files = sorted(glob.glob(os.path.join(STOCK, "*.csv")))
        self.assertGreaterEqual(len(files), 10, f"{STOCK}: run scripts/install-deps --test")
        for path in files:
            with self.subTest(file=os.path.basename(path)):
                with open(path, encoding="utf-8", newline="") as file:
                    rows = list(csv.DictReader(file))
                expected = [[row["Name"], str(round(float(row["Frequency"]) * 1e6)), CHIRP_MODES[row["Mode"]]]
                            for row in rows]
                listed, said = self.listed(path)
                self.assertEqual(said, "")
                self.assertEqual([row[:3] for row in listed], expected)

    def test_a_file_of_chirps_own_driver_is_read_and_unusable_rows_said(self):
        path = os.path.join(self.scratch, "chirp.csv")
        subprocess.run(["/usr/bin/python3", "-c", CHIRP_WRITER, path], check=True, timeout=60,
                       env=dict(os.environ, PYTHONPATH=CHIRP_PACKAGES))
        listed, said = self.listed(path)
        # CHIRP's driver writes a memory 0 of its own first, unnamed: line 2.
        self.assertEqual(listed, [
            ["Location 0", "146010000", "FMN", "", "no", "no", ""],
            ["AIR, TWR", "124350000", "AM", "", "no", "no", ""],
            ["RPT", "145700000", "FMN", "", "no", "no", ""],
            ["SKIPPED", "145500000", "FMN", "", "yes", "no", ""],
            ["PRIO", "156800000", "FMN", "", "no", "yes", ""],
            ["BCAST", "100000000", "FMW", "", "no", "no", ""],
        ])
        self.assertEqual(said.splitlines(), [
            f"kvrecord: {path}:7: DSTAR: mode DV: not one we receive (FM, NFM, WFM, AM, USB, LSB): left out",
            f"kvrecord: {path}:8: MORSE: mode CW: not one we receive (FM, NFM, WFM, AM, USB, LSB): left out",
        ])

    def test_rows_without_a_frequency_or_of_a_digital_mode_are_said_with_their_line(self):
        header = "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,Mode,TStep,Skip"
        path = self.write("chirp.csv", f"{header}\r\n1,EMPTY,,,0.0,,88.5,88.5,023,NN,FM,5.00,\r\n"
                                       "2,DMR,439.000000,,0.0,,88.5,88.5,023,NN,DMR,5.00,\r\n"
                                       "3,,162.550000,,0.0,,88.5,88.5,023,NN,FM,5.00,\r\n"
                                       "4,BAD,one,,0.0,,88.5,88.5,023,NN,FM,5.00,\r\n")
        listed, said = self.listed(path)
        self.assertEqual(listed, [["Location 3", "162550000", "FMN", "", "no", "no", ""]])
        self.assertEqual(said.splitlines(), [
            f"kvrecord: {path}:2: EMPTY: no frequency: left out",
            f"kvrecord: {path}:3: DMR: mode DMR: not one we receive (FM, NFM, WFM, AM, USB, LSB): left out",
            f"kvrecord: {path}:5: BAD: frequency one: not a frequency in MHz: left out",
        ])

    def test_our_own_file_round_trips_whatever_the_locale(self):
        text = (f"{HEADER}\r\n"
                '"Tower, ""north""",124.35M,am,40,no,yes,air tower\r\n'
                '"two\nlines",145700000,FMN,,yes,no,\r\n'
                " padded ,7.15M,LSB,0,no,no,hf\r\n")
        path = self.write("memories.csv", text)
        for locale in ("C.UTF-8", "de_DE.UTF-8"):
            with self.subTest(locale=locale):
                environment = dict(self.environment, LC_ALL=locale)
                listed, said = self.listed(path, environment)
                self.assertEqual(said, "")
                self.assertEqual(listed, [['Tower, "north"', "124350000", "AM", "40", "no", "yes", "air tower"],
                                          ["two\nlines", "145700000", "FMN", "", "yes", "no", ""],
                                          ["padded", "7150000", "LSB", "0", "no", "no", "hf"]])
                saved = os.path.join(self.scratch, f"saved-{locale}.csv")
                result = self.kvrecord("--memories", path, "--save", saved, environment=environment)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.listed(saved, environment), (listed, ""))
                with open(saved, newline="") as file:
                    self.assertEqual(file.read(), self.kvrecord("--memories", saved, "--list").stdout)

    def test_unusable_rows_of_our_own_file_are_said(self):
        path = self.write("memories.csv", f"{HEADER}\nA,,FMN,,,,\nB,145M,CW,,,,\nC,145M,FMN,121,,,\n"
                                          "D,145M,FMN,,maybe,,\nE,145M,FMN,,,,\n")
        listed, said = self.listed(path)
        self.assertEqual(listed, [["E", "145000000", "FMN", "", "no", "no", ""]])
        self.assertEqual(said.splitlines(), [
            f"kvrecord: {path}:2: A: no frequency: left out",
            f"kvrecord: {path}:3: B: mode CW: not a mode (AM, FMN, FMW, LSB, USB, FMM): left out",
            f"kvrecord: {path}:4: C: squelch 121: not a level (0..120, or empty): left out",
            f"kvrecord: {path}:5: D: lockout maybe: neither yes nor no: left out",
        ])

    def test_the_default_file_is_under_xdg_config_home(self):
        os.makedirs(os.path.join(self.scratch, "kvapi"))
        self.write("kvapi/memories.csv", f"{HEADER}\nAIR,124350000,AM,,,,\n")
        result = self.kvrecord("--list")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(result.stdout, f"{HEADER}\r\nAIR,124350000,AM,,no,no,\r\n")

    def test_a_file_that_is_neither_fails_with_one_line(self):
        for name, text, why in (("other.csv", "a,b\n1,2\n", ":1: neither our header"),
                                ("open.csv", f'{HEADER}\n"never ends,1,AM\n', ":2: a quoted field never ends"),
                                ("missing.csv", None, ": No such file or directory")):
            with self.subTest(file=name):
                path = self.write(name, text) if text is not None else os.path.join(self.scratch, name)
                result = self.kvrecord("--memories", path, "--list")
                self.assertEqual((result.returncode, result.stdout), (1, ""))
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertTrue(result.stderr.startswith(f"kvrecord: {path}{why}"), result.stderr)


if __name__ == "__main__":
    unittest.main()
