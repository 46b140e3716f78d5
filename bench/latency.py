#!/usr/bin/env python3
"""Key-to-screen and key-to-sound latency of a window on an X display, for bench/measure.sh.

    latency.py screen WINDOW N SETTLE KEY [RESET...]
        presses KEY N times through the XTest extension, each time SETTLE seconds after
        the RESET keys that bring the window back to where it was, and reads the window
        back (XGetImage, all of it) until it differs from before the key; prints each
        press's time from the key to the first read that showed the change, in
        milliseconds. Pixels that change with no key at all (a glowing cursor) are
        learned for 0.3 s before each press and left out of the comparison.
    latency.py read WINDOW
        prints how long one read of the window and its comparison take, in milliseconds
        (the resolution of the screen figures).
    latency.py sound WINDOW N SOURCE KEY [KEY...]
        records SOURCE (the sound server's null sink's monitor) with parec while it
        presses the keys in turn, 2 s apart, until N have been measured (a key written
        -KEY is pressed but not measured: one that brings the window back to where a
        measured key beeps); prints each measured press's time from the key to the onset
        of the first tone after it (the first sample past a tenth of full scale), in
        milliseconds.

The window must have the focus (xdotool windowfocus --sync WINDOW). Only the Python
standard library and the X libraries (libX11, libXtst) are used, through ctypes.
"""
import ctypes
import ctypes.util
import os
import subprocess
import sys
import threading
import time

RATE = 48000


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Display:
    def __init__(self, window):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.dpy = self.x.XOpenDisplay(None)
        if not self.dpy:
            sys.exit("latency.py: no X display")
        self.window = window
        root = ctypes.c_ulong()
        x, y = ctypes.c_int(), ctypes.c_int()
        w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        self.x.XGetGeometry(self.dpy, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                            ctypes.byref(w), ctypes.byref(h), ctypes.byref(border), ctypes.byref(depth))
        self.width, self.height = w.value, h.value

    def press(self, key):
        code = self.x.XKeysymToKeycode(self.dpy, self.x.XStringToKeysym(key.encode()))
        if code == 0:
            sys.exit("latency.py: no key " + key)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.x.XFlush(self.dpy)

    def pixels(self):
        image = self.x.XGetImage(self.dpy, self.window, 0, 0, self.width, self.height, 0xFFFFFFFF, 2)
        if not image:
            sys.exit("latency.py: the window cannot be read")
        size = image.contents.bytes_per_line * image.contents.height
        data = ctypes.string_at(image.contents.data, size)
        self.x.XFree(image.contents.data)
        self.x.XFree(image)
        return data


NONZERO = bytes([0] + [255] * 255)  # for bytes.translate: 0 stays 0, anything else 0xFF


def unsteady_mask(frames):
    """The pixels that changed among frames taken with no key, as a mask of set bits over
    whole pixels (4 bytes), a byte more either side."""
    first = int.from_bytes(frames[0], "little")
    changed = 0
    for f in frames[1:]:
        changed |= first ^ int.from_bytes(f, "little")
    mask = int.from_bytes(changed.to_bytes(len(frames[0]), "little").translate(NONZERO), "little")
    for shift in (8, 16, 24, 32):
        mask |= (mask << shift) | (mask >> shift)
    return mask


def screen(window, n, settle, key, resets):
    d = Display(window)
    for i in range(n):
        if i > 0:
            for r in resets:
                d.press(r)
                time.sleep(0.1)
        time.sleep(settle)  # whatever the last keys started has settled
        frames = []
        learn_until = time.monotonic() + 0.3
        while time.monotonic() < learn_until:
            frames.append(d.pixels())
            time.sleep(0.005)
        mask = unsteady_mask(frames)
        before = frames[-1]
        steady = int.from_bytes(before, "little") & ~mask
        pressed = time.monotonic()
        d.press(key)
        while True:
            now = d.pixels()
            seen = time.monotonic()
            if now != before and int.from_bytes(now, "little") & ~mask != steady:
                print("%.1f" % (1000 * (seen - pressed)), flush=True)
                break
            if seen - pressed > 2:
                print("none", flush=True)
                break
            time.sleep(0.0005)


def sound(window, n, source, keys):
    d = Display(window)
    libc = ctypes.CDLL(None)

    def die_with_parent():  # PR_SET_PDEATHSIG: parec ends with this script, however it ends
        libc.prctl(1, 15)

    rec = subprocess.Popen(["parec", "--raw", "--format=s16le", "--rate=%d" % RATE, "--channels=1",
                            "--latency-msec=5", "-d", source], stdout=subprocess.PIPE,
                           preexec_fn=die_with_parent)
    chunks = []  # (arrival time, bytes)
    stop = threading.Event()

    def reader():
        fd = rec.stdout.fileno()
        while not stop.is_set():
            b = os.read(fd, 4096)
            if not b:
                break
            chunks.append((time.monotonic(), b))

    thread = threading.Thread(target=reader, daemon=True)
    thread.start()
    time.sleep(1.0)
    presses = []
    i = 0
    while len(presses) < n:
        key = keys[i % len(keys)]
        i += 1
        if key.startswith("-"):
            d.press(key[1:])
        else:
            presses.append(time.monotonic())
            d.press(key)
        time.sleep(2.0)
    stop.set()
    rec.terminate()
    rec.wait()
    thread.join(1)
    data = b"".join(b for _, b in chunks)
    # The clock of the samples: each chunk's last sample arrived no sooner than it was
    # played, so the least delayed chunk ties sample numbers to the clock.
    offset, total = None, 0
    for arrived, b in chunks:
        total += len(b) // 2
        o = arrived - total / RATE
        offset = o if offset is None else min(offset, o)
    samples = memoryview(data)[: len(data) // 2 * 2].cast("h")
    for p in presses:
        at = max(0, int((p - offset) * RATE))
        onset = next((i for i in range(at, min(len(samples), at + RATE)) if abs(samples[i]) > 3277), None)
        print("none" if onset is None else "%.1f" % (1000 * (onset / RATE + offset - p)), flush=True)


def main():
    if len(sys.argv) >= 6 and sys.argv[1] == "screen":
        screen(int(sys.argv[2], 0), int(sys.argv[3]), float(sys.argv[4]), sys.argv[5], sys.argv[6:])
    elif len(sys.argv) == 3 and sys.argv[1] == "read":
        d = Display(int(sys.argv[2], 0))
        frames = [d.pixels() for _ in range(3)]
        mask = unsteady_mask(frames)
        start = time.monotonic()
        for _ in range(20):
            int.from_bytes(d.pixels(), "little") & ~mask
        print("%.1f" % (1000 * (time.monotonic() - start) / 20))
    elif len(sys.argv) >= 6 and sys.argv[1] == "sound":
        sound(int(sys.argv[2], 0), int(sys.argv[3]), sys.argv[4], sys.argv[5:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
