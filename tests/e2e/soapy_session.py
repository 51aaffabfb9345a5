"""An SDR through the real window, under an Xvfb server of its own, with
xdotool: the simulated band as the SoapySDR device kvband, device 4 of a
receivers.ini, with only our SoapySDR module on the plugin path.

At 100 MHz wide FM the recording carries the station's 1000 Hz tone and the
SS meter shows what the simulated receiver (device 0) shows on the same
station, within a few steps; at 7.150 MHz LSB the tune-up tone is 1000 Hz;
between stations the recording is noise and the meter low. Then kvband as
real devices are, devices 5, 6, ... with the quirks KV_E2E_KVBAND_QUIRKS
names ('|' between devices): each opened in the same window hears the
tune-up tone at 7.150 MHz LSB.
"""

import os
import sys
import tempfile
import time
import unittest

from children import Children
from e2e_environment import SIMULATOR_SEARCH_PATH, program_environment
from main_window import CONTROLS, IDLE, WINDOW_TITLE, MainWindowUser
from program_run import ProgramRun
from pulse_server import RATE, pitch
from x_display import XDisplay

START_TIMEOUT_S = 30
STEP_TIMEOUT_S = 20
METER_SETTLE_S = 1.5
RECORD_S = 1.5
SOAPY_MODULES = os.environ.get("KV_E2E_SOAPY_MODULES")
# The gauge is 137 px for 0..120: a step is a little over a pixel.
FEW_STEPS_PX = 5

QUIRKS = [quirks for quirks in os.environ.get("KV_E2E_KVBAND_QUIRKS", "").split("|") if quirks]
FIRST_QUIRKY = 5
RECEIVERS = "[device 4]\nkind = soapy\nargs = driver=kvband\n\n" + "".join(
    f"[device {number}]\nkind = soapy\nargs = driver=kvband,{quirks}\n\n"
    for number, quirks in enumerate(QUIRKS, FIRST_QUIRKY))


def gauge_fill(picture):
    """Pixels of the SS gauge's middle row that its bar has filled."""
    x, y, width, height = CONTROLS["SSGauge"]
    row = picture.region((x + 1, y + height // 2, width - 2, 1))
    background = row[-3:]  # the far end of a bar that is not full
    return sum(1 for i in range(0, len(row), 3) if abs(row[i + 2] - background[2]) > 40 or
               abs(row[i] - background[0]) > 40)


def tone_share(samples, hz):
    from pulse_server import _power_at
    mean_square = sum(sample * sample for sample in samples) / len(samples)
    return _power_at(samples, hz) / (mean_square or 1)


@unittest.skipUnless(SOAPY_MODULES, "KV_E2E_SOAPY_MODULES names no folder of our SoapySDR modules")
class SoapySession(unittest.TestCase):
    def setUp(self):
        self.children = Children()
        self.addCleanup(self.children.stop_all)
        scratch = tempfile.TemporaryDirectory(prefix="kv-e2e-soapy-")
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name
        self.display = XDisplay(self.children)

    def open_device(self, user, device):
        user.replace_text("DeviceNumberSpinEdit", device)
        user.click("OpenButton")
        user.wait_for_buttons({"OpenButton": False, "CloseButton": True, **IDLE}, STEP_TIMEOUT_S,
                              f"after opening device {device}")

    def meter(self, user):
        time.sleep(METER_SETTLE_S)
        return gauge_fill(user.picture())

    def record(self, user, name):
        samples = user.record_for(os.path.join(self.scratch, name), RECORD_S, STEP_TIMEOUT_S)
        self.assertGreater(len(samples), RATE, f"{name} holds {len(samples)} samples")
        return samples[RATE // 4:]  # past the chain's settling

    def test_sdr_through_the_window(self):
        receivers = os.path.join(self.scratch, "receivers.ini")
        with open(receivers, "w", encoding="utf-8") as file:
            file.write(RECEIVERS)
        empty_root = os.path.join(self.scratch, "no-soapy-root")
        os.makedirs(empty_root)
        environment = program_environment(self.scratch, library_dir=SIMULATOR_SEARCH_PATH)
        environment.update(KVAPI_RECEIVERS=receivers, SOAPY_SDR_PLUGIN_PATH=SOAPY_MODULES, SOAPY_SDR_ROOT=empty_root)
        run = ProgramRun(self.children, self.display, self.scratch, environment)
        window = run.wait_for_window(WINDOW_TITLE, START_TIMEOUT_S)
        user = MainWindowUser(self.display, window)
        user.wait_for_buttons({"OpenButton": True}, START_TIMEOUT_S, "the window's first paint")

        # The simulated receiver opens at 100 MHz wide FM: its meter on the station.
        self.open_device(user, "0")
        simulated = self.meter(user)
        user.click("CloseButton")
        user.wait_for_buttons({"OpenButton": True, "CloseButton": False}, STEP_TIMEOUT_S, "after closing device 0")

        self.open_device(user, "4")
        user.replace_text("FrequencyEdit", "100000000")
        user.press("Return")
        sdr = self.meter(user)
        self.assertGreater(simulated, 20, "the simulated receiver's meter on the station")
        self.assertLessEqual(abs(sdr - simulated), FEW_STEPS_PX,
                             f"SS meter: {sdr} px on the SDR, {simulated} px on the simulated receiver")
        station = self.record(user, "fm.raw")
        self.assertAlmostEqual(pitch(station), 1000, delta=2)

        user.replace_text("FrequencyEdit", "7150000")
        user.press("Return")
        user.click("LSBButton")
        tune_up = self.record(user, "lsb.raw")
        self.assertAlmostEqual(pitch(tune_up), 1000, delta=2)

        user.replace_text("FrequencyEdit", "101800000")
        user.press("Return")
        user.click("FMWButton")
        between = self.meter(user)
        noise = self.record(user, "between.raw")
        self.assertLess(tone_share(noise, 1000), 0.05, "a tone between stations")
        self.assertGreater(max(abs(sample) for sample in noise), 100, "no noise between stations")
        self.assertLess(between, simulated - 20, f"meter between stations {between} px, on the station {simulated}")
        print(f"SS gauge: simulated {simulated} px, SDR {sdr} px, SDR between stations {between} px", file=sys.stderr)

        for number, quirks in enumerate(QUIRKS, FIRST_QUIRKY):
            user.click("CloseButton")
            user.wait_for_buttons({"OpenButton": True, "CloseButton": False}, STEP_TIMEOUT_S, "after closing")
            self.open_device(user, str(number))
            user.replace_text("FrequencyEdit", "7150000")
            user.press("Return")
            user.click("LSBButton")
            heard = pitch(self.record(user, f"quirky-{number}.raw"))
            print(f"kvband with {quirks}: tune-up tone at {heard:.0f} Hz", file=sys.stderr)
            self.assertAlmostEqual(heard, 1000, delta=2, msg=f"kvband with {quirks}")

        run.close_window(window)
        self.assertEqual(run.wait_for_exit(), 0, run.output()[1])


if __name__ == "__main__":
    unittest.main()
