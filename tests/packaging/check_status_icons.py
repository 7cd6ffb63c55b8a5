#!/usr/bin/env python3
"""Checks the status images installed into the hicolor icon theme, as the build lays them out.

Usage: check_status_icons.py THEME_DIR NAME...

For each themed NAME: THEME_DIR/scalable/status/NAME.svg and THEME_DIR/symbolic/apps/NAME-symbolic.svg
exist; the symbolic one is drawn as panels that recolour symbolic icons expect (path, circle and rect
filled in one colour, no strokes, which those panels do not recolour); and it has the same shape as
the coloured one: their renderings (rsvg-convert, 44 px) cover the same pixels.
Exit status: 0 when every icon passes, 1 otherwise, 77 when rsvg-convert or ImageMagick is missing.
"""

import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
SHAPES = {"path", "circle", "rect"}
SIZE = 44


def coverage(path):
    """The icon's alpha channel at SIZE pixels, one byte a pixel."""
    png = subprocess.run(["rsvg-convert", "-w", str(SIZE), "-h", str(SIZE), path],
                         check=True, capture_output=True).stdout
    return subprocess.run(["convert", "png:-", "-alpha", "extract", "-depth", "8", "gray:-"],
                          input=png, check=True, capture_output=True).stdout


def symbolic_faults(path):
    colours = set()
    for element in ET.parse(path).getroot().iter():
        tag = element.tag.removeprefix(SVG)
        if tag in ("svg", "g", "title", "desc"):
            continue
        if tag not in SHAPES:
            yield f"<{tag}> is not a shape a symbolic icon may use"
            continue
        stroke = element.get("stroke", "none")
        if stroke != "none":
            yield f"<{tag}> is stroked ({stroke}); symbolic icons are filled shapes only"
        fill = element.get("fill")
        if fill in (None, "none"):
            yield f"<{tag}> has no fill"
        else:
            colours.add(fill)
    if len(colours) > 1:
        yield f"more than one colour: {sorted(colours)}"


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    for tool in ("rsvg-convert", "convert"):
        if not shutil.which(tool):
            print(f"skip: {tool} is not installed (librsvg2-bin, imagemagick)")
            return 77
    theme, names = argv[1], argv[2:]
    faults = []
    for name in names:
        coloured = os.path.join(theme, "scalable", "status", name + ".svg")
        symbolic = os.path.join(theme, "symbolic", "apps", name + "-symbolic.svg")
        missing = [p for p in (coloured, symbolic) if not os.path.isfile(p)]
        if missing:
            faults += [f"{p}: missing" for p in missing]
            continue
        faults += [f"{symbolic}: {fault}" for fault in symbolic_faults(symbolic)]
        a, b = coverage(coloured), coverage(symbolic)
        differing = sum(1 for x, y in zip(a, b) if abs(x - y) > 64)
        if differing:
            faults.append(f"{symbolic}: {differing} of {SIZE * SIZE} pixels differ in coverage from {coloured}")
    for fault in faults:
        print(fault)
    if not faults:
        print(f"{len(names)} status icons and their symbolic variants in {theme} agree")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
