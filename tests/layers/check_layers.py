#!/usr/bin/env python3
"""Checks the tree's #include lines against the layer rule in docs/architecture.md.

Usage: check_layers.py ROOT   prints one line per broken include (file:line: why)
and exits 1 when there is any, 0 when the tree keeps the rule.
"""
import os
import re
import sys

# Layers from the longest folder prefix; a file outside them is not checked.
LAYERS = [
    "platform/ui", "platform", "core", "dialogs", "hartkit", "eipkit", "hart", "app",
    "devices", "profiles", "database", "electronics", "sim", "tools", "review",
    "stationhost/session", "stationhost/console", "stationhost", "tests", "bench", "fuzz",
]

BELOW_BRICKS = {"platform", "platform/ui", "core", "dialogs"}
BRICK_SIDE = {"profiles", "database", "electronics"}
# The brick devices/ stands on everything the station framework offers and is
# itself loaded only by name, so no product folder includes it.
PRODUCT = ({"platform", "platform/ui", "core", "dialogs", "hartkit", "eipkit", "hart", "app"}
           | BRICK_SIDE)

# Which layers each layer may include (its own always).
ALLOWED = {
    "platform": {"platform"},
    "platform/ui": {"platform"},
    "core": {"platform"},
    "dialogs": {"platform", "platform/ui", "core"},
    "hartkit": {"platform"},
    "eipkit": {"platform"},
    "hart": {"platform", "core", "hartkit"},
    "app": PRODUCT,
    "sim": PRODUCT - {"app"},
    "tools": (PRODUCT - {"app"}) | {"sim"},
    "review": PRODUCT | {"sim", "stationhost", "stationhost/session"},
    # The station application: the framework and the desktop layer, never the
    # brick (loaded by name) or the field program. Its session and console
    # show no window; its window and main() stand on both.
    "stationhost/session": BELOW_BRICKS | BRICK_SIDE,
    "stationhost/console": BELOW_BRICKS | BRICK_SIDE | {"stationhost/session"},
    "stationhost": BELOW_BRICKS | BRICK_SIDE | {"stationhost/session", "stationhost/console"},
    "tests": set(LAYERS),
    "bench": set(LAYERS),
    "fuzz": set(LAYERS),
}
for layer in BRICK_SIDE:
    ALLOWED[layer] = BELOW_BRICKS | BRICK_SIDE
ALLOWED["devices"] = BELOW_BRICKS | BRICK_SIDE

# Layers that show no window: no Qt header at all.
HEADLESS = {"platform", "core", "hartkit", "eipkit", "hart", "sim", "tools", "stationhost/session", "stationhost/console"}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SKIP_DIRS = {".git", "node_modules"}


def layer_of(path):
    for layer in LAYERS:
        if path == layer or path.startswith(layer + "/"):
            return layer
    return None


def included_path(root, file_dir, name):
    """The tree path an include names: relative to the root, or to the including file."""
    if layer_of(name) is not None:
        return name
    local = os.path.normpath(os.path.join(file_dir, name))
    if os.path.isfile(os.path.join(root, local)):
        return local
    return None


def check_file(root, path):
    layer = layer_of(path)
    if layer is None:
        return []
    problems = []
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            bracket, name = match.groups()
            if bracket == "<":
                if layer in HEADLESS and re.match(r"Q[A-Za-z]", name):
                    problems.append(f"{path}:{number}: {layer}/ shows no window but includes <{name}>")
                continue
            target = included_path(root, os.path.dirname(path), name)
            target_layer = layer_of(target) if target else None
            if target_layer is None or target_layer == layer:
                continue
            if target_layer not in ALLOWED[layer]:
                problems.append(f'{path}:{number}: {layer}/ may not include "{name}" ({target_layer}/)')
    return problems


def check_tree(root):
    problems = []
    for directory, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.relpath(os.path.join(directory, name), root)
                problems.extend(check_file(root, path))
    return problems


def main(argv):
    if len(argv) != 2:
        print("usage: check_layers.py ROOT", file=sys.stderr)
        return 2
    problems = check_tree(argv[1])
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
