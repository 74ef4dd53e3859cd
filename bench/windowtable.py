#!/usr/bin/env python3
"""What a person waits for in the window, timed by screenshots.

Starts `tolvu` under Xvfb on a copy of a generated library (`tolvu_bench --generate STORE N --signed-out`),
grabs the screen every few tens of milliseconds while it works and reports, per run, when the screen
first matched the settled picture of each step:

  start-up       launch until All Documents shows its rows (and until the window was first painted),
                 and until the window's thread, then the whole program, is idle (under a tenth of a
                 core over half a second, looked for once the screen has stayed still), with when the
                 index pass was logged and the CPU the window's thread had used until idle
  tasks board    click on Tasks until the board shows its cards
  list -> board  the list/board switch until the board shows its cards again
  planner        Window > Planner until its task list shows its cards
  trash 100      the confirmation of "Move to Trash" for 100 selected documents until the list settled,
                 and whether a frame in between showed an empty list
  memory         VmRSS and VmHWM of `tolvu` after Tasks and the Planner (web engine processes apart),
                 and of it the anonymous pages and the libraries' pages (RssAnon, RssFile)
  keys (--keys)  instead of the views, once idle: the first row's document opened, keys typed at the end
                 of its text (its first edit), then keys typed into the search field; per key, the time until
                 the region around the text, or the field, changed (median and largest of the keys)
  echo (--echo)  instead of the views, once idle: the first row's document opened (a large one, see below)
                 until its text settled, keys typed at its end one at a time, each once the screen has shown
                 nothing new for 0.3 s, timed until the region around the text showed more than the caret
                 blinking (median and largest), then 200 keys at a steady 10 a second whatever the page
                 shows: how long after the last key was sent the region last showed something new, over how
                 long the keys went out and the longest time nothing new showed while they did; the floor
                 types the same into its editable page; keys are sent with XTEST, not a process per key
  actions (--actions)  instead of the views, once idle: Tasks, a document's filter card and "All Tasks"
                 again, a tick and a drop on the board, a title typed in the detail sheet, then a switch
                 from one document to another

Beside each step, its longest stall: the longest time the window's thread left unanswered a ping sent
during the step. A probe process pings the window every 20 ms with the window manager's _NET_WM_PING
(Qt answers it on the window's thread; one ping is out at a time, so a ping sent as the thread stops
answering comes back when it answers again), and a stall over 100 ms is a miss whatever the load. With
it, the major page faults of the window's thread during the step and the share of the step's time in
which the machine's busy tasks all waited for memory (/proc/pressure/memory, "full"): a stall beside
either is the machine short of memory, the thread waiting for its own code and data to be read again.

A step's time is that of the first grab whose region differs from the settled picture in less than
0.05 % of the sampled pixels; the settled picture is the one that no longer changes for `--settle`
seconds. Each run starts with the floor (`tolvu_window_floor`: a bare Qt program with a
10,000-row list and a web view) timed the same way, its start and a click that fills its list with other
rows (with --keys: the same keys typed into its editable web page and into a field that filters its
list); each step of the window is printed as a time and as a multiple of the floor's, and checked against
its target (--targets 10k or 100k) on that multiple, and on its time only when the load average stayed
under 2; memory limits hold whatever the load. Needs Xvfb, xdotool and xwd. Clicks go to fixed points of
a 1400x900 screen with the window at its default place and size (see --help for the options that move
them).

    bench/windowtable.py --build build --library /tmp/lib10k/Tolvu/Tolvu.store --runs 3
    bench/windowtable.py --build build --library /tmp/lib100k/Tolvu/Tolvu.store --runs 2 --start-up-only \
        --link-library --limit 90 --targets 100k
    bench/windowtable.py --build build --library /tmp/lib100k/Tolvu/Tolvu.store --runs 2 --keys \
        --link-library --limit 90 --targets 100k

Key echo in a document of 1 MB and of 5 MB (117 task cards a megabyte, as 585 in 5 MB), listed first in
a library of 10,000 documents, each set beside the floor's bare page:

    build/bench/tolvu_bench --generate /tmp/lib1mb/Tolvu/Tolvu.store 10000 --signed-out --large-document 1
    build/bench/tolvu_bench --generate /tmp/lib5mb/Tolvu/Tolvu.store 10000 --signed-out --large-document 5
    bench/windowtable.py --build build --library /tmp/lib1mb/Tolvu/Tolvu.store --runs 3 --echo --limit 180
    bench/windowtable.py --build build --library /tmp/lib5mb/Tolvu/Tolvu.store --runs 3 --echo --limit 180

The same with the editor of a signed-in user, its document's room on the project's collaboration peer
(started for each run; the page seeds the empty room, and each post carries the document's history):

    bench/windowtable.py --build build --library /tmp/lib5mb/Tolvu/Tolvu.store --runs 3 --echo --limit 180 \
        --collab-peer
"""
import argparse
import array
import ctypes
import ctypes.util
import html
import json
import os
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SCREEN = (1400, 900)
FIRST_ROWS_LINE = 'First rows of the document list painted'
INDEX_PASS_LINE = '[TaskReconciler] Indexed '


class XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.POINTER(ctypes.c_ubyte)), ('byte_order', ctypes.c_int),
                ('bitmap_unit', ctypes.c_int), ('bitmap_bit_order', ctypes.c_int), ('bitmap_pad', ctypes.c_int),
                ('depth', ctypes.c_int), ('bytes_per_line', ctypes.c_int), ('bits_per_pixel', ctypes.c_int)]


class Screen:
    """Grabs of the root window straight from the X server (one round trip, no process per grab)."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library('X11'))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError('cannot open display ' + display)
        self.root = self.x11.XDefaultRootWindow(self.display)

    def grab(self, area=(0, 0) + SCREEN):
        x0, y0, x1, y1 = area
        image = self.x11.XGetImage(self.display, self.root, x0, y0, x1 - x0, y1 - y0, 0xffffffff, 2)  # ZPixmap
        frame = Frame(image.contents, area)
        self.x11.XFree(ctypes.cast(image.contents.data, ctypes.c_void_p))
        self.x11.XFree(ctypes.cast(image, ctypes.c_void_p))
        return frame

    def close(self):
        self.x11.XCloseDisplay(self.display)


class Frame:
    def __init__(self, image, area):
        self.area = area
        self.width, self.height = image.width, image.height
        self.bytes_per_line = image.bytes_per_line
        self.bytes_per_pixel = image.bits_per_pixel // 8
        self.pixels = ctypes.string_at(image.data, image.bytes_per_line * image.height)

    def sample(self, step=4):
        """Every step-th pixel of every step-th line as 0xRRGGBB, packed (4 bytes each, not a Python int)."""
        out = array.array('I')
        bpl, bpp, data = self.bytes_per_line, self.bytes_per_pixel, self.pixels
        for y in range(0, self.height, step):
            row = y * bpl
            for x in range(0, self.width, step):
                i = row + x * bpp
                out.append(data[i] | data[i + 1] << 8 | data[i + 2] << 16)
        return out


def differs(a, b, tolerance=24):
    def far(p, q):
        return (abs((p & 0xff) - (q & 0xff)) > tolerance or abs((p >> 8 & 0xff) - (q >> 8 & 0xff)) > tolerance
                or abs((p >> 16) - (q >> 16)) > tolerance)
    n = sum(1 for p, q in zip(a, b) if p != q and far(p, q))
    return n / max(1, len(a))


def uniform(samples):
    """Share of the region's samples that have its most common colour."""
    counts = {}
    for p in samples:
        counts[p] = counts.get(p, 0) + 1
    return max(counts.values()) / max(1, len(samples))


class Recording:
    """Grabs of one region from t0 until the region has not changed for `settle` seconds."""

    def __init__(self, screen, region, settle, limit, changes=False):
        self.screen, self.region, self.settle, self.limit = screen, region, settle, limit
        # (seconds since t0, samples) of each grab that differs in any sample from the one before it: a
        # grab the same as the last kept one adds nothing to when the region first looked some way, and a
        # region still for the whole limit (a step done before the first grab) would otherwise hold a
        # hundred grabs a second, gigabytes over a step, which the machine's other programs then lack.
        self.frames = []
        self.times = []  # seconds since t0 of every grab
        self.changes = changes  # a first change must be seen before the region counts as settled
        self.last_raw = None

    def run(self, t0):
        last_change = time.monotonic()
        previous = None
        changed = not self.changes
        while True:
            now = time.monotonic()
            frame = self.screen.grab(self.region)
            samples = frame.sample()
            self.times.append(now - t0)
            if previous is None or samples != previous:
                self.frames.append((now - t0, samples))
            self.last_raw = frame
            if previous is None or differs(samples, previous) > 0.0005:
                changed = changed or previous is not None
                last_change = now
            previous = samples
            if (changed and now - last_change >= self.settle) or now - t0 >= self.limit:
                return self

    def settled_at(self, threshold=0.0005):
        final = self.frames[-1][1]
        for seconds, samples in self.frames:
            if differs(samples, final) < threshold:
                return seconds
        return None

    def first_time(self, predicate):
        for seconds, samples in self.frames:
            if predicate(samples):
                return seconds
        return None

    def gaps(self):
        return [b - a for a, b in zip(self.times, self.times[1:])]

    def extend(self, later):
        """The grabs of a later recording of the same region from the same t0, after these."""
        self.frames.extend(later.frames)
        self.times.extend(later.times)


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [('type', ctypes.c_int), ('xclient', XClientMessageEvent), ('pad', ctypes.c_long * 24)]


def ping_probe(display, pid, interval):
    """Pings the program's window with the window manager's _NET_WM_PING, which Qt answers on its window's
    thread, and prints each ping's time sent and answered (time.monotonic()), one a line. At most one
    ping is out at a time: a ping sent as the thread stops answering comes back when it answers again."""
    x11 = ctypes.CDLL(ctypes.util.find_library('X11'))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                               ctypes.POINTER(ctypes.c_uint)]
    x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                       ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError('cannot open display ' + display)
    # A window can go between two requests about it: the error is noted, not fatal.
    errors = []
    handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    handler = handler_type(lambda display_, event_: errors.append(1) or 0)
    x11.XSetErrorHandler.argtypes = [handler_type]
    x11.XSetErrorHandler(handler)
    root = x11.XDefaultRootWindow(connection)
    protocols = x11.XInternAtom(connection, b'WM_PROTOCOLS', 0)
    ping = x11.XInternAtom(connection, b'_NET_WM_PING', 0)
    pid_atom = x11.XInternAtom(connection, b'_NET_WM_PID', 0)
    # The answer goes to the root with the structure-notify and substructure-redirect masks.
    x11.XSelectInput(connection, root, 1 << 17)  # StructureNotifyMask

    def longs(window, atom):
        kind, form = ctypes.c_ulong(), ctypes.c_int()
        count, rest, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if x11.XGetWindowProperty(connection, window, atom, 0, 64, 0, 0, ctypes.byref(kind), ctypes.byref(form),
                                  ctypes.byref(count), ctypes.byref(rest), ctypes.byref(data)) != 0 or not data:
            return []
        values = list(ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[:count.value]) if form.value == 32 else []
        x11.XFree(data)
        return values

    def program_window():
        parent, top = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not x11.XQueryTree(connection, root, ctypes.byref(top), ctypes.byref(parent), ctypes.byref(children),
                              ctypes.byref(count)):
            return None
        windows = [children[i] for i in range(count.value)]
        if children:
            x11.XFree(children)
        for window in windows:
            if (pid == 0 or longs(window, pid_atom) == [pid]) and ping in longs(window, protocols):
                return window
        return None

    window, out, serial, looked = None, None, 0, 0.0
    event = XEvent()
    while True:
        now = time.monotonic()
        if errors:
            # The window pinged may be the one that went: look again, and forget a ping sent to it.
            errors.clear()
            window, out = None, None
        if window is None and now - looked > 0.1:
            looked = now
            window = program_window()
        if window is not None and out is None:
            serial += 1
            message = XEvent()
            message.xclient.type = 33  # ClientMessage
            message.xclient.window = window
            message.xclient.message_type = protocols
            message.xclient.format = 32
            message.xclient.data[0] = ping
            message.xclient.data[1] = serial
            message.xclient.data[2] = window
            x11.XSendEvent(connection, window, 0, 0, ctypes.byref(message))
            x11.XFlush(connection)
            out = (serial, time.monotonic())
        while x11.XPending(connection):
            x11.XNextEvent(connection, ctypes.byref(event))
            if (event.type == 33 and event.xclient.data[0] == ping and out is not None
                    and event.xclient.data[1] == out[0]):
                answered = time.monotonic()
                print(f'{out[1]:.4f} {answered:.4f}', flush=True)
                out = None
        time.sleep(interval if out is None else 0.001)


class Stalls:
    """The pings of `ping_probe` on a program, read as they come: how long its window's thread did not
    answer between two moments."""

    def __init__(self, display, pid, interval=0.02, spans=None):
        self.pings = []  # (sent, answered)
        self.spans = spans
        self.process = subprocess.Popen([sys.executable, os.path.abspath(__file__), '--ping-probe', display, str(pid),
                                         str(interval)], stdout=subprocess.PIPE, text=True)
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            sent, answered = (float(v) for v in line.split())
            self.pings.append((sent, answered))

    def longest(self, begin, end, name=None):
        """The longest wait for an answer among the pings out at some moment from `begin` to `end`, in
        seconds (a ping still out counts until now); None before the first answer. With a name and
        --spans, the step and its longest wait are written there (time.monotonic(), as perf's
        `-k CLOCK_MONOTONIC` stamps its samples)."""
        pings = list(self.pings)
        if not pings:
            return None
        waits = [(answered - sent, sent, answered) for sent, answered in pings if sent <= end and answered >= begin]
        now = time.monotonic()
        if now - pings[-1][1] > 0.1:  # one is out and has waited longer than pings take
            waits.append((now - max(pings[-1][1], begin), max(pings[-1][1], begin), now))
        longest = max(waits) if waits else (0.0, begin, begin)
        if name and self.spans:
            with open(self.spans, 'a') as f:
                f.write(f'{name}\tstep {begin:.4f} {end:.4f}\tlongest {longest[1]:.4f} {longest[2]:.4f}'
                        f' {longest[0]:.3f}\n')
                # Every other wait of over 100 ms, so that each can be looked up in a profile.
                for wait, sent, answered in sorted(waits, key=lambda w: w[1]):
                    if wait > 0.1 and (sent, answered) != (longest[1], longest[2]):
                        f.write(f'{name}\tstall {sent:.4f} {answered:.4f} {wait:.3f}\n')
        return longest[0]

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()


class Session:
    def __init__(self, args, display, program=None, program_args=()):
        """tolvu on a copy of the library, or `program` (the floor) without one."""
        self.args, self.display = args, display
        self.program = program or os.path.join(args.build, 'tolvu')
        self.is_window = program is None
        self.program_args = list(program_args)
        self.home = tempfile.mkdtemp(prefix='tolvu-window-')
        data = os.path.join(self.home, 'share', 'Tolvu')
        os.makedirs(data)
        if program:
            pass
        elif args.link_library:
            os.symlink(os.path.abspath(args.library), os.path.join(data, 'Tolvu.store'))
        else:
            shutil.copy(args.library, os.path.join(data, 'Tolvu.store'))
        config = os.path.join(self.home, 'config', 'Tolvu')
        os.makedirs(config)
        with open(os.path.join(config, 'Tolvu.conf'), 'w') as f:
            f.write('[General]\ncom.tolvu.onboardingCompleted=true\n')
            for setting in args.setting:
                f.write(setting + '\n')
        # The runtime and temporary folders too: the instance socket and Qt's runtime folder go with the home.
        for folder in ('runtime', 'tmp'):
            os.makedirs(os.path.join(self.home, folder), mode=0o700)
        self.env = dict(os.environ, HOME=self.home, DISPLAY=display, XDG_DATA_HOME=os.path.join(self.home, 'share'),
                        XDG_CONFIG_HOME=os.path.join(self.home, 'config'), QTWEBENGINE_DISABLE_SANDBOX='1',
                        XDG_RUNTIME_DIR=os.path.join(self.home, 'runtime'), TMPDIR=os.path.join(self.home, 'tmp'),
                        TOLVU_IDENTITY_HOST='127.0.0.1:9', TOLVU_API_HOST='127.0.0.1:9')
        self.env.pop('QT_QPA_PLATFORM', None)
        self.app = None
        self.stalls = None
        self.peer = None

    def start_peer(self):
        """The project's collaboration peer on a free port of 127.0.0.1, an empty room for each run, and the
        window's collaboration host pointing at it (what the editor of a signed-in user talks to)."""
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'support', 'collab-server.cjs')
        self.peer = subprocess.Popen(['node', script], env=dict(os.environ, HOST='127.0.0.1', PORT='0'),
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        for line in self.peer.stdout:
            found = re.search(r'listening on (127\.0\.0\.1:\d+)', line)
            if found:
                self.env['TOLVU_COLLAB_HOST'] = found.group(1)
                break
        else:
            raise RuntimeError('the collaboration peer did not start')
        # Its later output is read and dropped, so it never waits on a full pipe.
        threading.Thread(target=lambda: self.peer.stdout.read(), daemon=True).start()

    def start(self):
        if self.args.collab_peer and self.is_window and not self.peer:
            self.start_peer()
        log = open(os.path.join(self.home, 'tolvu.log'), 'w')
        self.started = time.monotonic()
        command = self.args.wrap.split() if self.args.wrap else []
        self.app = subprocess.Popen(command + [self.program] + self.program_args, env=self.env, stdout=log,
                                    stderr=subprocess.STDOUT)
        # Under a wrapper the program's process is not yet known: any window of the display is its.
        self.stalls = Stalls(self.display, 0 if self.args.wrap else self.app.pid, spans=self.args.spans)
        self.lines = {}
        threading.Thread(target=self.follow_log, daemon=True).start()
        # (time, the window's thread's CPU, the program's CPU, the window's thread's major page faults, the
        # machine's memory stall), from the launch on
        self.samples = []
        threading.Thread(target=self.sample_cpu, daemon=True).start()
        return self.started

    def cpu(self, window_thread=False):
        """Seconds of CPU the program (or its window's thread, whose id is the process's) has used."""
        pid = self.pid()
        with open(f'/proc/{pid}/task/{pid}/stat' if window_thread else f'/proc/{pid}/stat') as f:
            fields = f.read().rsplit(')', 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')

    def major_faults(self):
        """Page faults of the window's thread that waited for the disk (a page of code or data read again)."""
        pid = self.pid()
        with open(f'/proc/{pid}/task/{pid}/stat') as f:
            return int(f.read().rsplit(')', 1)[1].split()[9])

    @staticmethod
    def memory_stall():
        """Seconds in which every busy task of the machine waited for memory (its pressure's "full" total)."""
        try:
            with open('/proc/pressure/memory') as f:
                for line in f:
                    if line.startswith('full'):
                        return int(line.rsplit('total=', 1)[1]) / 1e6
        except (OSError, IndexError, ValueError):
            pass
        return None

    def sample_cpu(self):
        while self.app and self.app.poll() is None:
            try:
                self.samples.append((time.monotonic(), self.cpu(True), self.cpu(False), self.major_faults(),
                                     self.memory_stall()))
            except (OSError, IndexError, ValueError):
                pass
            time.sleep(0.1)

    def paging(self, begin, end):
        """From the samples nearest the two moments: the window's thread's major faults, and the share of
        the time the machine's busy tasks all waited for memory; None without samples."""
        samples = list(self.samples)
        first = next((s for s in reversed(samples) if s[0] <= begin), samples[0] if samples else None)
        last = next((s for s in reversed(samples) if s[0] <= end), None)
        if first is None or last is None or last[0] <= first[0]:
            return None
        pressure = (last[4] - first[4]) / (last[0] - first[0]) if None not in (first[4], last[4]) else None
        return last[3] - first[3], pressure

    def idle_since(self, after, limit, window_thread=False):
        """The start of the first half second from `after` on in which the program (or its window's thread)
        used less than a tenth of a core, from the samples taken since the launch, so that a step that
        waited meanwhile does not delay it; waits for one until the limit, else None."""
        column = 1 if window_thread else 2
        end = time.monotonic() + limit
        while time.monotonic() < end:
            samples = list(self.samples)
            for i, sample in enumerate(samples):
                if sample[0] < after:
                    continue
                later = next((s for s in samples[i + 1:] if s[0] - sample[0] >= 0.5), None)
                if later is None:
                    break
                if later[column] - sample[column] < 0.05:
                    return sample[0]
            time.sleep(0.2)
        return None

    def pid(self):
        """The process of tolvu: the one started, or under --wrap the descendant named tolvu."""
        if not self.args.wrap:
            return self.app.pid
        parents = {}
        for entry in os.listdir('/proc'):
            if entry.isdigit():
                try:
                    with open(f'/proc/{entry}/stat') as f:
                        name, rest = f.read().rsplit(')', 1)
                    parents[int(entry)] = (int(rest.split()[1]), name.split('(', 1)[1])
                except OSError:
                    continue
        for pid, (parent, name) in parents.items():
            if name != 'tolvu':
                continue
            while parent > 1 and parent != self.app.pid:
                parent = parents.get(parent, (1, ''))[0]
            if parent == self.app.pid:
                return pid
        return self.app.pid

    def follow_log(self):
        """Notes when each line of the log first appears (the log has no time stamps of its own)."""
        with open(os.path.join(self.home, 'tolvu.log'), errors='replace') as f:
            pending = ''
            while self.app and self.app.poll() is None:
                chunk = f.read()
                if not chunk:
                    time.sleep(0.005)
                    continue
                now = time.monotonic()
                pending += chunk
                *complete, pending = pending.split('\n')
                for line in complete:
                    self.lines.setdefault(line, now)

    def logged_at(self, text):
        """Seconds from the launch until a log line holding the text appeared, or None."""
        # The reader thread adds lines meanwhile: read a copy.
        times = [t for line, t in list(self.lines.items()) if text in line]
        return min(times) - self.started if times else None

    def xdotool(self, *words):
        subprocess.run(['xdotool', *words], env=self.env, check=True)

    def click(self, point):
        """Clicks at the point; returns the time just before the click was sent."""
        self.xdotool('mousemove', str(point[0]), str(point[1]))
        t0 = time.monotonic()
        self.xdotool('click', '1')
        return t0

    def wait_idle(self, limit=60.0, window_thread=False):
        """Until the program (or only its window's thread, whose id is the process's) used less than a
        tenth of a core over half a second: a person clicks then. Returns when that quiet half second
        began, or None when the limit came first."""
        def cpu():
            return self.cpu(window_thread)
        end = time.monotonic() + limit
        before = cpu()
        while time.monotonic() < end:
            began = time.monotonic()
            time.sleep(0.5)
            now = cpu()
            if now - before < 0.05:
                return began
            before = now
        return None

    def tree_cpu(self):
        """Seconds of CPU the program and the processes it started (the web engine's) have used."""
        parents, totals = {}, {}
        for entry in os.listdir('/proc'):
            if entry.isdigit():
                try:
                    with open(f'/proc/{entry}/stat') as f:
                        fields = f.read().rsplit(')', 1)[1].split()
                except OSError:
                    continue
                parents[int(entry)] = int(fields[1])
                totals[int(entry)] = (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')
        root, total = self.pid(), 0.0
        for pid, seconds in totals.items():
            ancestor = pid
            while ancestor > 1 and ancestor != root:
                ancestor = parents.get(ancestor, 1)
            if ancestor == root:
                total += seconds
        return total

    def wait_tree_idle(self, limit):
        """Until the program with its web engine's processes used under a tenth of a core over a second
        (a page still reading a document works in its own process, not on the window's thread)."""
        end = time.monotonic() + limit
        before, at = self.tree_cpu(), time.monotonic()
        while time.monotonic() < end:
            time.sleep(1.0)
            now, cpu = time.monotonic(), self.tree_cpu()
            if cpu - before < 0.1 * (now - at):
                return now
            before, at = cpu, now
        return None

    def thread_cpu(self):
        """CPU seconds the window's thread has used so far."""
        return self.cpu(window_thread=True)

    def memory(self):
        if self.args.smaps:
            shutil.copy(f'/proc/{self.pid()}/smaps', self.args.smaps)
        values = {}
        with open(f'/proc/{self.pid()}/status') as f:
            for line in f:
                key, _, rest = line.partition(':')
                if key in ('VmRSS', 'VmHWM', 'RssAnon', 'RssFile'):
                    values[key] = int(rest.split()[0]) / 1024
        return values

    def save(self, frame, name):
        if not self.args.frames:
            return
        os.makedirs(self.args.frames, exist_ok=True)
        path = os.path.join(self.args.frames, name + '.ppm')
        with open(path, 'wb') as f:
            f.write(b'P6 %d %d 255\n' % (frame.width, frame.height))
            bpl, bpp, data = frame.bytes_per_line, frame.bytes_per_pixel, frame.pixels
            out = bytearray()
            for y in range(frame.height):
                row = y * bpl
                for x in range(frame.width):
                    i = row + x * bpp
                    out += bytes((data[i + 2], data[i + 1], data[i]))
            f.write(out)

    def stop(self):
        if self.stalls:
            self.stalls.stop()
        if self.app and self.args.wrap and self.pid() != self.app.pid:
            os.kill(self.pid(), 15)  # the wrapper (a profiler) ends with it and writes its data
            try:
                self.app.wait(120)
            except subprocess.TimeoutExpired:
                pass
        if self.app:
            self.app.terminate()
            try:
                self.app.wait(10)
            except subprocess.TimeoutExpired:
                self.app.kill()
        if self.peer:
            self.peer.terminate()
            self.peer.wait(10)
        shutil.rmtree(self.home, ignore_errors=True)


def point(text):
    x, y = text.split(',')
    return int(x), int(y)


def region(text):
    return tuple(int(v) for v in text.split(','))


# A block's text, as the page shows it (marks and attributes left out).
def block_text(node):
    if node.get('type') == 'text':
        return node.get('text', '')
    return ''.join(block_text(child) for child in node.get('content', []))


def block_html(node):
    kind = node.get('type')
    children = node.get('content', [])
    if kind == 'heading':
        level = min(max(int(node.get('attrs', {}).get('level') or 1), 1), 6)
        return f'<h{level}>{html.escape(block_text(node))}</h{level}>'
    if kind in ('paragraph', 'codeBlock', 'taskCardTitle', 'taskCardDescription'):
        return f'<p>{html.escape(block_text(node))}</p>'
    if kind in ('bulletList', 'orderedList', 'taskList'):
        return '<ul>' + ''.join(f'<li>{block_html(c)}</li>' for c in children) + '</ul>'
    if children and not any(c.get('type') == 'text' for c in children):
        return '<div>' + ''.join(block_html(c) for c in children) + '</div>'
    return f'<div>{html.escape(block_text(node))}</div>'


# Keeps laid out, as the editor's page does, the first block and those near the end (where the keys go, the
# viewport at the bottom): the others leave layout, and the caret goes to the end.
DOCUMENT_PAGE_SCRIPT = '''
const e = document.getElementById('e')
const blocks = e.children
let kept = blocks.length - 1
for (let height = 0; kept > 1 && height < innerHeight * 2.5; --kept) height += blocks[kept].getBoundingClientRect().height
if (kept > 1) {
  const style = document.createElement('style')
  style.textContent = `#e > :nth-child(n+2):nth-child(-n+${kept + 1}) { display: none !important; }`
  document.head.append(style)
}
e.focus()
const range = document.createRange()
range.selectNodeContents(e.lastElementChild)
range.collapse(false)
getSelection().removeAllRanges()
getSelection().addRange(range)
scrollTo(0, document.body.scrollHeight)
'''


def document_page(store, folder):
    """A bare editable page holding the text of the library's largest document (the one --echo opens), as
    the floor of typing into that document; its path."""
    with sqlite3.connect(f'file:{store}?mode=ro', uri=True) as db:
        row = db.execute('SELECT content FROM Document WHERE isTrashed = 0 ORDER BY length(content) DESC LIMIT 1').fetchone()
    blocks = json.loads(row[0]).get('content', []) if row and row[0] else []
    path = os.path.join(folder, 'document.html')
    with open(path, 'w') as f:
        f.write('<html><head><style>body { margin: 0 } #e { font: 16px sans-serif; padding: 20px }</style></head>'
                '<body><div id="e" contenteditable="true" spellcheck="false">')
        f.write(''.join(block_html(b) for b in blocks) or '<p></p>')
        f.write(f'</div><script>{DOCUMENT_PAGE_SCRIPT}</script></body></html>')
    return path


def floor_run(args, screen, page=None):
    """The floor program timed as the window is: its start until its list shows rows, then a click that
    fills the list with other rows (the median of --floor-clicks), standing for a click that repaints a view.
    With `page`, its web view shows that page."""
    results = {}
    session = Session(args, args.display, program=args.floor, program_args=['--page', page] if page else [])
    try:
        t0 = session.start()
        recording = Recording(screen, args.list_region, max(args.settle, 6.0), args.limit, True).run(t0)
        results['start-up'] = recording.settled_at()
        session.wait_idle(args.limit)
        if args.start_up_only:
            return results
        if args.echo:
            session.click(args.floor_edit_point)
            session.xdotool('key', 'ctrl+End')
            session.xdotool('mousemove', str(args.floor_echo_mouse[0]), str(args.floor_echo_mouse[1]))
            session.wait_tree_idle(args.limit)
            session.wait_idle()
            results.update(echo_times(session, screen, 'echo key', args.edit_text, args.floor_edit_region))
            session.wait_idle()
            results.update(steady_keys(session, screen, 'steady', args.floor_edit_region, args.steady_keys,
                                       args.steady_rate, args.steady_quiet, args.limit))
            return results
        if args.keys:
            session.click(args.floor_edit_point)
            session.xdotool('key', 'ctrl+End')
            session.wait_idle()
            results.update(key_times(session, screen, 'edit key', args.edit_text, args.floor_edit_region))
            session.wait_idle()
            session.click(args.floor_search_point)
            session.wait_idle()
            results.update(key_times(session, screen, 'search key', args.search_text, args.floor_search_region))
            return results
        clicks = []
        for _ in range(args.floor_clicks):
            t0 = session.click(args.floor_button)
            clicks.append(Recording(screen, args.list_region, args.settle, args.limit, True).run(t0).settled_at())
            session.wait_idle()
        clicks = [c for c in clicks if c is not None]
        results['click'] = statistics.median(clicks) if clicks else None
    finally:
        session.stop()
    return results


def key_times(session, screen, name, text, region):
    """Types the text a key at a time: per key, the seconds until the region changed. Returns the median
    and the largest; a key that changed nothing within 5 s (a space at the end of a line shows with the
    next letter) is left out."""
    times = []
    for ch in text:
        before = screen.grab(region).sample(2)
        t0 = time.monotonic()
        session.xdotool('key', {' ': 'space'}.get(ch, ch))
        while True:
            now = time.monotonic()
            if differs(screen.grab(region).sample(2), before, 8) > 0.00001:
                times.append(now - t0)
                break
            if now - t0 > 5:
                times.append(None)
                break
        time.sleep(0.15)
    shown = [t for t in times if t is not None]
    return {name + ': median': statistics.median(shown) if shown else None,
            name + ': largest': max(shown) if shown else None}


class Keyboard:
    """Key presses sent straight to the X server with XTEST, as xdotool sends them, without a process per
    key: a key's time is when it was sent, and a steady rate stays steady on a loaded machine."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library('X11'))
        self.xtst = ctypes.CDLL(ctypes.util.find_library('Xtst'))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError('cannot open display ' + display)

    def code(self, name):
        return self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))

    def key(self, ch):
        """Presses and releases the key of a letter (with Shift for a capital) or a space; returns the time
        it was sent."""
        code = self.code({' ': 'space'}.get(ch, ch.lower()))
        shift = self.code('Shift_L') if ch.isupper() else None
        sent = time.monotonic()
        if shift:
            self.xtst.XTestFakeKeyEvent(self.display, shift, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        if shift:
            self.xtst.XTestFakeKeyEvent(self.display, shift, 0, 0)
        self.x11.XFlush(self.display)
        return sent

    def close(self):
        self.x11.XCloseDisplay(self.display)


def shown_change(a, b, caret=3):
    """Whether frame b shows more than frame a's caret blinking: a change wider than `caret` pixels or
    taller than a line (a typed key moves the caret and adds a glyph; a blink toggles a thin column)."""
    if a.pixels == b.pixels:
        return False
    bpl, bpp = a.bytes_per_line, a.bytes_per_pixel
    left, right, top, bottom = None, None, None, None
    for y in range(a.height):
        row_a = a.pixels[y * bpl:y * bpl + a.width * bpp]
        row_b = b.pixels[y * bpl:y * bpl + a.width * bpp]
        if row_a == row_b:
            continue
        top = y if top is None else top
        bottom = y
        # The first and the last differing pixel of the row, by halving on equal prefixes and suffixes.
        lo, hi = 0, len(row_a)
        while hi - lo > bpp:
            mid = (lo + hi) // 2 // bpp * bpp
            if row_a[:mid] == row_b[:mid]:
                lo = mid
            else:
                hi = mid
        first = lo // bpp
        lo, hi = 0, len(row_a)
        while hi - lo > bpp:
            mid = (lo + hi) // 2 // bpp * bpp
            if row_a[len(row_a) - mid:] == row_b[len(row_b) - mid:]:
                lo = mid
            else:
                hi = mid
        last = a.width - 1 - lo // bpp
        left = first if left is None else min(left, first)
        right = last if right is None else max(right, last)
        if right - left + 1 > caret or bottom - top > 40:
            return True
    return False


def echo_times(session, screen, name, text, region, still=0.3):
    """Types the text a key at a time, each once the region has shown nothing new for `still` seconds:
    per key, the seconds until it showed more than the caret blinking. Returns the median and the largest;
    a key that showed nothing within 5 s (a space at the end of a line shows with the next letter) is left
    out."""
    times = []
    keyboard = Keyboard(session.display)
    for ch in text:
        frame, calm = screen.grab(region), time.monotonic()
        begin = calm
        while time.monotonic() - calm < still and time.monotonic() - begin < 5:
            time.sleep(0.01)
            later = screen.grab(region)
            if shown_change(frame, later):
                calm = time.monotonic()
            frame = later
        t0 = keyboard.key(ch)
        while True:
            now = time.monotonic()
            later = screen.grab(region)
            if shown_change(frame, later):
                times.append(now - t0)
                break
            frame = later
            if now - t0 > 5:
                times.append(None)
                break
    keyboard.close()
    print(f'{name}, each: ' + ' '.join('-' if t is None else f'{t:.3f}' for t in times), file=sys.stderr)
    shown = [t for t in times if t is not None]
    return {name + ': median': statistics.median(shown) if shown else None,
            name + ': largest': max(shown) if shown else None}


STEADY_WORDS = 'plan the week and write down what comes next '


def steady_keys(session, screen, name, region, count, rate, quiet, limit):
    """Types `count` keys at `rate` a second from a thread, whatever the page shows meanwhile, while
    grabbing the region: how long after the last key was sent the region last showed something new, over
    how long the keys went out, and the longest time the region showed nothing new while they did. Keys
    can show in bursts long apart: the run ends once the region has shown nothing new for `quiet` seconds
    and the program with its web engine's processes has used under a tenth of a core over the last
    second, or `limit` seconds after the last key."""
    text = (STEADY_WORDS * (count // len(STEADY_WORDS) + 1))[:count]
    if text.endswith(' '):
        text = text[:-1] + 'x'
    # A word cut short at the end would be marked misspelt once typing pauses, a change of the region
    # after the last key: it ends on a whole word of the same length instead.
    head, _, last = text.rpartition(' ')
    whole = {1: 'a', 2: 'do', 3: 'the', 4: 'plan', 5: 'write'}
    if head and last not in STEADY_WORDS.split() and len(last) in whole:
        text = head + ' ' + whole[len(last)]
    sent = []

    def send():
        keyboard = Keyboard(session.display)
        start = time.monotonic()
        for i, ch in enumerate(text):
            wait = start + i / rate - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            sent.append(keyboard.key(ch))
        keyboard.close()

    frame = screen.grab(region)
    changes = []
    sender = threading.Thread(target=send)
    sender.start()
    cpu = [(time.monotonic(), session.tree_cpu())]
    while True:
        now = time.monotonic()
        later = screen.grab(region)
        if shown_change(frame, later):
            changes.append(now)
        frame = later
        if now - cpu[-1][0] >= 1.0:
            cpu.append((now, session.tree_cpu()))
        if not sender.is_alive():
            last = sent[-1]
            busy = len(cpu) < 2 or cpu[-1][1] - cpu[-2][1] >= 0.1 * (cpu[-1][0] - cpu[-2][0])
            if (now - max([last] + changes) >= quiet and not busy) or now - last >= limit:
                break
        time.sleep(0.005)
    sender.join()
    first, last = sent[0], sent[-1]
    after = [t for t in changes if t >= last]
    during = [first] + [t for t in changes if first <= t <= last] + [last]
    return {name + ': last key shown after': after[-1] - last if after else None,
            name + ': keys sent over': last - first,
            name + ': longest still while typing': max(b - a for a, b in zip(during, during[1:]))}


# Keys typed into a large document (--echo) echo within 1.5 times the floor's bare editable page.
ECHO_TARGETS = {
    'echo, key: median': ('echo key: median', 1.5, None, None),
    'echo, key: largest': ('echo key: largest', 1.5, None, None),
    'echo, 10 keys/s: last key shown after': ('steady: last key shown after', 1.5, None, None),
}
# Per step of the window: the floor step it is divided by, the largest ratio, the longest time on a quiet
# machine (seconds; checked only when the load average stayed under 2) and the largest value that holds
# whatever the load (MB).
TARGETS = {
    '10k': {
        'start-up: first rows': ('start-up', 1.2, None, None),
        'Tasks: board with cards': ('click', 2.0, 0.150, None),
        'Tasks: list -> board': ('click', 2.0, 0.150, None),
        'trash 100: list settled': (None, None, 0.100, None),
        'Planner window: cards': ('click', 2.0, 0.150, None),
        'memory RssAnon MB': (None, None, None, 150),
        'first edit, key: largest': ('edit key: largest', 1.5, 0.050, None),
        'search, key: largest': ('search key: largest', 1.5, 0.050, None),
        **ECHO_TARGETS,
    },
    '100k': {
        'start-up: first rows': ('start-up', None, 3.0, None),
        'start-up: window idle': (None, None, 10.0, None),
        'memory RssAnon MB': (None, None, None, 900),
        'first edit, key: largest': ('edit key: largest', 1.5, 0.050, None),
        'search, key: largest': ('search key: largest', 1.5, 0.050, None),
        **ECHO_TARGETS,
    },
}
QUIET_LOAD = 2.0
# The floor's rows timed on a page holding the opened document (--document-floor).
DOCUMENT_FLOOR = 'holding the document: '
# The longest time the window's thread may leave a ping unanswered during a step, whatever the load.
STALL_LIMIT = 0.100
STALL = ' | longest stall'
PAGING = ' | paging'


def verdict(target, median, ratio, load):
    """'met', 'missed' or why it was not checked, against one row of TARGETS."""
    _, most_ratio, quiet_seconds, most = target
    checks = []
    if most is not None:
        checks.append(median is not None and median <= most)
    if most_ratio is not None:
        checks.append(ratio is not None and ratio <= most_ratio)
    if quiet_seconds is not None and load < QUIET_LOAD:
        checks.append(median is not None and median <= quiet_seconds)
    if not checks:
        return f'not checked (load {load:.1f})'
    return 'met' if all(checks) else 'missed'


def target_text(target):
    floor_step, most_ratio, quiet_seconds, most = target
    parts = []
    if most_ratio is not None:
        parts.append(f'<= {most_ratio:g}x floor')
    if quiet_seconds is not None:
        parts.append(f'<= {quiet_seconds * 1000:.0f} ms quiet' if quiet_seconds < 1 else f'<= {quiet_seconds:g} s quiet')
    if most is not None:
        parts.append(f'<= {most:g}')
    return ', '.join(parts)


def actions(args, session, screen, results, record, stall, index):
    """What a person does on the board once the launch is over, each step timed until the screen settled,
    with the longest time the window's thread did not answer: a document's filter card and back, a tick,
    a drop into the next column, an edit of a title in the detail sheet, a switch between two documents."""
    def step(name, act, region, settle=None):
        t0 = act()
        recording = record(region, t0, settle, changes=True)
        results[name] = recording.settled_at()
        stall(name, t0)
        session.save(recording.last_raw, f'run{index}-' + name.replace(':', '').replace(' ', '-'))
        session.wait_idle()

    step('Tasks: board with cards', lambda: session.click(args.tasks), args.board_region)
    step('filter: one document', lambda: session.click(args.document_filter), args.board_region)
    step('filter: all tasks', lambda: session.click(args.all_tasks_filter), args.board_region)
    step('board: tick', lambda: session.click(args.first_checkbox), args.board_region)

    def drop():
        session.xdotool('mousemove', str(args.first_card[0]), str(args.first_card[1]), 'mousedown', '1')
        x0, y0 = args.first_card
        x1, y1 = args.drop_point
        for i in range(1, 11):
            session.xdotool('mousemove', str(x0 + (x1 - x0) * i // 10), str(y0 + (y1 - y0) * i // 10))
            time.sleep(0.03)
        time.sleep(0.2)
        t0 = time.monotonic()
        session.xdotool('mouseup', '1')
        return t0
    step('board: drop', drop, args.board_region)

    def edit():
        session.click(args.first_card)
        time.sleep(1.5)
        session.click(args.sheet_title)
        session.xdotool('key', 'End')
        t0 = time.monotonic()
        session.xdotool('type', '--delay', '120', ' edited')
        return t0
    # Until the sheet's save (half a second after the last key) reached the board.
    step('sheet: title typed', edit, (0, 0) + SCREEN)
    session.xdotool('key', 'Escape')
    time.sleep(1.0)
    session.wait_idle()

    session.click(args.all_documents)
    record(args.list_region, time.monotonic())
    session.wait_idle()
    session.click(args.first_row)
    time.sleep(2.0)
    session.wait_idle()
    step('document switch', lambda: session.click(args.second_row), args.edit_region)


def echo(args, session, screen, results, record, stall, index):
    """The first row's document opened (a large one: `tolvu_bench --generate ... --large-document MB`),
    keys typed at its end one at a time, then a run of keys at a steady rate, each as the floor's."""
    t0 = session.click(args.first_row)
    # A preview shows first; the editor's page may come many seconds later, read by the web engine's
    # process while the window's thread waits: the step ends once the region is still and both are idle.
    recording = record(args.edit_region, t0, max(args.settle, 8.0), changes=True)
    while session.wait_tree_idle(args.limit) is not None:
        later = Recording(screen, args.edit_region, args.settle, args.limit).run(t0)
        if differs(later.frames[-1][1], recording.frames[-1][1]) <= 0.0005:
            break
        recording.extend(later)
    results['echo: document open'] = recording.settled_at()
    stall('echo: document open', t0)
    session.wait_idle(args.limit)
    session.click(args.edit_point)
    session.xdotool('key', 'ctrl+End')
    session.xdotool('mousemove', str(args.echo_mouse[0]), str(args.echo_mouse[1]))
    time.sleep(1.0)
    session.wait_tree_idle(args.limit)
    session.wait_idle(args.limit)
    session.save(screen.grab(), f'run{index}-echo-open')
    typed = time.monotonic()
    for key, value in echo_times(session, screen, 'echo key', args.edit_text, args.edit_region).items():
        results['echo, key: ' + key.split(': ')[1]] = value
    stall('echo, key: largest', typed)
    time.sleep(1.0)
    session.wait_idle(args.limit)
    typed = time.monotonic()
    steady = steady_keys(session, screen, 'steady', args.edit_region, args.steady_keys, args.steady_rate,
                         args.steady_quiet, args.limit)
    for key, value in steady.items():
        results[f'echo, {args.steady_rate:g} keys/s: ' + key.split(': ')[1]] = value
    stall(f'echo, {args.steady_rate:g} keys/s: last key shown after', typed)
    session.save(screen.grab(), f'run{index}-echo-typed')


def one_run(args, screen, index):
    results = {}
    gaps = []
    session = Session(args, args.display)

    def record(region, t0, settle=None, changes=False):
        recording = Recording(screen, region, settle or args.settle, args.limit, changes).run(t0)
        gaps.extend(recording.gaps())
        return recording

    def stall(key, begin):
        end = time.monotonic()
        results[key + STALL] = session.stalls.longest(begin, end, key)
        results[key + PAGING] = session.paging(begin, end)

    try:
        t0 = session.start()
        # Rows may come seconds after the first frame: a longer quiet spell ends this step, after a change.
        recording = record(args.list_region, t0, max(args.settle, 6.0), changes=True)
        results['start-up: first rows' + STALL] = session.stalls.longest(t0, t0 + (recording.settled_at() or 0),
                                                                         'start-up: first rows')
        black = recording.frames[0][1]
        results['start-up: window painted'] = recording.first_time(lambda s: differs(s, black) > 0.2)
        results['start-up: first rows'] = recording.settled_at()
        session.save(recording.last_raw, f'run{index}-startup')
        results['start-up: log line'] = session.logged_at(FIRST_ROWS_LINE)
        # The window's thread first, once the launch's work has ended with the index pass (its thread waits
        # for pages meanwhile); work on the program's other threads (a backup) goes on after it.
        while session.logged_at(INDEX_PASS_LINE) is None and time.monotonic() - session.started < args.limit:
            time.sleep(0.05)
        indexed = session.logged_at(INDEX_PASS_LINE)
        idle = session.idle_since(session.started + (indexed or 0), args.limit, window_thread=True)
        results['start-up: window idle'] = idle - session.started if idle is not None else None
        if idle is not None and recording.settled_at() is not None:
            results['start-up: window idle' + STALL] = session.stalls.longest(t0 + recording.settled_at(), idle,
                                                                              'start-up: window idle')
        results['start-up: index pass logged'] = indexed
        results["start-up: window's thread CPU s"] = session.thread_cpu()
        idle = session.idle_since(idle or session.started, args.limit) if idle is not None else None
        results['start-up: process idle'] = idle - session.started if idle is not None else None
        if args.keys:
            session.click(args.first_row)
            time.sleep(2.0)
            session.wait_idle(args.limit)
            session.click(args.edit_point)
            session.xdotool('key', 'ctrl+End')
            time.sleep(1.0)
            session.wait_idle()
            session.save(screen.grab(), f'run{index}-editor')
            typed = time.monotonic()
            for key, value in key_times(session, screen, 'edit', args.edit_text, args.edit_region).items():
                results['first edit, key: ' + key.split(': ')[1]] = value
            stall('first edit, key: largest', typed)
            time.sleep(2.0)
            session.wait_idle()
            session.click(args.search_point)
            time.sleep(1.0)
            session.wait_idle()
            typed = time.monotonic()
            for key, value in key_times(session, screen, 'search', args.search_text, args.search_region).items():
                results['search, key: ' + key.split(': ')[1]] = value
            stall('search, key: largest', typed)
            session.save(screen.grab(), f'run{index}-search')
            return results
        if args.echo:
            echo(args, session, screen, results, record, stall, index)
            return results
        if args.actions:
            actions(args, session, screen, results, record, stall, index)
            return results
        if args.start_up_only:
            memory = session.memory()
            results['memory VmRSS MB'] = memory.get('VmRSS')
            results['memory VmHWM MB'] = memory.get('VmHWM')
            results['memory RssAnon MB'] = memory.get('RssAnon')
            results['memory RssFile MB'] = memory.get('RssFile')
            results['grabs: largest gap'] = max(gaps)
            return results

        t0 = session.click(args.tasks)
        recording = record(args.board_region, t0, changes=True)
        results['Tasks: board with cards'] = recording.settled_at()
        stall('Tasks: board with cards', t0)
        session.save(recording.last_raw, f'run{index}-tasks')
        session.wait_idle()

        t0 = session.click(args.list_button)
        recording = record(args.board_region, t0, changes=True)
        results['Tasks: board -> list'] = recording.settled_at()
        stall('Tasks: board -> list', t0)
        session.wait_idle()
        t0 = session.click(args.board_button)
        recording = record(args.board_region, t0, changes=True)
        results['Tasks: list -> board'] = recording.settled_at()
        stall('Tasks: list -> board', t0)
        session.wait_idle()

        session.click(args.all_documents)
        record(args.list_region, time.monotonic())
        # The first row, a hundred rows further down (130 wheel steps) with Shift: 100 selected.
        session.click(args.first_row)
        time.sleep(1.0)
        session.xdotool('click', '--repeat', str(args.wheel_steps), '--delay', '20', '5')
        time.sleep(1.0)
        session.xdotool('keydown', 'shift', 'click', '1', 'keyup', 'shift')
        time.sleep(2.0)
        session.wait_idle()
        session.click(args.trash_button)
        time.sleep(2.0)
        session.save(screen.grab(), f'run{index}-confirm')
        t0 = session.click(args.confirm_button)
        recording = record(args.list_region, t0, changes=True)
        results['trash 100: list settled'] = recording.settled_at()
        stall('trash 100: list settled', t0)
        blank = recording.first_time(lambda s: uniform(s) > 0.97)
        results['trash 100: blank frame'] = 'yes' if blank is not None else 'no'
        session.save(recording.last_raw, f'run{index}-trash')
        session.wait_idle()

        session.click(args.window_menu)
        time.sleep(0.5)
        session.xdotool('key', 'Down', 'Down')
        time.sleep(0.3)
        t0 = time.monotonic()
        session.xdotool('key', 'Return')
        recording = record(args.planner_region, t0, changes=True)
        results['Planner window: cards'] = recording.settled_at()
        stall('Planner window: cards', t0)
        session.save(recording.last_raw, f'run{index}-planner')
        session.wait_idle()
        memory = session.memory()
        results['memory VmRSS MB'] = memory.get('VmRSS')
        results['memory VmHWM MB'] = memory.get('VmHWM')
        # Anonymous pages (heap, stacks, the web engine's allocator) and pages of the libraries.
        results['memory RssAnon MB'] = memory.get('RssAnon')
        results['memory RssFile MB'] = memory.get('RssFile')

        results['grabs: median gap'] = statistics.median(gaps)
        results['grabs: largest gap'] = max(gaps)
    finally:
        session.stop()
    return results


def main():
    if sys.argv[1:2] == ['--ping-probe']:
        ping_probe(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]))
        return 0
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--build', default='build')
    parser.add_argument('--library', required=True, help='a store made by tolvu_bench --generate ... --signed-out')
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--display', default=':97')
    parser.add_argument('--settle', type=float, default=3.0, help='seconds without change that end a step')
    parser.add_argument('--limit', type=float, default=40.0, help='longest wait for one step, seconds')
    parser.add_argument('--pause', type=float, default=1.0)
    parser.add_argument('--frames', help='folder for the settled picture of each step (PPM)')
    parser.add_argument('--setting', action='append', default=[], help='KEY=VALUE added to the settings file')
    parser.add_argument('--list-region', type=region, default=(270, 140, 590, 790))
    parser.add_argument('--board-region', type=region, default=(620, 120, 1190, 790))
    parser.add_argument('--planner-region', type=region, default=(110, 170, 360, 850))
    parser.add_argument('--tasks', type=point, default=(59, 128))
    parser.add_argument('--list-button', type=point, default=(932, 80))
    parser.add_argument('--board-button', type=point, default=(974, 80))
    parser.add_argument('--window-menu', type=point, default=(255, 8))
    parser.add_argument('--all-documents', type=point, default=(87, 99))
    parser.add_argument('--first-row', type=point, default=(408, 163))
    parser.add_argument('--wheel-steps', type=int, default=130)
    parser.add_argument('--trash-button', type=point, default=(902, 490))
    parser.add_argument('--confirm-button', type=point, default=(644, 378))
    parser.add_argument('--link-library', action='store_true',
                        help='open the library itself (a link to it) instead of a copy: for libraries too large to copy')
    parser.add_argument('--keys', action='store_true',
                        help='after the start-up, keys typed into a document and into the search field, no views')
    parser.add_argument('--edit-point', type=point, default=(900, 300), help="a point in the opened document's text")
    parser.add_argument('--edit-region', type=region, default=(615, 60, 1195, 795))
    parser.add_argument('--edit-text', default=' Thiss is a tset of teh speling')
    parser.add_argument('--search-point', type=point, default=(432, 109), help='the search field')
    parser.add_argument('--search-region', type=region, default=(275, 98, 590, 120))
    parser.add_argument('--search-text', default='document 4217')
    parser.add_argument('--floor-edit-point', type=point, default=(1000, 450))
    parser.add_argument('--floor-edit-region', type=region, default=(610, 10, 1390, 890))
    parser.add_argument('--floor-search-point', type=point, default=(535, 55))
    parser.add_argument('--floor-search-region', type=region, default=(482, 37, 588, 73))
    parser.add_argument('--echo', action='store_true',
                        help='after the start-up, the first row\'s document (a large one) opened, keys typed at its '
                             'end one at a time and then at a steady rate; the floor types the same into its page')
    parser.add_argument('--document-floor', action='store_true',
                        help='with --echo, the floor typed into a second time on a bare editable page holding the '
                             'text of the document opened, its far blocks out of layout as the editor\'s page has '
                             'them: what the web engine alone costs per key for that document')
    parser.add_argument('--steady-keys', type=int, default=200, help='keys of the steady run (--echo)')
    parser.add_argument('--steady-rate', type=float, default=10.0, help='keys a second of the steady run (--echo)')
    parser.add_argument('--steady-quiet', type=float, default=5.0,
                        help='seconds without anything new on screen (and the program idle) that end the steady '
                             'run (--echo)')
    parser.add_argument('--collab-peer', action='store_true',
                        help='the window with a collaboration host: the project\'s collaboration peer '
                             '(tests/support/collab-server.cjs, needs node) started for each run, its room empty')
    parser.add_argument('--echo-mouse', type=point, default=(700, 33),
                        help='where the pointer waits while keys are typed (--echo): in the window (keys go to '
                             'the window under it), away from the watched region')
    parser.add_argument('--floor-echo-mouse', type=point, default=(605, 895))
    parser.add_argument('--actions', action='store_true',
                        help='after the start-up, the board: a filter card and back, a tick, a drop, a title typed '
                             'in the detail sheet, then a switch between two documents')
    parser.add_argument('--document-filter', type=point, default=(408, 187), help="a document's card in the filter panel")
    parser.add_argument('--all-tasks-filter', type=point, default=(408, 117))
    parser.add_argument('--first-checkbox', type=point, default=(654, 222), help="the first board card's checkbox")
    parser.add_argument('--first-card', type=point, default=(765, 194), help="the first board card's title")
    parser.add_argument('--drop-point', type=point, default=(1020, 347), help="the second column's second card")
    parser.add_argument('--second-row', type=point, default=(408, 240), help="the document list's second row")
    parser.add_argument('--sheet-title', type=point, default=(584, 200), help="the detail sheet's title field")
    parser.add_argument('--start-up-only', action='store_true',
                        help='time the start-up alone (and the memory once the program is idle), no clicks')
    parser.add_argument('--smaps', metavar='FILE', help='a copy of /proc/PID/smaps of tolvu where the memory is read')
    parser.add_argument('--wrap', metavar='COMMAND',
                        help='a command tolvu runs under (a profiler: "heaptrack -o FILE"); the memory is then of it')
    parser.add_argument('--floor', help='the floor program (default: BUILD/bench/tolvu_window_floor)')
    parser.add_argument('--floor-button', type=point, default=(370, 55), help="the floor program's button")
    parser.add_argument('--floor-clicks', type=int, default=3, help='clicks of the floor per run')
    parser.add_argument('--no-floor', action='store_true', help='the window alone (with --wrap, say)')
    parser.add_argument('--spans', metavar='FILE',
                        help="each step's times, its longest unanswered ping and any other over 100 ms, appended (time.monotonic(); "
                             "for a profile taken with --wrap 'perf record -k CLOCK_MONOTONIC ...')")
    parser.add_argument('--targets', choices=sorted(TARGETS), default='10k',
                        help='the targets of a library of 10,000 or of 100,000 documents')
    parser.add_argument('--shot', metavar='PPM', help='start, wait --settle seconds, save one picture and stop')
    parser.add_argument('--shot-click', type=point, action='append', default=[],
                        help='with --shot: points clicked one after another, --settle seconds apart')
    args = parser.parse_args()
    args.floor = args.floor or os.path.join(args.build, 'bench', 'tolvu_window_floor')

    xvfb = subprocess.Popen(['Xvfb', args.display, '-screen', '0', '%dx%dx24' % SCREEN], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    screen = Screen(args.display)
    page_folder = None
    try:
        if args.shot:
            session = Session(args, args.display)
            try:
                session.start()
                time.sleep(args.settle)
                for where in args.shot_click:
                    session.click(where)
                    time.sleep(args.settle)
                frame = screen.grab()
                args.frames = os.path.dirname(os.path.abspath(args.shot))
                session.save(frame, os.path.splitext(os.path.basename(args.shot))[0])
            finally:
                session.stop()
            return 0
        started = time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())
        loads = []
        table, floors = {}, {}
        if args.echo and args.document_floor and not args.no_floor:
            page_folder = tempfile.mkdtemp(prefix='tolvu-window-page-')
        page = document_page(args.library, page_folder) if page_folder else None
        # The floor and the window in turns, so that both meet the same load.
        for index in range(1, args.runs + 1):
            loads.append(os.getloadavg()[0])
            print(f'run {index}: load average {loads[-1]:.1f}', flush=True)
            if not args.no_floor:
                for key, value in floor_run(args, screen).items():
                    floors.setdefault(key, []).append(value)
                if page:
                    for key, value in floor_run(args, screen, page).items():
                        if 'echo' in key or 'steady' in key:
                            floors.setdefault(DOCUMENT_FLOOR + key, []).append(value)
            for key, value in one_run(args, screen, index).items():
                table.setdefault(key, []).append(value)
        load = max(loads)
        print(f'tolvu window, {args.runs} runs from {started}, load average {min(loads):.1f} - {load:.1f} '
              f'(targets on times alone below {QUIET_LOAD:g}), {os.cpu_count()} cores')

        def median_of(values):
            numbers = [v for v in values if isinstance(v, (int, float))]
            return statistics.median(numbers) if numbers and len(numbers) == len(values) else None

        floor_medians = {key: median_of(values) for key, values in floors.items()}
        for key, values in floors.items():
            shown = ', '.join('-' if v is None else f'{v:.3f}' for v in values)
            print(f'{"floor: " + key:32} {shown}  median {floor_medians[key] or 0:.3f}')
        targets = TARGETS[args.targets]
        for key, values in table.items():
            if key.endswith(STALL) or key.endswith(PAGING):
                continue
            median = median_of(values)
            shown = ', '.join('-' if v is None else (f'{v:.2f}' if isinstance(v, float) else str(v)) for v in values)
            line = f'{key:32} {shown}' + (f'  median {median:.2f}' if median is not None else '')
            target = targets.get(key)
            floor = floor_medians.get(target[0]) if target and target[0] else None
            ratio = median / floor if median is not None and floor else None
            if ratio is not None:
                line += f'  {ratio:.1f}x floor'
            document_floor = floor_medians.get(DOCUMENT_FLOOR + target[0]) if target and target[0] else None
            if median is not None and document_floor:
                line += f' ({median / document_floor:.1f}x the floor holding the document)'
            if target:
                line += f'  target {target_text(target)}: {verdict(target, median, ratio, load)}'
            stalls = [v for v in table.get(key + STALL, []) if v is not None]
            if stalls:
                line += (f'  longest stall {", ".join(f"{v:.3f}" for v in stalls)} s: '
                         f'{"met" if max(stalls) <= STALL_LIMIT else "missed"} (<= {STALL_LIMIT * 1000:.0f} ms)')
            paging = table.get(key + PAGING, [])
            if any(paging):
                # A stall with the window's thread waiting for pages read again is the machine's memory.
                line += ('  major faults, memory pressure (full): '
                         + ', '.join('-' if p is None else f'{p[0]} {"-" if p[1] is None else f"{p[1] * 100:.0f} %"}'
                                     for p in paging))
            print(line)
    finally:
        screen.close()
        xvfb.terminate()
        if page_folder:
            shutil.rmtree(page_folder, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
