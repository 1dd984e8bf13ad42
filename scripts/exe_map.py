#!/usr/bin/env python3
"""What each part of ZorvBridgeOnOff.exe adds to its size, from the linker's map.

usage: exe_map.py <ZorvBridgeOnOff.map> <ZorvBridgeOnOff.exe>

Every input section the linker placed in the exe is counted for the object or library it came
from (uninitialised data takes no room in the file and is left out); the resources are the
.rsrc section; what is left is headers and the padding between sections.
"""
import os
import re
import sys

# An input section: " .text  0x0000000140001000  0x530 file", or the name alone on one line
# and the address, size and file on the next.
ENTRY = re.compile(r"^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$")
NAMED = re.compile(r"^ (\.[\w$.~-]+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$")
NAME_ALONE = re.compile(r"^ (\.[\w$.~-]+)\s*$")
OUTPUT = re.compile(r"^(\.\w+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)")

OURS = {
    "ZorvBridgeOnOff.dir": "entry point (startup/main.cpp)",
    "libzorv_window.a": "the window",
    "libzorv_core.a": "the switch: settings, plans, press, backups",
    "libzorv_engine.a": "copy engine and common",
}


def part_of(source):
    """The part a placed section belongs to, and the object within it for the program's own."""
    for key, part in OURS.items():
        if key in source:
            inner = re.search(r"\(([^)]+)\.obj\)", source)
            return part, inner.group(1) if inner else ""
    name = os.path.basename(source.split("(")[0])
    if name.startswith("libstdc++"):
        return "C++ standard library (libstdc++)", ""
    if name.startswith(("libgcc", "crtbegin", "crtend")):
        return "compiler runtime (libgcc, unwinding)", ""
    if name.startswith("libpthread") or name.startswith("libwinpthread"):
        return "threads runtime (winpthread)", ""
    if name.startswith(("crt2", "libmingw", "libmoldname", "libmsvcrt")):
        return "C runtime start-up and glue (mingw-w64)", ""
    if name.startswith("lib") and name.endswith(".a"):
        return "import tables (system DLLs)", ""
    return "other: " + name, ""


def main():
    map_path, exe_path = sys.argv[1], sys.argv[2]
    parts, objects = {}, {}
    rsrc = 0
    pending = None
    output = None
    started = False
    with open(map_path, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            if not started:
                started = line.startswith("Linker script and memory map")
                continue
            out = OUTPUT.match(line)
            if out:
                output = out.group(1)
                if output == ".rsrc":
                    rsrc = int(out.group(2), 16)
                continue
            section, size, source = None, 0, None
            named = NAMED.match(line)
            if named:
                section, size, source = named.group(1), int(named.group(2), 16), named.group(3)
            elif pending and ENTRY.match(line):
                entry = ENTRY.match(line)
                section, size, source = pending, int(entry.group(1), 16), entry.group(2)
            alone = NAME_ALONE.match(line)
            pending = alone.group(1) if alone else None
            if not section or size == 0 or output in (".bss", ".rsrc", None) or section.startswith(".bss"):
                continue
            part, inner = part_of(source.strip())
            parts[part] = parts.get(part, 0) + size
            if inner:
                objects[(part, inner)] = objects.get((part, inner), 0) + size
    exe = os.path.getsize(exe_path)
    print(f"What each part adds to ZorvBridgeOnOff.exe ({exe / 1024:.1f} KiB, stripped), from the link map:")
    for part, size in sorted(parts.items(), key=lambda item: -item[1]):
        print(f"  {part:<52} {size / 1024:7.1f} KiB")
        for (owner, inner), own in sorted(objects.items(), key=lambda item: -item[1]):
            if owner == part and own >= 2048:
                print(f"    {inner:<50} {own / 1024:7.1f} KiB")
    print(f"  {'resources (icon, logo, manifest, version, events)':<52} {rsrc / 1024:7.1f} KiB")
    rest = exe - sum(parts.values()) - rsrc
    print(f"  {'headers and padding between sections':<52} {rest / 1024:7.1f} KiB")


if __name__ == "__main__":
    main()
