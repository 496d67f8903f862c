# SPDX-License-Identifier: MIT
"""Reads the accessible objects on the session's AT-SPI bus and prints them as JSON.

accessible_tree.py              every application's objects: role, name, text, value, screen
                                extents, states, labels and children (a table's cells apart)
accessible_tree.py cells PID    the names of the cells of that program's table, row by row
accessible_tree.py listen PID   prints "ready", records the program's name changes until a line
                                comes on standard input, then prints them: name and index in the
                                parent of each
"""

import json
import sys

import pyatspi
from gi.repository import GLib


def vanished(error):
    """Whether a read failed because the object closed while the tree was being walked, as a
    message box does while a test waits for it to go."""
    return "No such object path" in str(error)


def children(accessible, depth):
    described = []
    for child in accessible:
        if not child:
            continue
        try:
            described.append(describe(child, depth))
        except GLib.GError as error:
            if not vanished(error):
                raise
    return described


def describe(accessible, depth=0):
    states = accessible.getState()
    item = {
        "role": accessible.getRoleName(),
        "name": accessible.name or "",
        "text": "",
        "value": None,
        "table": None,
        "labelled_by": [],
        "extents": None,
        "showing": states.contains(pyatspi.STATE_SHOWING),
        "enabled": states.contains(pyatspi.STATE_ENABLED),
        "focused": states.contains(pyatspi.STATE_FOCUSED),
        "checked": states.contains(pyatspi.STATE_CHECKED),
        "children": [],
    }
    if depth == 0:
        item["pid"] = accessible.get_process_id()
    try:
        text = accessible.queryText()
        item["text"] = text.getText(0, text.characterCount)
    except NotImplementedError:
        pass
    try:
        item["value"] = accessible.queryValue().currentValue
    except NotImplementedError:
        pass
    try:
        box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        item["extents"] = [box.x, box.y, box.width, box.height]
    except NotImplementedError:
        pass
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            item["labelled_by"] += [relation.getTarget(i).name
                                    for i in range(relation.getNTargets())]
    try:
        # Its cells are read on their own: 625 of them in every look would be slow.
        table = accessible.queryTable()
        item["table"] = [table.nRows, table.nColumns]
        return item
    except NotImplementedError:
        pass
    if depth < 12:
        item["children"] = children(accessible, depth + 1)
    return item


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    raise SystemExit(f"no application with pid {pid} on the AT-SPI bus")


def cells(pid):
    table = pyatspi.findDescendant(application(pid),
                                   lambda item: item.getRole() == pyatspi.ROLE_TABLE)
    grid = table.queryTable()
    return [[grid.getAccessibleAt(row, column).name for column in range(grid.nColumns)]
            for row in range(grid.nRows)]


def listen(pid):
    heard = []

    def record(event):
        if event.host_application and event.host_application.get_process_id() == pid:
            heard.append({"name": event.source.name, "index": event.source.getIndexInParent()})

    pyatspi.Registry.registerEventListener(record, "object:property-change:accessible-name")

    def leave(*_args):
        pyatspi.Registry.stop()
        return False

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, leave)
    print("ready", flush=True)
    pyatspi.Registry.start()
    return heard


def main():
    if sys.argv[1:2] == ["cells"]:
        result = cells(int(sys.argv[2]))
    elif sys.argv[1:2] == ["listen"]:
        result = listen(int(sys.argv[2]))
    else:
        result = children(pyatspi.Registry.getDesktop(0), 0)
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
