"""The program as cmake --install lays it out, staged under a DESTDIR of the
test's own: exactly the files of the table below; a menu entry and AppStream
metadata their validators pass; manual pages man renders without a warning;
the staged kvdsp, with no LD_LIBRARY_PATH, loads the staged KVAPI32.DLL (its
memory map names that file) and, under Xvfb, opens device 0 and records a
second in which the 1000 Hz station is heard; SoapySDR finds the staged
kvband when pointed at the staged tree.
"""

import os
import stat
import subprocess
import tempfile
import unittest
import wave

from station_check import assert_hears_the_station

BUILD_DIR = os.environ["KV_E2E_BUILD_DIR"]
MULTIARCH = os.environ["KV_E2E_MULTIARCH"]
APP_ID = "org.kelvora.kvdsp"
PRIVATE = f"usr/lib/{MULTIARCH}/kvdsp"
PROGRAM = "program"  # executable
DATA = "data"  # not executable
SHARED = "shared object"  # not executable: a library, a kind, a module


def soapy_module_folder():
    """SoapySDR's own module folder under /usr, as SoapySDR says it: the
    first of its search paths."""
    info = subprocess.run(["SoapySDRUtil", "--info"], env={"PATH": os.environ["PATH"]}, capture_output=True,
                          text=True, timeout=30, check=True).stdout
    first = next(line for line in info.splitlines() if line.startswith("Search path:"))
    return first.split(":", 1)[1].split()[0].lstrip("/")


def expected_files():
    return {
        "usr/bin/kvdsp": PROGRAM,
        "usr/bin/kvrecord": PROGRAM,
        "usr/lib/systemd/user/kvrecord@.service": DATA,
        "usr/bin/kvreceivers": f"-> ../lib/{MULTIARCH}/kvdsp/kvreceivers",
        f"{PRIVATE}/kvreceivers": PROGRAM,
        f"{PRIVATE}/KVAPI32.DLL": SHARED,
        f"{PRIVATE}/kinds/hamlib.so": SHARED,
        f"{PRIVATE}/kinds/soapy.so": SHARED,
        f"{PRIVATE}/sound.so": SHARED,
        f"{soapy_module_folder()}/libkvbandSupport.so": SHARED,
        f"usr/share/applications/{APP_ID}.desktop": DATA,
        f"usr/share/metainfo/{APP_ID}.metainfo.xml": DATA,
        f"usr/share/icons/hicolor/32x32/apps/{APP_ID}.png": DATA,
        f"usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg": DATA,
        "usr/share/man/man1/kvdsp.1.gz": DATA,
        "usr/share/man/man1/kvreceivers.1.gz": DATA,
        "usr/share/man/man1/kvrecord.1.gz": DATA,
        "usr/share/man/man5/receivers.ini.5.gz": DATA,
        "usr/share/doc/kvdsp/examples/receivers.ini": DATA,
        "usr/share/doc/kvdsp/copyright": DATA,
        "usr/share/doc/kvdsp/changelog.gz": DATA,
    }


def what_is(path):
    mode = os.lstat(path).st_mode
    if stat.S_ISLNK(mode):
        return "-> " + os.readlink(path)
    if mode & 0o111:
        return PROGRAM
    with open(path, "rb") as file:
        return SHARED if file.read(4) == b"\x7fELF" else DATA


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="kv-install-")
        cls.stage = os.path.join(cls.scratch.name, "stage")
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", "/usr"], env=dict(os.environ, DESTDIR=cls.stage),
                       stdout=subprocess.DEVNULL, check=True, timeout=120)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def staged(self, relative):
        return os.path.join(self.stage, relative)

    def test_exactly_the_files_of_the_table(self):
        found = {}
        for folder, _, files in os.walk(self.stage):
            for name in files:
                path = os.path.join(folder, name)
                found[os.path.relpath(path, self.stage)] = what_is(path)
        self.assertEqual(found, expected_files())

    def test_validators_pass(self):
        for command in (["desktop-file-validate", self.staged(f"usr/share/applications/{APP_ID}.desktop")],
                        ["appstreamcli", "validate", "--no-net", "--pedantic",
                         self.staged(f"usr/share/metainfo/{APP_ID}.metainfo.xml")]):
            with self.subTest(command=command[0]):
                run = subprocess.run(command, capture_output=True, text=True, timeout=60)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                said = [line for line in (run.stdout + run.stderr).splitlines() if line[:2] in ("E:", "W:", "I:", "P:")]
                self.assertEqual(said, [])

    def test_manual_pages_render_without_warnings(self):
        environment = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
        for page, name in (("man1/kvdsp.1.gz", "kvdsp"), ("man1/kvreceivers.1.gz", "kvreceivers"),
                           ("man1/kvrecord.1.gz", "kvrecord"), ("man5/receivers.ini.5.gz", "receivers.ini")):
            with self.subTest(page=page):
                run = subprocess.run(["man", "--warnings", "-l", self.staged(f"usr/share/man/{page}")], env=environment,
                                     capture_output=True, text=True, timeout=60)
                self.assertEqual((run.returncode, run.stderr), (0, ""))
                self.assertIn(f"{name} - ", run.stdout)

    def test_example_receivers_ini_reads_without_a_problem(self):
        run = subprocess.run([self.staged("usr/bin/kvreceivers")], env={
            "PATH": os.environ["PATH"], "KVAPI_RECEIVERS": self.staged("usr/share/doc/kvdsp/examples/receivers.ini")},
            capture_output=True, text=True, timeout=60)
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        self.assertNotIn("kvapi:", run.stdout, "a line of the example is refused")
        self.assertIn("\n6       hamlib", run.stdout)

    def test_staged_kvrecord_records_through_the_staged_library(self):
        take = os.path.join(self.scratch.name, "take.wav")
        run = subprocess.run([self.staged("usr/bin/kvrecord"), "-q", "--for", "1s", "-o", take, "0"], env={
            "PATH": os.environ["PATH"], "HOME": self.scratch.name, "KVAPI_SPEAKER": "off", "KVAPI_TIME_SCALE": "0"},
            capture_output=True, text=True, timeout=60)
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        with wave.open(take, "rb") as reader:
            self.assertEqual((reader.getframerate(), reader.getnframes()), (8000, 8000))

    def test_soapysdr_finds_the_staged_kvband(self):
        empty_root = os.path.join(self.scratch.name, "no-soapy-root")
        os.makedirs(empty_root, exist_ok=True)
        module_folder = self.staged(soapy_module_folder())
        # SoapySDR's own rule: its root's module folder; or the plugin path.
        for variables in ({"SOAPY_SDR_ROOT": self.staged("usr")},
                          {"SOAPY_SDR_ROOT": empty_root, "SOAPY_SDR_PLUGIN_PATH": module_folder}):
            with self.subTest(variables=sorted(variables)):
                run = subprocess.run(["SoapySDRUtil", "--probe=driver=kvband"],
                                     env={"PATH": os.environ["PATH"], **variables}, capture_output=True, text=True,
                                     timeout=60)
                self.assertIn("  hardware=kvband simulated band\n", run.stdout, run.stderr)

    def test_staged_program_hears_the_station(self):
        assert_hears_the_station(self, self.staged("usr/bin/kvdsp"), self.staged(f"{PRIVATE}/KVAPI32.DLL"),
                                 self.scratch.name)


if __name__ == "__main__":
    unittest.main()
