"""A screen reader's view of a program over AT-SPI, through Debian's pyatspi
(which Orca itself uses): the program's accessible tree as it reads it, and
the events it hears, kept in order. Only for the buses of AccessibilityBus:
the process's environment names them before pyatspi first connects."""

import os
import time

_pyatspi = None
_GLib = None


def _connect(environment):
    global _pyatspi, _GLib
    if _pyatspi is None:
        os.environ.update(environment)
        import pyatspi
        from gi.repository import GLib
        _pyatspi, _GLib = pyatspi, GLib
    return _pyatspi


def states_of(accessible):
    return {_pyatspi.stateToString(state) for state in accessible.getState().getStates()}


def relations_of(accessible):
    """{relation name: [target names]}, e.g. {'labelled-by': ['Volume:']}."""
    relations = {}
    for relation in accessible.getRelationSet():
        name = _pyatspi.relationToString(relation.getRelationType())
        relations[name] = [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return relations


def value_of(accessible):
    try:
        return accessible.queryValue().currentValue
    except NotImplementedError:
        return None


def text_of(accessible):
    try:
        return accessible.queryText().getText(0, -1)
    except NotImplementedError:
        return None


class HeardEvent:
    def __init__(self, event):
        self.type = event.type
        self.source_name = event.source.name if event.source else ""
        self.source_role = event.source.getRoleName() if event.source else ""
        self.detail1 = event.detail1
        self.data = event.any_data

    def __repr__(self):
        return f"{self.type} {self.source_role} '{self.source_name}' {self.detail1} {self.data!r}"


class ScreenReader:
    # Qt's bridge sends a property's change only to those who asked for that
    # property by name.
    EVENTS = ("object:state-changed", "object:property-change:accessible-name",
              "object:property-change:accessible-description", "object:property-change:accessible-value",
              "object:value-changed", "window:activate")

    def __init__(self, environment):
        self.pyatspi = _connect(environment)
        self.heard = []
        self._listener = self.pyatspi.Atspi.EventListener.new(self._hear)
        for kind in self.EVENTS:
            self._listener.register(kind)

    def _hear(self, event):
        try:
            self.heard.append(HeardEvent(event))
        except Exception as problem:  # a source gone meanwhile: heard, not read
            self.heard.append(f"{event.type} (unreadable: {problem})")

    def listen(self, seconds):
        """Takes in what arrives for seconds."""
        deadline = time.monotonic() + seconds
        context = _GLib.MainContext.default()
        while time.monotonic() < deadline:
            if not context.iteration(False):
                time.sleep(0.01)

    def wait_for(self, condition, timeout_s, why):
        """Listens until condition() holds; its value."""
        deadline = time.monotonic() + timeout_s
        while True:
            self.listen(0.05)
            answer = condition()
            if answer:
                return answer
            if time.monotonic() > deadline:
                raise AssertionError(f"{why}: not within {timeout_s} s; heard:\n" +
                                     "\n".join(map(str, self.heard[-30:])))

    def application(self, pid, timeout_s):
        def find():
            desktop = self.pyatspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                application = desktop.getChildAtIndex(index)
                if application is not None and application.get_process_id() == pid:
                    return application
            return None
        return self.wait_for(find, timeout_s, f"process {pid} on the accessibility bus")

    def application_named(self, name):
        desktop = self.pyatspi.Registry.getDesktop(0)
        return any(desktop.getChildAtIndex(i) is not None and desktop.getChildAtIndex(i).name == name
                   for i in range(desktop.childCount))

    def find(self, root, role, name):
        """The one descendant of root with that role name and name."""
        found = self.pyatspi.findAllDescendants(root, lambda a: a.getRoleName() == role and a.name == name)
        if len(found) != 1:
            raise AssertionError(f"{len(found)} {role} named '{name}'")
        return found[0]

    def focused(self, root):
        found = self.pyatspi.findDescendant(root, lambda a: self.pyatspi.STATE_FOCUSED in a.getState().getStates())
        return found.name if found else None

    def events(self, kind, name=None, since=0):
        return [event for event in self.heard[since:] if isinstance(event, HeardEvent)
                and event.type == kind and (name is None or event.source_name == name)]
