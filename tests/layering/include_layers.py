#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the include graph of src/: no include cycle between components (a
header and its source file are one component), and no include that runs
upward, from a lower room to a higher one, or between two rooms that know
nothing of each other.

Usage: include_layers.py <src folder> [--graph]
       include_layers.py <src folder> --plant <file> <included>
--graph prints the include edges between rooms, with their counts.
--plant checks the checker: in a copy of the tree, <file> gains an include
of <included>, and the check must then fail on that file."""

import collections
import pathlib
import re
import shutil
import sys
import tempfile

# Rooms, each with the rooms it may include (besides itself). A file belongs
# to the deepest room whose folder holds it.
MESSAGES = "platform/midi/messages"
BELOW_ROUTING = {"midi", "platform/midi", MESSAGES, "curve", "platform"}
ROOMS = {
    # The entry starts one front.
    "app": {"app/desktop", "app/headless", "app/program", "platform"},
    # The fronts never reach each other; only the window front knows widgets.
    "app/desktop": {"app/desktop/widgets", "app/session", "app/program", "routing"} | BELOW_ROUTING,
    "app/desktop/widgets": {"platform"},
    "app/headless": {"app/session", "app/program", "routing"} | BELOW_ROUTING,
    # The session manager's client knows neither a front nor the routing.
    "app/session": {"app/program", "curve", "platform"},
    # What every front shares knows nothing else of the application.
    "app/program": {"curve", "platform"},
    # Routing reaches the MIDI services through the ports of midi alone.
    "routing": {"midi", MESSAGES, "curve", "platform"},
    "midi": {"platform/midi", MESSAGES, "platform"},
    "platform/midi": {"platform/midi/backends", "platform/midi/backends/jack", "platform/midi/backends/alsa",
                      MESSAGES, "platform"},
    "platform/midi/backends/jack": {"platform/midi/backends", MESSAGES, "platform"},
    "platform/midi/backends/alsa": {"platform/midi/backends", MESSAGES, "platform"},
    "platform/midi/backends": {MESSAGES, "platform"},
    MESSAGES: {"platform"},
    "curve": {"platform"},
    # The LV2 plugin, a front of its own: the curve and the route's rule only.
    "plugins/lv2": {"curve", MESSAGES, "platform"},
    "platform": set(),
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def room_of(path):
    folder = str(pathlib.PurePosixPath(path).parent)
    while folder not in ROOMS and folder not in (".", ""):
        folder = str(pathlib.PurePosixPath(folder).parent)
    return folder if folder in ROOMS else None


def component_of(path):
    return str(pathlib.PurePosixPath(path).with_suffix(""))


def check(src, graph=False):
    files = sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp") or p.name.endswith(".cpp.in"))
    edges = collections.defaultdict(set)  # component -> components it includes
    room_edges = collections.Counter()
    faults = []
    for path in files:
        name = path.relative_to(src).as_posix()
        if name.endswith(".cpp.in"):
            name = name[: -len(".in")]
        room = room_of(name)
        if room is None:
            faults.append(f"{name}: in no room")
            continue
        for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if not (src / included).exists():
                continue  # a generated header or one of the tests'
            target = room_of(included)
            if target != room:
                room_edges[(room, target)] += 1
                if target not in ROOMS[room]:
                    faults.append(f"{name}: includes {included}, from room {room} up or across to {target}")
            if component_of(included) != component_of(name):
                edges[component_of(name)].add(component_of(included))

    # Cycles between components, by depth-first search.
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == "open":
                cycle = stack[stack.index(nxt):] + [nxt]
                faults.append("include cycle: " + " -> ".join(cycle))
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = "done"

    for node in sorted(edges):
        if node not in state:
            visit(node)

    if graph:
        for (room, target), count in sorted(room_edges.items()):
            print(f"{room} -> {target}: {count}")
    return faults


def planted_include_is_caught(src, file, included):
    with tempfile.TemporaryDirectory() as folder:
        copy = pathlib.Path(folder) / "src"
        shutil.copytree(src, copy)
        with open(copy / file, "a", encoding="utf-8") as planted:
            planted.write(f'#include "{included}"\n')
        faults = check(copy)
    caught = [fault for fault in faults if fault.startswith(f"{file}: includes {included}")]
    print("\n".join(caught) if caught else f"not caught: {file} including {included}")
    return bool(caught)


def main():
    src = pathlib.Path(sys.argv[1])
    if "--plant" in sys.argv:
        at = sys.argv.index("--plant")
        return 0 if planted_include_is_caught(src, sys.argv[at + 1], sys.argv[at + 2]) else 1
    faults = check(src, "--graph" in sys.argv)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
