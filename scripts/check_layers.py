#!/usr/bin/env python3
"""Fails when a source file includes a folder its layer may not stand on, or
when code outside src/cli ends the process.

The allowed includes come from cmake/Layers.cmake, the same lines the build
uses to link one library per folder."""
import pathlib
import re
import sys

# A tree other than this checkout's may be named, for the check's own test.
root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
src = root / "src"

layers = {}
for line in (root / "cmake" / "Layers.cmake").read_text().splitlines():
    m = re.match(r"\s*sorvik_layer\(([^)]*)\)", line)
    if m:
        name, *below = m.group(1).split()
        layers[name] = set(below)

include_re = re.compile(r'^\s*#\s*include\s+"([a-z_0-9]+)/[^"]+"', re.M)
# Calls that end the process, and the helpers that wrap them.
exit_re = re.compile(
    r"(?<![\w.>])(?:std::)?(?:_?exit|_Exit|quick_exit|exitProcess|exitWith\w*|exitAfterFlush|"
    r"exitOutOfMemory|fail[A-Z]\w*)\s*\(")

problems = []
for path in sorted(src.rglob("*")):
    if path.suffix not in (".h", ".cpp", ".c"):
        continue
    rel = path.relative_to(src)
    folder = rel.parts[0]
    if folder not in layers:
        problems.append(f"{rel}: folder '{folder}' has no layer in cmake/Layers.cmake")
        continue
    text = path.read_text(errors="replace")
    for m in include_re.finditer(text):
        target = m.group(1)
        if target != folder and target in layers and target not in layers[folder]:
            line = text.count("\n", 0, m.start()) + 1
            problems.append(f"{rel}:{line}: {folder} may not include {target}/")
    if folder != "cli":
        code = re.sub(r"//[^\n]*|/\*.*?\*/|\"(?:\\.|[^\"\\\n])*\"", "", text, flags=re.S)
        for m in exit_re.finditer(code):
            line = code.count("\n", 0, m.start()) + 1
            problems.append(f"{rel}:{line}: only src/cli ends the process ({m.group(0).rstrip('(').strip()})")

for p in problems:
    print(p)
if problems:
    print(f"layers: {len(problems)} problem(s)", file=sys.stderr)
    sys.exit(1)
print("layers: every include runs down a layer; only src/cli ends the process")
