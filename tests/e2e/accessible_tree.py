# SPDX-License-Identifier: MIT
"""Prints every application's accessible objects on the session's AT-SPI bus as JSON:
role, name, text, screen extents, showing state and children."""

import json
import sys

import pyatspi


def describe(accessible, depth=0):
    states = accessible.getState()
    item = {
        "role": accessible.getRoleName(),
        "name": accessible.name or "",
        "text": "",
        "extents": None,
        "showing": states.contains(pyatspi.STATE_SHOWING),
        "enabled": states.contains(pyatspi.STATE_ENABLED),
        "focused": states.contains(pyatspi.STATE_FOCUSED),
        "checked": states.contains(pyatspi.STATE_CHECKED),
        "children": [],
    }
    try:
        text = accessible.queryText()
        item["text"] = text.getText(0, text.characterCount)
    except NotImplementedError:
        pass
    try:
        box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        item["extents"] = [box.x, box.y, box.width, box.height]
    except NotImplementedError:
        pass
    if depth < 12:
        item["children"] = [describe(child, depth + 1) for child in accessible if child]
    return item


def main():
    apps = []
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        entry = describe(app)
        entry["pid"] = app.get_process_id()
        apps.append(entry)
    json.dump(apps, sys.stdout)


if __name__ == "__main__":
    main()
