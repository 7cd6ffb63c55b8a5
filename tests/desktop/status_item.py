#!/usr/bin/python3
"""Reads a process's StatusNotifierItem as a panel receives it, and measures its icon's contrast.

Usage: status_item.py read PID [SAVE_PREFIX]
       status_item.py screenshots ON_BLACK.png ON_WHITE.png   (see measure_screenshots)

read: finds the item that the process registered with the StatusNotifierWatcher on the session bus,
    reads its properties over D-Bus and prints one line per fact, tab-separated:
        IconName <name>
        Status <status>
        ToolTip <title>
        ink <size> <relative luminance of the icon's covered pixels>
        contrast <size> <panel> <ratio>     for each pixmap and each panel: black, white, 1f1f1f
    Each pixmap is drawn on each panel colour as a panel draws it (alpha over the panel). Its contrast
    is the WCAG 2.x contrast ratio between the panel and the median colour of the pixels the icon
    covers (alpha at least half): the colour the eye reads as the icon. With SAVE_PREFIX, each pixmap
    is also written on each panel as SAVE_PREFIX-<size>-<panel>.pam (ImageMagick reads it).
    Exit status 1 when the process has no item.

Runs with Debian's python3 (python3-dbus).
"""

import statistics
import subprocess
import sys

PANELS = {"black": (0, 0, 0), "white": (255, 255, 255), "1f1f1f": (0x1F, 0x1F, 0x1F)}
ITEM = "org.kde.StatusNotifierItem"
WATCHER = "org.kde.StatusNotifierWatcher"
PROPERTIES = "org.freedesktop.DBus.Properties"


def linear(channel):
    c = channel / 255
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def luminance(rgb):
    r, g, b = rgb
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)


def contrast(l1, l2):
    high, low = max(l1, l2), min(l1, l2)
    return (high + 0.05) / (low + 0.05)


def over(pixel, panel):
    """The pixel (r, g, b, a) drawn over the panel colour."""
    r, g, b, a = pixel
    return tuple(round((c * a + p * (255 - a)) / 255) for c, p in zip((r, g, b), panel))


def covered_luminance(pixels, panel):
    """The median luminance of the pixels the icon covers, drawn over the panel; None if none."""
    values = [luminance(over(p, panel)) for p in pixels if p[3] >= 128]
    return statistics.median(values) if values else None


def argb_pixels(width, height, data):
    """The pixmap's pixels as (r, g, b, a): StatusNotifierItem sends ARGB32 in network byte order."""
    data = bytes(data)
    return [(data[i + 1], data[i + 2], data[i + 3], data[i]) for i in range(0, width * height * 4, 4)]


def write_pam(path, width, height, pixels, panel):
    with open(path, "wb") as out:
        out.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" % (width, height))
        out.write(bytes(c for p in pixels for c in over(p, panel)))


def find_item(bus, pid):
    import dbus

    watcher = bus.get_object(WATCHER, "/StatusNotifierWatcher")
    items = watcher.Get(WATCHER, "RegisteredStatusNotifierItems", dbus_interface=PROPERTIES)
    daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
    for item in items:
        name, _, path = str(item).partition("/")
        try:
            owner_pid = daemon.GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus")
        except dbus.exceptions.DBusException:
            continue
        if int(owner_pid) == pid:
            return name, "/" + path
    return None


def read(pid, save_prefix=None):
    import dbus

    bus = dbus.SessionBus()
    found = find_item(bus, pid)
    if not found:
        print("no item of process %d is registered" % pid, file=sys.stderr)
        return 1
    name, path = found
    props = bus.get_object(name, path).GetAll(ITEM, dbus_interface=PROPERTIES)
    print("IconName\t%s" % props.get("IconName", ""))
    print("Status\t%s" % props.get("Status", ""))
    tooltip = props.get("ToolTip")
    print("ToolTip\t%s" % (tooltip[2] if tooltip else ""))
    for width, height, data in props.get("IconPixmap", []):
        width, height = int(width), int(height)
        pixels = argb_pixels(width, height, data)
        size = "%dx%d" % (width, height)
        # The colour of the icon itself: where it covers fully, the same on every panel.
        ink = covered_luminance([p for p in pixels if p[3] >= 250], (0, 0, 0))
        print("ink\t%s\t%s" % (size, "none" if ink is None else "%.4f" % ink))
        for panel, rgb in PANELS.items():
            covered = covered_luminance(pixels, rgb)
            ratio = 1.0 if covered is None else contrast(covered, luminance(rgb))
            print("contrast\t%s\t%s\t%.2f" % (size, panel, ratio))
            if save_prefix:
                write_pam("%s-%s-%s.pam" % (save_prefix, size, panel), width, height, pixels, rgb)
    return 0


def rgb_pixels(path):
    """The RGB pixels of an image file, through ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True, text=True)
    width, height = (int(v) for v in size.stdout.split())
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
    return width, height, [tuple(raw[i : i + 3]) for i in range(0, len(raw), 3)]


def measure_screenshots(on_black, on_white):
    """The same tray icon photographed on a black and on a white panel (same size and place): the
    pixels the icon covers fully are the ones that are the same in both pictures, whatever the panel
    behind. Prints the contrast of their median colour with each panel, as `read` does."""
    w1, h1, dark = rgb_pixels(on_black)
    w2, h2, light = rgb_pixels(on_white)
    if (w1, h1) != (w2, h2):
        print("the two screenshots differ in size", file=sys.stderr)
        return 1
    panel_dark, panel_light = dark[0], light[0]
    ink = [d for d, l in zip(dark, light) if max(abs(a - b) for a, b in zip(d, l)) <= 3]
    print("covered\t%d of %d" % (len(ink), len(dark)))
    if not ink:
        for panel in ("black", "white"):
            print("contrast\tscreenshot\t%s\t1.00" % panel)
        return 0
    value = statistics.median(luminance(p) for p in ink)
    print("ink\tscreenshot\t%.4f" % value)
    print("contrast\tscreenshot\tblack\t%.2f" % contrast(value, luminance(panel_dark)))
    print("contrast\tscreenshot\twhite\t%.2f" % contrast(value, luminance(panel_light)))
    return 0


def main(argv):
    if len(argv) in (3, 4) and argv[1] == "read":
        return read(int(argv[2]), argv[3] if len(argv) == 4 else None)
    if len(argv) == 4 and argv[1] == "screenshots":
        return measure_screenshots(argv[2], argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
