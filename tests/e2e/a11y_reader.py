#!/usr/bin/python3
"""What a screen reader reads of Quarrow, read as one reads it: the
accessibility tree over AT-SPI (pyatspi), on the session bus of the calling
test. Each command prints what it found and exits 0 when it is as expected,
1 when not, 2 when it could not look at all.

    a11y_reader.py bus-ready                 the accessibility bus and its registry answer
    a11y_reader.py wait-app                  Quarrow's address window is on the bus
    a11y_reader.py rows WINDOW [KEY=VALUE]   the window reads as its table below
    a11y_reader.py walk WINDOW               Tab goes round the window's controls
    a11y_reader.py tab-to ROLE NAME          Tab until that control has the focus
    a11y_reader.py listen FILE SECONDS       records announcements and the bar's values
    a11y_reader.py link                      presses the about window's link
    a11y_reader.py tooltip                   the tray icon's tooltip tells the caption
    a11y_reader.py serve BODY PORT_FILE GATE serves BODY, held in the middle until GATE exists
    a11y_reader.py statusnotifier FILE SECONDS
                                             plays a StatusNotifier host and records the
                                             tray item's tooltip
"""

import os
import re
import socketserver
import subprocess
import sys
import time
from collections import namedtuple

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

import pyatspi  # noqa: E402

APP = "Quarrow"
# The progress caption while a body arrives, and once it has.
CAPTION = r"\[\d+%\] \d+kB of \d+kB"
FINISHED = r"\[100%\] (\d+)kB of \1kB"


# A control as a screen reader meets it in its window's reading order:
# `control` is the design's name for it (for the reader of this table; the
# tree does not carry it), `role` and `name` what is read, and optionally
# `description`, `text`, `labelled_by` (the name of the label it is tied to),
# `disabled` and `value` ("between": above 0 and below the maximum; "full").
# Names and texts are regular expressions matched whole; {KEY} is filled
# from the command line.
Row = namedtuple("Row", "control role name extra", defaults=[{}])
Window = namedtuple("Window", "role name rows")

LINK = r"(\S+) \| support@\S+"
ADDRESS_ROWS = [
    Row("Label1", "label", "Write the address of the file you want to download"),
    Row("Label2", "label", "Then select the path where you want the file locally"),
    Row("Label3", "label", "Finally click OK, and the download will begin"),
    Row("Edit1", "text", "Write the address of the file you want to download",
        {"labelled_by": "Write the address of the file you want to download", "text": "{address}"}),
    Row("Button1", "push button", "OK",
        {"description": "Finally click OK, and the download will begin"}),
    Row("DirectoryListBox1", "list", "Then select the path where you want the file locally"),
    Row("Button2", "push button", "About"),
    # A drop-down list is read by its value on Linux, tied to its caption.
    Row("DriveComboBox1", "combo box", "/.*",
        {"labelled_by": "Then select the path where you want the file locally"}),
    Row("Button3", "push button", "Close"),
]
PROGRESS_TOP = [
    Row("Label1", "label", "From:"),
    Row("Label2", "label", "To:"),
    Row("Label4", "label", "From:",
        {"labelled_by": "From:", "text": "{address}", "description": "{address}"}),
    Row("Label5", "label", "To:", {"labelled_by": "To:", "text": "{to}", "description": "{to}"}),
]
# The animation is decoration; the finished panel is out of view.
ARRIVING_ROWS = PROGRESS_TOP + [
    Row("Button1", "push button", "Cancel"),
    Row("ProgressBar1", "progress bar", "Downloading...",
        {"description": CAPTION, "value": "between"}),
    Row("Button6", "push button", "Minimize"),
    Row("Label3", "label", "Downloading..."),
    Row("Label6", "label", "Quarrow", {"disabled": True}),
]
FINISHED_ROWS = PROGRESS_TOP + [
    Row("Button1", "push button", "Cancel", {"disabled": True}),
    Row("ProgressBar1", "progress bar", "Downloading...", {"description": FINISHED, "value": "full"}),
    Row("GroupBox1", "panel", "Download has finished",
        {"children": ["Open file", "Open directory", "Download another file", "Close"]}),
    Row("Button6", "push button", "Minimize"),
    Row("Label3", "label", "Downloading..."),
    Row("Label6", "label", "Quarrow", {"disabled": True}),
    Row("announcement", "notification", "Download has finished"),
]
ABOUT_ROWS = [
    # The banner's words are nowhere else in the window.
    Row("Image1", "image", "the internet -> your computer"),
    Row("Label1", "link", LINK, {"description": r"http://\S+/"}),
]
WINDOWS = {
    "address": Window("frame", "Quarrow beta by Tillane", ADDRESS_ROWS),
    "arriving": Window("dialog", CAPTION, ARRIVING_ROWS),
    "finished": Window("dialog", FINISHED, FINISHED_ROWS),
    "about": Window("dialog", "Quarrow beta release", ABOUT_ROWS),
}
# Tab order, as (role, name) of the control that takes the focus, round.
WALKS = {
    "address": [("text", "Write the address of the file you want to download"),
                ("push button", "OK"),
                ("list", "Then select the path where you want the file locally"),
                ("push button", "About"),
                ("combo box", "/.*"),
                ("push button", "Close")],
    "arriving": [("push button", "Cancel"), ("push button", "Minimize")],
    "finished": [("push button", "Open file"), ("push button", "Open directory"),
                 ("push button", "Download another file"), ("push button", "Close"),
                 ("push button", "Minimize")],
}


def fail(message):
    print(message)
    sys.exit(1)


def fresh(accessible):
    # Names change (a caption, a value's text): read them from the program.
    Atspi.Accessible.clear_cache(accessible)
    return accessible


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == APP:
            return fresh(app)
    return None


def showing(accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)


def find_window(role, name):
    app = application()
    if app is None:
        return None
    for window in app:
        if window is not None and window.getRoleName() == role and showing(window) and \
                re.fullmatch(name, window.name):
            return window
    return None


def wait_for(seconds, probe):
    deadline = time.monotonic() + seconds
    while True:
        found = probe()
        if found or time.monotonic() >= deadline:
            return found
        time.sleep(0.2)


def fill(pattern, values):
    return pattern.format(**{key: re.escape(value) for key, value in values.items()})


def relation_targets(accessible, kind):
    names = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == kind:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return names


def text_of(accessible):
    try:
        text = accessible.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, -1)


def rows_of(combo):
    return [item.name for item in combo[0]]


def row_problems(child, row, values):
    found = f"{child.getRoleName()} {child.name!r}"
    problems = []
    if child.getRoleName() != row.role or not re.fullmatch(fill(row.name, values), child.name):
        return [f"{row.control}: read as {found}, expected {row.role} {row.name!r}"]
    extra = row.extra
    if "description" in extra and not re.fullmatch(fill(extra["description"], values),
                                                   child.description):
        problems.append(f"{row.control}: description {child.description!r}")
    if "text" in extra:
        text = text_of(child)
        if text is None or not re.fullmatch(fill(extra["text"], values), text):
            problems.append(f"{row.control}: text {text!r}")
    if "labelled_by" in extra and \
            extra["labelled_by"] not in relation_targets(child, pyatspi.RELATION_LABELLED_BY):
        problems.append(f"{row.control}: not tied to {extra['labelled_by']!r}")
    disabled = not child.getState().contains(pyatspi.STATE_ENABLED)
    if disabled != extra.get("disabled", False):
        problems.append(f"{row.control}: {'disabled' if disabled else 'enabled'}")
    if "value" in extra:
        value = child.queryValue()
        current, maximum = value.currentValue, value.maximumValue
        if extra["value"] == "between" and not 0 < current < maximum or \
                extra["value"] == "full" and not 0 < current == maximum:
            problems.append(f"{row.control}: value {current} of {maximum}")
    if "children" in extra:
        names = [grandchild.name for grandchild in child]
        if names != extra["children"]:
            problems.append(f"{row.control}: holds {names}")
    if row.role == "combo box" and child.name not in rows_of(child):
        problems.append(f"{row.control}: its name is none of its rows {rows_of(child)}")
    return problems


def command_bus_ready():
    # The session bus knows the accessibility bus, and its registry answers there.
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                              None, GLib.VariantType("(s)"), 0, 3000, None)
    address = reply.unpack()[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    owned = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", "NameHasOwner",
                          GLib.Variant("(s)", ("org.a11y.atspi.Registry",)),
                          GLib.VariantType("(b)"), 0, 3000, None).unpack()[0]
    print(f"accessibility bus {address}, registry {'up' if owned else 'not up'}")
    return 0 if owned else 1


def command_wait_app():
    window = wait_for(20, lambda: find_window("frame", WINDOWS["address"].name))
    print("Quarrow's address window is on the accessibility bus" if window else
          "Quarrow's address window is not on the accessibility bus")
    return 0 if window else 1


def command_rows(key, values):
    shown = WINDOWS[key]
    window = wait_for(20, lambda: find_window(shown.role, shown.name))
    if window is None:
        app = application()
        fail(f"no {shown.role} {shown.name!r} among " +
             (str([(w.getRoleName(), w.name) for w in app]) if app else "no application"))
    children = [child for child in window]
    print(f"{shown.role} {window.name!r}: " +
          ", ".join(f"{c.getRoleName()} {c.name!r}" for c in children))
    problems = []
    if len(children) != len(shown.rows):
        problems.append(f"{len(children)} controls read, {len(shown.rows)} expected")
    for child, row in zip(children, shown.rows):
        problems += row_problems(fresh(child), row, values)
    for problem in problems:
        print("  " + problem)
    return 1 if problems else 0


class FocusWatch:
    """The controls that take the focus as keys are pressed, as a screen
    reader hears them: (role, name), a list's row standing for its list."""

    def __init__(self):
        self.seen = []
        self.context = GLib.MainContext.default()
        pyatspi.Registry.registerEventListener(self.on_focus, "object:state-changed:focused")
        # The program tells focus events once it knows someone listens: the
        # keys pressed until then are not counted.
        if self.press("Tab", 1) is None and \
                all(self.press("Tab", 1) is None for _ in range(9)):
            fail("the program tells no focus events")

    def on_focus(self, event):
        if event.detail1 == 1:
            source = event.source
            if source.getRoleName() == "list item":
                source = source.parent
            self.seen.append((source.getRoleName(), source.name))

    def press(self, key, seconds=5):
        """Presses `key`; the control that took the focus, or None."""
        self.seen.clear()
        subprocess.run(["timeout", "5", "xdotool", "key", key], check=False)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and not self.seen:
            self.context.iteration(False)
            time.sleep(0.02)
        # What comes with it (a list's row after the list) is the same control.
        settle = time.monotonic() + 0.2
        while time.monotonic() < settle:
            self.context.iteration(False)
            time.sleep(0.02)
        return self.seen[-1] if self.seen else None


def command_walk(key, values):
    expected = [(role, re.compile(fill(name, values))) for role, name in WALKS[key]]
    watch = FocusWatch()
    # Twice round, and once more to come back to where it started.
    taken = [watch.press("Tab") for _ in range(2 * len(expected) + 1)]
    print("Tab: " + ", ".join(f"{t[0]} {t[1]!r}" if t else "nothing" for t in taken))
    if None in taken:
        return 1

    def matches(index, control):
        role, name = expected[index % len(expected)]
        return control[0] == role and name.fullmatch(control[1])

    # The walk starts wherever the focus was; it must then go round in order.
    starts = [i for i in range(len(expected)) if matches(i, taken[0])]
    if not starts or not all(matches(starts[0] + step, control)
                             for step, control in enumerate(taken)):
        print("  not the expected order: " + ", ".join(f"{r} {n.pattern!r}" for r, n in expected))
        return 1
    return 0


def command_tab_to(role, name):
    """Tab until the control (role, name) has the focus, at most twice round
    any window."""
    watch = FocusWatch()
    taken = watch.seen[-1] if watch.seen else None
    for _ in range(16):
        if taken and taken[0] == role and re.fullmatch(name, taken[1]):
            print(f"the focus is on {role} {taken[1]!r}")
            return 0
        taken = watch.press("Tab")
    fail(f"Tab never reached {role} {name!r}")


def command_listen(path, seconds):
    """Records, until the finished announcement or the time is up, each
    notification shown and each value the progress bar reads at its value
    events, with the time since it began to listen:
        ready T
        announce T NAME
        value T CURRENT MAXIMUM"""
    out = open(path, "w", buffering=1)
    start = time.monotonic()
    loop = GLib.MainLoop()

    def stamp():
        return f"{time.monotonic() - start:.2f}"

    def on_showing(event):
        if event.detail1 == 1 and event.source.getRoleName() == "notification":
            name = fresh(event.source).name
            out.write(f"announce {stamp()} {name}\n")
            if name == "Download has finished":
                GLib.timeout_add(1500, loop.quit)

    def on_value(event):
        if event.source.getRoleName() == "progress bar":
            value = event.source.queryValue()
            out.write(f"value {stamp()} {value.currentValue:.0f} {value.maximumValue:.0f}\n")

    def on_focus(event):
        # The program tells this listener's events once it tells a focus:
        # the listener was registered last.
        if not getattr(on_focus, "told", False):
            on_focus.told = True
            out.write(f"ready {stamp()}\n")

    pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")
    pyatspi.Registry.registerEventListener(on_value, "object:property-change:accessible-value")
    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    GLib.timeout_add(int(seconds * 1000), loop.quit)
    loop.run()
    out.close()
    return 0


def command_link():
    window = wait_for(10, lambda: find_window("dialog", WINDOWS["about"].name))
    links = [child for child in window if child.getRoleName() == "link"] if window else []
    if not links:
        fail("no link in the about window")
    action = links[0].queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    print(f"link {links[0].name!r} to {links[0].description!r}, actions {names}")
    if "Press" not in names:
        return 1
    action.doAction(names.index("Press"))
    return 0


def command_tooltip():
    def tooltip():
        app = application()
        for window in app or []:
            if window is not None and window.getRoleName() == "tool tip" and showing(window):
                return window.name
        return None

    text = wait_for(10, tooltip)
    print(f"the tray icon's tooltip reads {text!r}")
    return 0 if text and re.fullmatch(CAPTION, text) else 1


WATCHER = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>"""


def command_statusnotifier(path, seconds):
    """A StatusNotifier watcher with a host, as a desktop's panel runs one:
    records `ready`, then each item that registers and the title of its
    tooltip whenever it changes, until one tells the progress caption."""
    out = open(path, "w", buffering=1)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    items = []
    loop = GLib.MainLoop()

    def call(connection, sender, object_path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            # An item names its bus name, or only its path on the caller's.
            items.append((sender, service) if service.startswith("/")
                         else (service, "/StatusNotifierItem"))
            out.write(f"item {items[-1][0]} {items[-1][1]}\n")
        invocation.return_value(None)

    def get_property(connection, sender, object_path, interface, name):
        return {"RegisteredStatusNotifierItems": GLib.Variant("as", [s for s, _ in items]),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0)}[name]

    node = Gio.DBusNodeInfo.new_for_xml(WATCHER)
    bus.register_object("/StatusNotifierWatcher", node.interfaces[0], call, get_property, None)
    result = {"status": 1, "last": None}

    def owned(*_):
        out.write("ready\n")

    def look():
        for service, item_path in items:
            try:
                reply = bus.call_sync(service, item_path, "org.freedesktop.DBus.Properties", "Get",
                                      GLib.Variant("(ss)", ("org.kde.StatusNotifierItem",
                                                            "ToolTip")),
                                      GLib.VariantType("(v)"), 0, 2000, None)
            except GLib.Error:
                continue
            title = reply.unpack()[0][2]
            if title != result["last"]:
                result["last"] = title
                out.write(f"tooltip {title}\n")
            if re.fullmatch(CAPTION, title):
                result["status"] = 0
                loop.quit()
        return True

    Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher",
                                   Gio.BusNameOwnerFlags.NONE, owned, None)
    GLib.timeout_add(200, look)
    GLib.timeout_add(int(seconds * 1000), loop.quit)
    loop.run()
    out.close()
    return result["status"]


def command_serve(body_path, port_path, gate_path):
    """An HTTP server on loopback that holds a body in the middle: it sends
    every GET the file with its length, the first 40% quickly, then a
    trickle (a stalled server would leave the program answering assistive
    tools only every quarter second) until the gate file exists (at most two
    minutes), then the rest at 1 MB/s. Its port goes into the port file."""
    body = open(body_path, "rb").read()
    held = len(body) * 4 // 10
    trickle_end = len(body) * 8 // 10

    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            self.request.recv(65536)
            self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n"
                                 b"Connection: close\r\n\r\n" % len(body))
            self.send(0, held, 1 << 16, 0.01)
            sent = held
            deadline = time.monotonic() + 120
            while not os.path.exists(gate_path) and time.monotonic() < deadline:
                if sent < trickle_end:
                    self.request.sendall(body[sent:sent + 512])
                    sent += 512
                time.sleep(0.025)
            self.send(sent, len(body), 1 << 16, 0.06)

        def send(self, start, end, step, pause):
            for offset in range(start, end, step):
                self.request.sendall(body[offset:min(offset + step, end)])
                time.sleep(pause)

    class Server(socketserver.ThreadingTCPServer):
        daemon_threads = True
        allow_reuse_address = True

    with Server(("127.0.0.1", 0), Handler) as server:
        with open(port_path + ".new", "w") as out:
            out.write(f"{server.server_address[1]}\n")
        os.rename(port_path + ".new", port_path)
        server.serve_forever()
    return 0


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    command, arguments = argv[1], argv[2:]
    values = dict(argument.split("=", 1) for argument in arguments if "=" in argument)
    plain = [argument for argument in arguments if "=" not in argument]
    if command == "bus-ready":
        return command_bus_ready()
    if command == "wait-app":
        return command_wait_app()
    if command == "rows":
        return command_rows(plain[0], values)
    if command == "walk":
        return command_walk(plain[0], values)
    if command == "tab-to":
        return command_tab_to(plain[0], plain[1])
    if command == "listen":
        return command_listen(plain[0], float(plain[1]))
    if command == "link":
        return command_link()
    if command == "tooltip":
        return command_tooltip()
    if command == "statusnotifier":
        return command_statusnotifier(plain[0], float(plain[1]))
    if command == "serve":
        return command_serve(*plain[:3])
    print(__doc__)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except GLib.Error as error:
        print(f"AT-SPI or D-Bus failed: {error.message}")
        sys.exit(2)
