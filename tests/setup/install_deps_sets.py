"""The sets of scripts/install-deps: the run set (building and running)
holds no test tool and brings no package that starts a service at boot; the
test and bench sets leave no service of theirs enabled at boot, and
SoapySDRServer and avahi-daemon, which would serve this machine's SDRs and
announce it on every interface, come unpacked into the build, not installed.

What a set brings is apt's own answer: a simulated install of the set, as
install-deps installs it (no recommends), onto a system with no package at
all, lists every package of its dependency closure.
"""

import glob
import os
import subprocess
import tempfile
import unittest

TOP = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
INSTALL_DEPS = os.path.join(TOP, "scripts", "install-deps")
SERVERS = os.environ["KV_SERVERS_DIR"]
UNPACKED = {"soapyremote-server": "usr/bin/SoapySDRServer", "avahi-daemon": "usr/sbin/avahi-daemon"}
# Unpacked for its files alone: CHIRP's stock channel lists and its CSV driver.
UNPACKED_FILES = {"chirp": ["usr/share/chirp/stock_configs/US Marine VHF Channels.csv",
                            "usr/lib/python3/dist-packages/chirp/drivers/generic_csv.py"]}
# What only the tests run: none may come with the run set.
TEST_PROGRAMS = ["Xvfb", "xvfb-run", "xdotool", "convert", "openbox", "rigctld", "rigctl", "SoapySDRUtil",
                 "SoapySDRServer", "avahi-daemon", "dbus-daemon", "pulseaudio", "pipewire", "wireplumber", "clang",
                 "hyperfine", "shellcheck", "clang-format-14", "lintian", "desktop-file-validate", "appstreamcli",
                 "at-spi-bus-launcher", "at-spi2-registryd"]
# What tests/e2e/accessibility.py starts and imports, and the packages that hold it.
ACCESSIBILITY_PARTS = {"/usr/libexec/at-spi-bus-launcher": "at-spi2-core", "/usr/libexec/at-spi2-registryd":
                       "at-spi2-core", "/usr/lib/python3/dist-packages/pyatspi/__init__.py": "python3-pyatspi"}
# Priority required and important: on every Debian 12 before our scripts run.
BASE_PRIORITIES = {"required", "important"}
# Shipped with a boot script that starts nothing: it only makes /tmp/.X11-unix.
STARTS_NOTHING = {"x11-common"}


def packages_of(set_option):
    command = [INSTALL_DEPS, "--print"] + ([set_option] if set_option else [])
    return subprocess.run(command, capture_output=True, text=True, check=True, timeout=60).stdout.split()


def closure(packages):
    with tempfile.NamedTemporaryFile() as empty_status:
        run = subprocess.run(["apt-get", "-s", "-o", f"Dir::State::status={empty_status.name}", "install",
                              "--no-install-recommends", *packages], capture_output=True, text=True, timeout=300)
    if run.returncode != 0:
        raise AssertionError(f"apt cannot resolve {packages}: {run.stderr}")
    return {line.split()[1] for line in run.stdout.splitlines() if line.startswith("Inst ")}


def query(package, field):
    run = subprocess.run(["dpkg-query", "-W", f"-f=${{{field}}}", package], capture_output=True, text=True)
    return run.stdout if run.returncode == 0 else None


def files_of(package):
    return subprocess.run(["dpkg", "-L", package], capture_output=True, text=True, check=True).stdout.splitlines()


def owners(path):
    """The packages that hold path, under /lib or /usr/lib alike (merged /usr)."""
    other = path[len("/usr"):] if path.startswith("/usr/") else "/usr" + path
    for spelling in (path, other):
        run = subprocess.run(["dpkg-query", "-S", spelling], capture_output=True, text=True)
        if run.returncode == 0:
            return run.stdout.split(":")[0].split(", ")
    return []


def boot_scripts(files):
    """The system's service units and init scripts among files."""
    return [path for path in files
            if (path.startswith(("/lib/systemd/system/", "/usr/lib/systemd/system/"))
                and path.endswith((".service", ".socket", ".timer", ".path")))
            or path.startswith("/etc/init.d/")]


class InstallDepsSets(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.run_set = packages_of(None)
        cls.test_set = packages_of("--test")
        cls.bench_set = packages_of("--bench")
        cls.run_closure = closure(cls.run_set)
        cls.test_closure = closure(cls.bench_set)

    def test_each_set_holds_the_one_before(self):
        self.assertTrue(set(self.run_set) < set(self.test_set) < set(self.bench_set))

    def test_run_set_brings_no_test_tool(self):
        self.assertEqual(self.run_closure & set(UNPACKED), set())
        for package in sorted(self.run_closure):
            if query(package, "db:Status-Status") != "installed":
                continue  # its programs are looked at where it is installed
            programs = {os.path.basename(path) for path in files_of(package)
                        if "/bin/" in path or "/sbin/" in path or "/libexec/" in path}
            self.assertEqual(programs & set(TEST_PROGRAMS), set(), package)

    def test_run_set_brings_no_service(self):
        for package in self.run_set:
            self.assertEqual(query(package, "db:Status-Status"), "installed", f"{package}: install the run set first")
        for package in sorted(self.run_closure - STARTS_NOTHING):
            # One that a system with no package would need and this one does
            # not (usrmerge on a merged /usr) is not looked into.
            if query(package, "db:Status-Status") != "installed" or query(package, "Priority") in BASE_PRIORITIES:
                continue
            with self.subTest(package=package):
                self.assertEqual(boot_scripts(files_of(package)), [])

    def test_test_set_brings_the_accessibility_bus(self):
        for path, package in ACCESSIBILITY_PARTS.items():
            with self.subTest(path=path):
                self.assertIn(package, self.test_set)
                self.assertNotIn(package, self.run_closure)
                self.assertIn(package, owners(path), f"{path}: run scripts/install-deps --test")

    def test_servers_come_unpacked_not_installed(self):
        self.assertEqual(self.test_closure & set(UNPACKED), set())
        for package, program in UNPACKED.items():
            with self.subTest(package=package):
                path = os.path.join(SERVERS, program)
                self.assertTrue(os.access(path, os.X_OK), f"{path}: run scripts/install-deps --test")
                libraries = subprocess.run(["ldd", path], capture_output=True, text=True, check=True).stdout
                self.assertNotIn("not found", libraries)

    def test_chirp_comes_unpacked_and_its_csv_driver_imports(self):
        self.assertEqual(self.test_closure & set(UNPACKED_FILES), set())
        for path in UNPACKED_FILES["chirp"]:
            self.assertTrue(os.path.isfile(os.path.join(SERVERS, path)), f"{path}: run scripts/install-deps --test")
        packages = os.path.join(SERVERS, "usr/lib/python3/dist-packages")
        run = subprocess.run(["/usr/bin/python3", "-c", "import chirp.drivers.generic_csv"], capture_output=True,
                             text=True, timeout=60, env=dict(os.environ, PYTHONPATH=packages))
        self.assertEqual(run.returncode, 0, run.stderr)

    def test_nothing_of_the_sets_is_enabled_at_boot(self):
        enabled = {}
        # Debian 12 boots systemd: what it starts at boot is linked here (an
        # rc?.d link whose unit is masked, as pulseaudio's, starts nothing).
        for link in glob.glob("/etc/systemd/system/*.wants/*"):
            for package in owners(os.readlink(link)):
                enabled.setdefault(package, []).append(link)
        ours = {package: links for package, links in enabled.items()
                if package in self.test_closure and query(package, "Priority") not in BASE_PRIORITIES}
        self.assertEqual(ours, {})


if __name__ == "__main__":
    unittest.main()
