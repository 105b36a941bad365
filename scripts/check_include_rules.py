#!/usr/bin/env python3
"""Checks the #include lines of src/ against the layer rules of the tree.

Run by ctest (see tests/CMakeLists.txt), once per rule group:

  layers      the application's folders include only folders below them
              (main, controllers, view, ui, analysis, protocol, pipeline,
              devicelib, top to bottom) and no two of them include each other;
              the device library includes no Qt; views and the folder they
              share with the controllers (ui) include from the device library
              only plain value types, and not the device facade; nothing below
              the views includes a widget header.
  devicelib   inside the device library: core/ includes no family (fpga/,
              ftdi/); the two families share only core/; the platform
              substitutes and the simulated amplifiers behind them include no
              family but its wire format (<family>/wire/: frames, CRCs,
              opcodes, which includes only core/); a model file includes only core/ and its own family;
              no two folders of the library include each other.

Every violation is printed as "file:line: include: rule" and makes the run
fail. Quoted includes name a path from src/ ("folder/File.h"); a quoted name
without a folder is a file beside the includer.

Usage: check_include_rules.py SRC_DIR GROUP [--widgets-dir DIR]
  --widgets-dir  the Qt Widgets header folder; every header in it, and every
                 Qwt header, counts as a widget header.
"""

import argparse
import os
import re
import sys

# The application's folders, bottom to top. A file may include its own
# folder and every folder below it, never one above.
LAYERS = ["devicelib", "pipeline", "protocol", "analysis", "ui", "view", "controllers", "main"]

# What views (and the folder they share with the controllers) may include of
# the device library: plain value types, nothing that holds or drives a device.
VIEW_DEVICELIB_VALUE_TYPES = {
    "devicelib/core/CalibrationParams.h",
    "devicelib/core/ClampingModality.h",
    "devicelib/core/CompensationControl.h",
    "devicelib/core/CompensationTypes.h",
    "devicelib/core/CompensationUserParams.h",
    "devicelib/core/ErrorCodes.h",
    "devicelib/core/Measurement.h",
    "devicelib/core/ProcedureStatus.h",
}
VIEW_FOLDERS = {"view", "ui"}
# Headers of the lower folders that views may not include: the facade hands
# out the connected device.
VIEW_FORBIDDEN = {"pipeline/DeviceFacade.h"}
# Folders that compute and may not include widget headers.
NO_WIDGET_FOLDERS = {"devicelib", "pipeline", "protocol", "analysis"}

DEVICELIB_FAMILIES = ["fpga", "ftdi"]

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER_RE = re.compile(r"^(Qt[A-Za-z0-9]*(/|$)|Q[A-Z][A-Za-z0-9]*(\.h)?$|qwt)")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")


class Include:
    def __init__(self, path, line, angled, name, target):
        self.path = path  # includer, relative to src/
        self.line = line
        self.angled = angled
        self.name = name  # as written
        self.target = target  # quoted: file relative to src/; angled: None

    def where(self):
        bracket = "<%s>" if self.angled else '"%s"'
        return "%s:%d: %s" % (self.path, self.line, bracket % self.name)


def folder_of(path):
    return os.path.dirname(path)


def top_folder(path):
    return path.split("/", 1)[0]


def scan(src_dir):
    includes = []
    for root, _dirs, files in os.walk(src_dir):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            full = os.path.join(root, name)
            rel = os.path.relpath(full, src_dir).replace(os.sep, "/")
            with open(full, encoding="utf-8", errors="replace") as source:
                for number, text in enumerate(source, 1):
                    match = INCLUDE_RE.match(text)
                    if not match:
                        continue
                    angled = match.group(1) == "<"
                    written = match.group(2).strip()
                    target = None
                    if not angled:
                        target = written if "/" in written else folder_of(rel) + "/" + written
                    includes.append(Include(rel, number, angled, written, target))
    return includes


def widget_headers(widgets_dir):
    if not widgets_dir or not os.path.isdir(widgets_dir):
        return set()
    return {name for name in os.listdir(widgets_dir)}


def is_widget_header(name, widgets):
    if name.startswith("qwt"):
        return True
    if name.startswith("QtWidgets"):
        return True
    return name in widgets


def cycles(edges):
    """Strongly connected components of more than one folder."""
    nodes = sorted({a for a, _ in edges} | {b for _, b in edges})
    graph = {node: sorted({b for a, b in edges if a == node}) for node in nodes}
    index = {}
    low = {}
    stack = []
    on_stack = set()
    found = []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in graph[node]:
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                component.append(top)
                if top == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for node in nodes:
        if node not in index:
            visit(node)
    return found


def shortest_path(graph, start, goal, allowed):
    """Folders from start to goal along include edges inside allowed."""
    previous = {start: None}
    queue = [start]
    while queue:
        node = queue.pop(0)
        if node == goal:
            path = []
            while node is not None:
                path.append(node)
                node = previous[node]
            return list(reversed(path))
        for nxt in graph.get(node, []):
            if nxt in allowed and nxt not in previous:
                previous[nxt] = node
                queue.append(nxt)
    return None


def report_cycles(includes, folder_key, label, problems):
    """One problem per shortest folder cycle, each step shown with the first
    include that makes it."""
    edges = {}
    for inc in includes:
        if inc.target is None:
            continue
        a = folder_key(inc.path)
        b = folder_key(inc.target)
        if a is None or b is None or a == b:
            continue
        edges.setdefault((a, b), []).append(inc)
    graph = {}
    for a, b in sorted(edges):
        graph.setdefault(a, []).append(b)
    seen = set()
    for component in cycles(set(edges)):
        members = set(component)
        for a, b in sorted(edges):
            if a not in members or b not in members:
                continue
            back = shortest_path(graph, b, a, members)
            loop = [a] + back
            # The same cycle found from another of its edges is told once.
            body = loop[:-1]
            first = body.index(min(body))
            key = tuple(body[first:] + body[:first])
            if key in seen:
                continue
            seen.add(key)
            lines = ["%s folders include each other: %s" % (label, " -> ".join(loop))]
            for x, y in zip(loop, loop[1:]):
                makers = edges[(x, y)]
                more = " and %d more" % (len(makers) - 1) if len(makers) > 1 else ""
                lines.append("    %s -> %s: %s%s" % (x, y, makers[0].where(), more))
            problems.append("\n".join(lines))


def check_layers(includes, widgets):
    problems = []
    rank = {name: i for i, name in enumerate(LAYERS)}
    for inc in includes:
        source = top_folder(inc.path)
        if inc.angled:
            if source == "devicelib" and QT_HEADER_RE.match(inc.name):
                problems.append("%s: the device library includes no Qt" % inc.where())
            elif source in NO_WIDGET_FOLDERS and is_widget_header(inc.name, widgets):
                problems.append(
                    "%s: only views and the folders above them include widget headers"
                    % inc.where()
                )
            continue
        target = top_folder(inc.target)
        if source in rank and target in rank and rank[target] > rank[source]:
            problems.append(
                "%s: %s/ includes %s/, which sits above it" % (inc.where(), source, target)
            )
        if source in VIEW_FOLDERS:
            if target == "devicelib" and inc.target not in VIEW_DEVICELIB_VALUE_TYPES:
                problems.append(
                    "%s: %s/ includes from the device library only value types"
                    % (inc.where(), source)
                )
            if inc.target in VIEW_FORBIDDEN:
                problems.append(
                    "%s: %s/ holds no device and includes no device facade"
                    % (inc.where(), source)
                )

    def app_folder(path):
        top = top_folder(path)
        return top if top in rank else None

    report_cycles(includes, app_folder, "application", problems)
    return problems


def devicelib_folder(path):
    """core, fpga, fpga/models, ftdi, ftdi/models, platform (with its
    subfolders) or the library's own top folder; None outside it."""
    parts = path.split("/")
    if parts[0] != "devicelib":
        return None
    if len(parts) <= 2:
        return "devicelib"
    if parts[1] in DEVICELIB_FAMILIES and len(parts) > 3 and parts[2] in ("models", "wire"):
        return parts[1] + "/" + parts[2]
    return parts[1]


def check_devicelib(includes):
    problems = []
    for inc in includes:
        if inc.target is None:
            continue
        source = devicelib_folder(inc.path)
        target = devicelib_folder(inc.target)
        if source is None or target is None or source == target:
            continue
        target_family = target.split("/")[0] if target.split("/")[0] in DEVICELIB_FAMILIES else None
        source_family = source.split("/")[0] if source.split("/")[0] in DEVICELIB_FAMILIES else None
        if source == "core" and target_family:
            problems.append("%s: core/ includes no family" % inc.where())
        elif source_family and target_family and source_family != target_family:
            problems.append("%s: the two families share only core/" % inc.where())
        elif source == "platform" and target_family and not target.endswith("/wire"):
            problems.append(
                "%s: the platform substitutes and simulated amplifiers include no family"
                " (only its wire format)" % inc.where()
            )
        if source.endswith("/wire") and target != "core":
            problems.append(
                "%s: a family's wire format (frames, CRCs, opcodes) includes only core/"
                % inc.where()
            )
        if source.endswith("/models") and not (target == "core" or target_family == source_family):
            problems.append(
                "%s: a model file includes only core/ and its own family" % inc.where()
            )
    report_cycles(includes, devicelib_folder, "device-library", problems)
    return problems


def check(src_dir, group, widgets_dir=""):
    """Every problem of one rule group in the tree under src_dir, and the
    count of includes looked at."""
    includes = scan(src_dir)
    if group == "layers":
        return check_layers(includes, widget_headers(widgets_dir)), len(includes)
    return check_devicelib(includes), len(includes)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("src_dir")
    parser.add_argument("group", choices=["layers", "devicelib"])
    parser.add_argument("--widgets-dir", default="")
    args = parser.parse_args()

    problems, looked_at = check(args.src_dir, args.group, args.widgets_dir)
    for problem in problems:
        print(problem)
    if problems:
        print("%d problem(s) with the %s rules" % (len(problems), args.group))
        return 1
    print("%d includes follow the %s rules" % (looked_at, args.group))
    return 0


if __name__ == "__main__":
    sys.exit(main())
