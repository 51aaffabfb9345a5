"""The desktop's accessibility services, private to a test: a D-Bus session
bus of its own (its configuration and socket in the test's scratch folder,
no service activated behind the test's back), the accessibility bus that
at-spi-bus-launcher starts for that session, and the AT-SPI registry on it.
Each is waited for until it answers; Children stops each by its process id,
the registry first, the session bus last (the launcher ends the bus it
started when it ends)."""

import os
import select
import subprocess
import time

from gi.repository import Gio, GLib

START_TIMEOUT_S = 20
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
REGISTRY = "/usr/libexec/at-spi2-registryd"

# No <servicedir>: nothing is started by activation, so each service here is
# one the test started and stops itself.
_SESSION_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def _connect(address):
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def _call(connection, name, path, interface, method, arguments=None):
    return connection.call_sync(name, path, interface, method, arguments, None, Gio.DBusCallFlags.NONE, 2000,
                                None).unpack()


def _has_owner(connection, name):
    return _call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                 "NameHasOwner", GLib.Variant("(s)", (name,)))[0]


def _wait_until(condition, process, what):
    deadline = time.monotonic() + START_TIMEOUT_S
    while True:
        if process.poll() is not None:
            raise RuntimeError(f"{what} ended with status {process.returncode} before it answered")
        try:
            answer = condition()
        except GLib.Error:
            answer = None
        if answer:
            return answer
        if time.monotonic() > deadline:
            raise RuntimeError(f"{what} did not answer within {START_TIMEOUT_S} s")
        time.sleep(0.05)


def _read_address(ready_read, process):
    deadline = time.monotonic() + START_TIMEOUT_S
    written = b""
    while not written.endswith(b"\n"):
        readable, _, _ = select.select([ready_read], [], [], max(deadline - time.monotonic(), 0))
        if not readable or process.poll() is not None:
            raise RuntimeError("dbus-daemon printed no address")
        chunk = os.read(ready_read, 256)
        if not chunk:
            raise RuntimeError("dbus-daemon printed no address")
        written += chunk
    return written.decode().strip()


class AccessibilityBus:
    def __init__(self, children, display, scratch_dir, runtime_dir):
        config = os.path.join(scratch_dir, "session-bus.conf")
        with open(config, "w") as out:
            out.write(_SESSION_CONFIG.format(socket=os.path.join(scratch_dir, "session-bus")))
        ready_read, ready_write = os.pipe()
        try:
            self.session_daemon = children.start(
                ["dbus-daemon", f"--config-file={config}", "--nofork", f"--print-address={ready_write}"],
                pass_fds=(ready_write,), stdin=subprocess.DEVNULL)
            os.close(ready_write)
            ready_write = -1
            self.session_address = _read_address(ready_read, self.session_daemon)
        finally:
            os.close(ready_read)
            if ready_write >= 0:
                os.close(ready_write)
        session = _wait_until(lambda: _connect(self.session_address), self.session_daemon, "the session bus")

        # The launcher's socket goes into the runtime folder, the test's own.
        self.environment = dict(display.environment(), DBUS_SESSION_BUS_ADDRESS=self.session_address,
                                XDG_RUNTIME_DIR=runtime_dir)
        self.environment.pop("AT_SPI_BUS_ADDRESS", None)
        self.launcher = children.start([LAUNCHER, "--launch-immediately", "--a11y=1"], env=self.environment,
                                       stdin=subprocess.DEVNULL)
        self.address = _wait_until(
            lambda: _call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress")[0],
            self.launcher, "at-spi-bus-launcher")
        accessibility = _wait_until(lambda: _connect(self.address), self.launcher, "the accessibility bus")

        self.registry = children.start([REGISTRY], env=self.environment, stdin=subprocess.DEVNULL)
        _wait_until(lambda: _has_owner(accessibility, "org.a11y.atspi.Registry"), self.registry,
                    "at-spi2-registryd")
        session.close_sync(None)
        accessibility.close_sync(None)

    def client_environment(self):
        """What a client of these buses, and of no other, is given."""
        return dict(self.environment, AT_SPI_BUS_ADDRESS=self.address)
