#!/usr/bin/python3
"""Reads the clock as a screen reader does, over the AT-SPI bus.

  atspi_reader.py tree [X Y]...   the clock's window and what is in it, and
                                  the role found under each screen point, as JSON
  atspi_reader.py names SECONDS   the face's name now, then every name change
                                  announced over the next SECONDS, as JSON
  atspi_reader.py press           presses the clock's button

Exits 2 when no application named tavrel shows its window within 30 s.
"""

import json
import sys
import time

import pyatspi
from gi.repository import GLib


def clock_window():
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "tavrel" and app.childCount > 0:
                return app[0]
        time.sleep(0.1)
    sys.exit(2)


def described(accessible):
    entry = {
        "role": accessible.getLocalizedRoleName(),
        "name": accessible.name,
        "description": accessible.description,
        "extents": list(accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)),
        "actions": [],
        "states": [name for name, state in (("focusable", pyatspi.STATE_FOCUSABLE), ("focused", pyatspi.STATE_FOCUSED))
                   if accessible.getState().contains(state)],
    }
    if "Action" in accessible.get_interfaces():
        action = accessible.queryAction()
        entry["actions"] = [action.getName(i) for i in range(action.nActions)]
    return entry


def tree(points):
    window = clock_window()
    component = window.queryComponent()
    under = []
    for x, y in points:
        found = component.getAccessibleAtPoint(x, y, pyatspi.DESKTOP_COORDS)
        under.append(found.getLocalizedRoleName() if found else None)
    print(json.dumps({"window": described(window), "children": [described(c) for c in window],
                      "under": under}))


def names(seconds):
    window = clock_window()
    face = window[0]
    heard = {"now": face.name, "announced": []}

    def on_change(event):
        if event.source == face:
            heard["announced"].append(event.source.name)

    pyatspi.Registry.registerEventListener(on_change, "object:property-change:accessible-name")
    GLib.timeout_add(int(seconds * 1000), pyatspi.Registry.stop)
    pyatspi.Registry.start()
    print(json.dumps(heard))


def press():
    window = clock_window()
    for child in window:
        if child.getRole() == pyatspi.ROLE_PUSH_BUTTON:
            try:
                child.queryAction().doAction(0)
            except GLib.Error:
                pass  # the clock may end before it answers
            return
    sys.exit(3)


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "tree":
        numbers = [int(n) for n in sys.argv[2:]]
        tree(list(zip(numbers[0::2], numbers[1::2])))
    elif command == "names":
        names(float(sys.argv[2]))
    elif command == "press":
        press()
