#!/usr/bin/env python3
"""The client's window on a real X server: under Xvfb (1280 x 1024, white
root window, no window manager) a client run shows its window; a screenshot
of the screen (xwd) must show the black 1024 x 768 client area at (128, 128)
and the white screen around it.

Usage: client_screenshot.py <program> <system configuration package>
Exit 77 (skipped) only when Xvfb is not installed."""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77


def read_xwd(data):
    """(width, height, pixel(x, y) -> (r, g, b)) of a ZPixmap xwd dump."""
    header = struct.unpack(">25I", data[:100])
    header_size, _version, pixmap_format, depth, width, height = header[:6]
    byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
    red_mask, green_mask, blue_mask = header[14], header[15], header[16]
    ncolors = header[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise ValueError("unexpected xwd format %d, %d bits" % (pixmap_format, bits_per_pixel))
    pixels = data[header_size + ncolors * 12:]
    step = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"

    def channel(value, mask):
        shift = (mask & -mask).bit_length() - 1
        return (value & mask) >> shift

    def pixel(x, y):
        at = y * bytes_per_line + x * step
        value = int.from_bytes(pixels[at:at + step], order)
        return (channel(value, red_mask), channel(value, green_mask), channel(value, blue_mask))

    return width, height, pixel


def check_screen(shot):
    """What is wrong with the screenshot (nothing: an empty list)."""
    width, height, pixel = read_xwd(shot)
    if (width, height) != (1280, 1024):
        return ["screen is %d x %d" % (width, height)]
    black, white = (0, 0, 0), (255, 255, 255)
    checks = [
        ((128, 128), black), ((1151, 128), black), ((128, 895), black), ((1151, 895), black), ((640, 512), black),
        ((127, 128), white), ((128, 127), white), ((1152, 895), white), ((1151, 896), white), ((10, 10), white),
    ]
    return ["pixel %s is %s, expected %s" % (xy, pixel(*xy), want) for xy, want in checks if pixel(*xy) != want]


def main():
    program, package = sys.argv[1], sys.argv[2]
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        print("Xvfb is not installed: skipped")
        return SKIP
    xwd = shutil.which("xwd")
    if not xwd:
        print("xwd (x11-apps) is not installed")
        return 1

    root = tempfile.mkdtemp(prefix="nvs_screen_")
    server = client = None
    try:
        for folder in ("NE", "Configs/System"):
            os.makedirs(os.path.join(root, folder))
        shutil.copy(package, os.path.join(root, "Configs/System/!index.npkg"))
        shutil.copy(program, os.path.join(root, "novaspire"))

        # A free display number.
        display = next(n for n in range(90, 200) if not os.path.exists("/tmp/.X%d-lock" % n))
        server = subprocess.Popen([xvfb, ":%d" % display, "-screen", "0", "1280x1024x24", "-wr", "-nolisten", "tcp"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        env = dict(os.environ, DISPLAY=":%d" % display)
        env.pop("SDL_VIDEODRIVER", None)
        env.pop("WAYLAND_DISPLAY", None)
        # Under AddressSanitizer: the X11 client libraries SDL loads (and
        # unloads again) leave a few blocks LeakSanitizer cannot attribute to
        # any module; the engine's own heaps are still checked by the heap
        # report. Leak checking stays on in every other test.
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":detect_leaks=0"
        deadline = time.time() + 20
        while not os.path.exists("/tmp/.X11-unix/X%d" % display):
            if time.time() > deadline or server.poll() is not None:
                print("Xvfb did not start")
                return 1
            time.sleep(0.1)

        log_path = os.path.join(root, "client.log")
        with open(log_path, "wb") as log:
            client = subprocess.Popen([os.path.join(root, "novaspire"), "-client", "-verbose"], env=env,
                                      stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            deadline = time.time() + 60
            while True:
                with open(log_path, "rb") as read:
                    text = read.read().decode(errors="replace")
                if "running the frame loop" in text:
                    break
                if time.time() > deadline or client.poll() is not None:
                    print("the client did not start:\n" + text)
                    return 1
                time.sleep(0.1)
            if "Video driver: x11" not in text:
                print("the client did not use the X server:\n" + text)
                return 1
            # The window shows once the frame loop runs; under load the first
            # frames may take a while, so the screen is looked at until it
            # shows the window or the time is up.
            deadline = time.time() + 30
            while True:
                time.sleep(0.5)
                shot = subprocess.run([xwd, "-root", "-silent"], env=env, stdout=subprocess.PIPE,
                                      check=True).stdout
                failed = check_screen(shot)
                if not failed or time.time() > deadline:
                    break
            client.send_signal(signal.SIGTERM)
            status = client.wait(timeout=60)
            client = None
        # A sanitizer's report from the client goes to the test's own log
        # (the client's log is removed with the folder).
        with open(log_path, "rb") as read:
            text = read.read().decode(errors="replace")
        if "Sanitizer" in text:
            print("the client's log, which holds a sanitizer report:\n" + text)

        for message in failed:
            print(message)
        if status != 0:
            print("the client ended with status %d" % status)
        return 1 if failed or status != 0 else 0
    finally:
        if client is not None:
            client.kill()
            client.wait()
        if server is not None:
            server.terminate()
            server.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
