#!/usr/bin/python3
"""The setup window as a screen reader reads it: the tree of accessible objects that the window
offers over AT-SPI, read by Debian's pyatspi on a private session bus, with the window under X.

    dbus-run-session -- /usr/bin/python3 accessibility_tree.py VORPA-SETUP

Starts an X server of its own (Xvfb, on a display number it picks free), the accessibility bus
of the session, then the window in a folder of its own, and checks the names a screen reader
speaks, and that the status lines are read as text and announce their changes."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

import pyatspi
from gi.repository import GLib

PROGRAM = sys.argv.pop(1)
WAIT_S = 20

# The roles of the controls a user acts on: each must have a name of its own. Roles are compared
# by value: their names change between releases of AT-SPI ("push button" became "button").
CONTROL_ROLES = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TEXT, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_CHECK_BOX,
                 pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_LIST, pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_STATUS_BAR}


def start_x_server():
    """Xvfb on a free display, which it names once it accepts connections."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
                               "1024x768x24"], pass_fds=[write_end], stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as announced:
        display = announced.readline().strip()
    if not display:
        raise AssertionError("Xvfb did not start")
    return server, ":" + display


def wait_for(find, what):
    """Polls find() until it returns something, for WAIT_S seconds at most."""
    deadline = time.monotonic() + WAIT_S
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        GLib.MainContext.default().iteration(False)
        time.sleep(0.05)
    raise AssertionError("not found in time: " + what)


def walk(node):
    """The node and everything below it."""
    yield node
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            yield from walk(child)


def objects(root, role, name=None):
    return [node for node in walk(root) if node.getRole() == role and (name is None or node.name == name)]


class NameEvents:
    """The changes of accessible names announced on the bus, as a screen reader hears them."""

    def __init__(self):
        self.names = []
        pyatspi.Registry.registerEventListener(self.heard, "object:property-change:accessible-name")

    def heard(self, event):
        self.names.append((event.source.getRole(), event.source.name))

    def wait(self, role, accepted, what):
        return wait_for(lambda: [name for (heard, name) in self.names if heard == role and accepted(name)], what)


class AccessibilityTreeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        with open(os.path.join(cls.folder.name, "config.txt"), "wb"):
            pass
        cls.x_server, display = start_x_server()
        cls.bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                           DISPLAY=display, HOME=cls.folder.name, PATH="/usr/bin:/bin")
        cls.window = subprocess.Popen([PROGRAM], cwd=cls.folder.name, env=environment)
        desktop = pyatspi.Registry.getDesktop(0)

        def application():
            for index in range(desktop.childCount):
                app = desktop.getChildAtIndex(index)
                if app is not None and objects(app, pyatspi.ROLE_PAGE_TAB_LIST):
                    return app
            return None

        cls.app = wait_for(application, "the setup window on the accessibility bus")
        cls.events = NameEvents()

    @classmethod
    def tearDownClass(cls):
        for process in (cls.window, cls.bus, cls.x_server):
            process.terminate()
            process.wait(WAIT_S)
        cls.folder.cleanup()

    def test_every_control_is_named_and_the_security_boxes_by_what_they_choose(self):
        unnamed = [(node.getRoleName(), node.parent.name) for node in walk(self.app)
                   if node.getRole() in CONTROL_ROLES and not node.name.strip()
                   # the drop-down's own list and text field are read through the drop-down
                   and node.parent.getRole() != pyatspi.ROLE_COMBO_BOX]
        self.assertEqual(unnamed, [])
        for name, choices in (("News server security", ["None", "TLS"]),
                              ("Mail server security", ["None", "STARTTLS", "TLS"])):
            [box] = objects(self.app, pyatspi.ROLE_COMBO_BOX, name)
            self.assertEqual([item.name for item in objects(box, pyatspi.ROLE_LIST_ITEM)], choices)
        self.assertEqual(objects(self.app, pyatspi.ROLE_COMBO_BOX, "None"), [])

    def test_the_two_filter_frames_name_their_controls_apart(self):
        for role, names in ((pyatspi.ROLE_LIST, ["General filters", "Newsgroup specific filters"]),
                            (pyatspi.ROLE_PUSH_BUTTON, ["Add general filter", "Remove general filter",
                                             "Add newsgroup specific filter", "Remove newsgroup specific filter"]),
                            # "?" is read as a box ticked while the terms' help is shown
                            (pyatspi.ROLE_CHECK_BOX, ["Filter term help"]),
                            (pyatspi.ROLE_TEXT, ["New general filter", "New newsgroup specific filter"])):
            for name in names:
                self.assertEqual(len(objects(self.app, role, name)), 1, name)
        self.assertEqual(objects(self.app, pyatspi.ROLE_PUSH_BUTTON, "add"), [])

    def test_the_status_line_is_read_as_text_and_announces_its_change(self):
        [line] = [node for node in objects(self.app, pyatspi.ROLE_STATUS_BAR)
                  if node.description == "State of the filter engine"]
        text = line.queryText()
        self.assertEqual(text.getText(0, -1), "Filter engine: not running")
        self.assertEqual(line.name, "Filter engine: not running")
        # A running engine, as the window sees one: its lock, held by a live process.
        holder = subprocess.Popen(["sleep", str(3 * WAIT_S)])
        try:
            with open(os.path.join(self.folder.name, "vorpa-filter.lock"), "w") as lock:
                lock.write("%d\nvorpa-filter\n%s\n" % (holder.pid, os.uname().nodename))
            self.events.wait(pyatspi.ROLE_STATUS_BAR, lambda name: name == "Filter engine: running",
                             "the running engine")
            self.assertEqual(line.queryText().getText(0, -1), "Filter engine: running")
        finally:
            holder.kill()
            holder.wait()

    def test_the_fetch_progress_is_read_as_text_and_announces_its_change(self):
        [browse] = objects(self.app, pyatspi.ROLE_PUSH_BUTTON, "Browse the server's newsgroups")
        browse.queryAction().doAction(0)
        [refresh] = wait_for(lambda: objects(self.app, pyatspi.ROLE_PUSH_BUTTON, "Fetch the server's groups again"),
                             "the group browser")
        refresh.queryAction().doAction(0)
        heard = self.events.wait(pyatspi.ROLE_STATUS_BAR, lambda name: name.startswith("No new list: "),
                                 "the failed fetch")
        [progress] = [node for node in objects(self.app, pyatspi.ROLE_STATUS_BAR)
                      if node.description == "Progress of the fetch"]
        self.assertEqual(progress.queryText().getText(0, -1), heard[-1])


if __name__ == "__main__":
    unittest.main(verbosity=2)
