#!/usr/bin/env python3
"""The translation catalogues hold every text a user reads, each translated whole.

Usage: translations_check.py LUPDATE SOURCE_ROOT CATALOGUE...

For each catalogue: lupdate gathers the texts of src/ and resources/ into a copy of it; the check fails
when that finds a text the catalogue lacks or still holds one the code no longer has (the catalogue is
out of date: `cmake --build build --target translations-update`, then translate), and when an entry is
unfinished, empty, loses or adds a place marker (%1), or has not exactly one mnemonic where its source
has one (Alt and that letter would then reach nothing, or two controls).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

MARKER = re.compile(r"%[1-9][0-9]?")


def mnemonics(text):
    return len(re.findall(r"&(?!&)", text.replace("&&", "")))


def entries(path):
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            translation = message.find("translation")
            yield name, message.findtext("source") or "", translation


def check(lupdate, root, catalogue):
    faults = []
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, os.path.basename(catalogue))
        shutil.copyfile(catalogue, copy)
        run = subprocess.run([lupdate, "-locations", "none", "-no-obsolete", os.path.join(root, "src"),
                              os.path.join(root, "resources"), "-ts", copy], capture_output=True, text=True)
        if run.returncode != 0:
            return [f"lupdate failed: {run.stderr.strip()}"]
        known = {(c, s) for c, s, _ in entries(catalogue)}
        gathered = {(c, s) for c, s, _ in entries(copy)}
        faults += [f"not in the catalogue: [{c}] {s!r}" for c, s in sorted(gathered - known)]
        faults += [f"no longer in the code: [{c}] {s!r}" for c, s in sorted(known - gathered)]
    for context, source, translation in entries(catalogue):
        text = translation.text or "" if translation is not None else ""
        where = f"[{context}] {source!r}"
        if translation is None or translation.get("type") in ("unfinished", "vanished", "obsolete") or not text:
            faults.append(f"not translated: {where}")
            continue
        if sorted(MARKER.findall(source)) != sorted(MARKER.findall(text)):
            faults.append(f"place markers differ: {where} -> {text!r}")
        if mnemonics(source) != mnemonics(text):
            faults.append(f"mnemonics differ: {where} -> {text!r}")
    return faults


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    lupdate, root, catalogues = sys.argv[1], sys.argv[2], sys.argv[3:]
    faults = [f"{os.path.basename(c)}: {fault}" for c in catalogues for fault in check(lupdate, root, c)]
    for fault in faults:
        print(fault)
    print(f"{len(catalogues)} catalogue(s), {len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
