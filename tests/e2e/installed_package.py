"""The Debian package as apt installed it: the kvdsp on PATH hears the
station through the KVAPI32.DLL in the package's private folder. Not one of
CTest's tests, since it needs the package installed in /usr: scripts/check-fresh
runs it in a clean Debian 12 tree where it installed the package, with
KV_E2E_PROGRAM=/usr/bin/kvdsp and its own kv_close_window.
"""

import glob
import shutil
import tempfile
import unittest

from e2e_environment import PROGRAM
from station_check import assert_hears_the_station


class InstalledPackage(unittest.TestCase):
    def test_installed_program_hears_the_station(self):
        self.assertEqual(shutil.which("kvdsp"), PROGRAM)
        libraries = glob.glob("/usr/lib/*/kvdsp/KVAPI32.DLL")
        self.assertEqual(len(libraries), 1, libraries)
        with tempfile.TemporaryDirectory(prefix="kv-installed-") as scratch:
            assert_hears_the_station(self, PROGRAM, libraries[0], scratch)


if __name__ == "__main__":
    unittest.main()
