#!/usr/bin/env python3
"""Drives the real program on a demo card from the outside, as a user would.

The program runs on an X server of its own (Xvfb, 1280x800, no window manager) and gets real X
input through xdotool; what it shows is read back from screenshots of the screen. The main window
fills the screen, so the places of its buttons follow from its layout at that size:

  title bar  menu button at (1211, 13), close button at (1268, 13)
  file page  calendar on the left, group previews from (201, 182), 265 x 213 apart
  video page four panes of 374 x 212 from (10, 69), map frame right of the group strip

Steps: started on an empty folder, the program names it in a message and keeps the calendar;
then, on the card, the file page marks the recorded days and previews the first day's groups; a
double click on a preview plays its four channels, whose frame numbers advance together; Space
pauses and resumes, the layout buttons show one camera across the play area and the four again,
Page Down and Page Up step to the next and previous group; the map shows the
vehicle; a double click on the channel timeline plays the other group; the file list page's Find
file button opens the find-file dialog; the still button saves the picture shown at the press;
the settings dialog opens from the title bar menu and closes with Cancel; the close button asks
whether to exit and OK ends the program with status 0 and nothing from the sanitizers. On a copy
of the card whose first day's groups give no picture, the file list says "Damaged", and played
with Loop play on the program stops with a message and idles, as it does after Stop; on a copy
whose first day's second group gives no picture, a double click on that group says so, and the
panes stay still. A copy of a talus camera made in the conversion window plays when the program
is started on it. On a card whose sound is a burst at each whole second, played through SDL's disk device, a
click on the progress bar between key frames leaves the sound within 40 ms of the pictures. On a
day of HDT recordings, one camera's picture stamped a day on and another camera's index ending an
hour on, every pane plays to its group's end and the next group follows. Last,
started on the card again, the program keeps the folder in its settings file, and Chinese chosen
in the settings dialog restarts it on that folder.

Screenshots go to /tmp/blackbox-*.png and, with TSR_SCREENSHOT_DIR set, there too.
"""

import argparse
import array
import contextlib
import os
import re
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

WIDTH = 1280
HEIGHT = 800

MENU_BUTTON = (1211, 13)
FILES_TAB = (265, 41)  # the title bar's page buttons
VIDEO_TAB = (400, 41)
FILE_LIST_BUTTON = (1127, 111)  # the filter panel's page button, left of the query button
FIND_FILE_BUTTON = (1231, 194)  # on the file list page, top right
FIND_FILE_CANCEL = (264, 476)  # in the find-file dialog (420 x 500)
TIMELINE = (0, 640, WIDTH, HEIGHT)  # the channel timeline's part of the file page
SUMMARY_BAND = (0xDD, 0xE4, 0xEA)  # the timeline's top row
SETTINGS_ITEM = (1156, 30)  # first entry of the menu that opens under the menu button
CLOSE_BUTTON = (1268, 13)
SETTINGS_CANCEL = (375, 567)  # in the settings dialog (640 x 592)
SETTINGS_OK = (264, 567)
SETTINGS_LANGUAGE = (207, 76)  # its language list
SETTINGS_CHINESE = (187, 96)  # the list's second entry as it opens
QUESTION_OK = (97, 149)  # in the exit question

CALENDAR = (5, 200, 176, 345)  # left, top, right, bottom: the month's day cells
PREVIEWS = [(201 + 265 * i, 182, 257, 143) for i in range(4)]  # first row of the preview page
PANES = [(10, 69, 374, 212), (388, 69, 374, 212), (10, 285, 374, 212), (388, 285, 374, 212)]
STRIP = [(786, 92 + 67 * i, 90, 65) for i in range(2)]  # the group strip's pictures
MAP = (892, 66, 1272, 574)
STOP_BUTTON = (63, 548)  # in the control bar under the panes
STILL_BUTTON = (228, 548)
ONE_PANE_BUTTON = (329, 548)  # the control bar's layout buttons: one pane, four panes
FOUR_PANES_BUTTON = (361, 548)
ONE_PANE = (10, 69, 752, 428)  # the play area with one pane: the four panes' whole span
# The message box: a character of its longest line is 6 pixels, the sides 120; its OK button's
# middle lies this far above its bottom.
MESSAGE_CHAR_WIDTH = 6
MESSAGE_SIDES = 120
MESSAGE_OK_FROM_BOTTOM = 25

# Frames (at 25 per second) by which panes may differ on one screenshot: the panes are drawn one
# after the other, and a loaded machine may take a moment between them.
SAME_MOMENT = 6

RED = (255, 0, 0)  # the chosen day
CYAN = (0, 255, 255)  # a day with recordings
WHITE = (255, 255, 255)  # a day without
MARKER = (0x15, 0x65, 0xC0)  # the map's vehicle marker
MAP_BACK = (0xEE, 0xEC, 0xE6)

SANITIZER_REPORTS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                     "SUMMARY: UndefinedBehaviorSanitizer", "WARNING: ThreadSanitizer")

DAY_NAME = re.compile(r"^\d{4}-?\d{2}-?\d{2}$")


class Failure(Exception):
    pass


def log(text):
    print(f"[{time.strftime('%H:%M:%S')}] {text}", flush=True)


def check(condition, text):
    if not condition:
        raise Failure(text)
    log("ok: " + text)


class Screen:
    """An X server of this run, its screenshots and its input."""

    def __init__(self, work, shots):
        self.work = work
        self.shots = shots
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{WIDTH}x{HEIGHT}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            number = pipe.readline().strip()
        if not number.isdigit():
            self.server.kill()
            raise Failure("Xvfb gave no display number")
        self.display = ":" + number.decode()
        self.env = dict(os.environ, DISPLAY=self.display)
        log(f"X server {self.display}")

    def close(self):
        self.server.terminate()
        try:
            self.server.wait(10)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True,
                                text=True, timeout=30)
        return result.stdout

    def click(self, x, y, count=1):
        self.xdotool("mousemove", "--sync", x, y)
        time.sleep(0.2)
        self.xdotool("click", "--repeat", count, "--delay", 120, 1)

    def key(self, name):
        self.xdotool("key", name)

    def windows(self, name):
        """The shown windows whose title matches name: (id, x, y, width, height)."""
        # Searching by name misses the exit question (its name is set a different way): every
        # shown window of the program's class is asked for its name instead.
        found = []
        for line in self.xdotool("search", "--onlyvisible", "--class", "Tessaro").split():
            if not re.search(name, self.xdotool("getwindowname", line).rstrip("\n")):
                continue
            geometry = self.xdotool("getwindowgeometry", "--shell", line)
            values = dict(item.split("=", 1) for item in geometry.split() if "=" in item)
            try:
                found.append((line, int(values["X"]), int(values["Y"]), int(values["WIDTH"]),
                              int(values["HEIGHT"])))
            except (KeyError, ValueError):
                pass
        return found

    def wait_window(self, name, smaller_than_screen, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for window in self.windows(name):
                if not smaller_than_screen or window[3] < WIDTH:
                    return window
            time.sleep(0.3)
        return None

    def grab(self, name=None):
        """A screenshot as a Picture; saved as a PNG under its name when given."""
        ppm = os.path.join(self.work, "shot.ppm")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0",
                        "-video_size", f"{WIDTH}x{HEIGHT}", "-i", self.display, "-frames:v", "1",
                        ppm],
                       check=True, timeout=60, stdin=subprocess.DEVNULL)
        picture = Picture(ppm)
        if name:
            for folder in self.shots:
                subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", ppm,
                                os.path.join(folder, f"blackbox-{name}.png")],
                               check=True, timeout=60, stdin=subprocess.DEVNULL)
        return picture


class Picture:
    """An RGB screenshot (binary PPM)."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            data = f.read()
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
        if not header:
            raise Failure(f"{path} is no 8-bit PPM")
        self.width, self.height = int(header.group(1)), int(header.group(2))
        self.pixels = data[header.end():]
        if len(self.pixels) < self.width * self.height * 3:
            raise Failure(f"{path} is cut short")

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def points(self, box, colour, tolerance=12):
        """The points of box (left, top, right, bottom) with about this colour."""
        left, top, right, bottom = box
        found = []
        for y in range(top, bottom):
            row = y * self.width * 3
            for x in range(left, right):
                i = row + x * 3
                if (abs(self.pixels[i] - colour[0]) <= tolerance
                        and abs(self.pixels[i + 1] - colour[1]) <= tolerance
                        and abs(self.pixels[i + 2] - colour[2]) <= tolerance):
                    found.append((x, y))
        return found


def centre(points):
    return (sum(p[0] for p in points) / len(points), sum(p[1] for p in points) / len(points))


class Program:
    def __init__(self, args, screen, work, card, name="tessaro", sound=None):
        self.work = work
        home = os.path.join(work, "home")
        env = dict(screen.env)
        for name, folder in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"),
                             ("XDG_CACHE_HOME", "cache"), ("XDG_STATE_HOME", "state"),
                             ("XDG_DATA_HOME", "data"), ("XDG_RUNTIME_DIR", "runtime")):
            path = os.path.join(work, folder)
            os.makedirs(path, mode=0o700, exist_ok=True)
            env[name] = path
        env.update(QT_QPA_PLATFORM="xcb", TESSARO_AUDIO="null", ORVENIL_CONFIG=args.map_config)
        env.pop("QT_QPA_PLATFORMTHEME", None)
        if sound:
            # SDL's disk device: the sound goes into this file at the pace of a sound card.
            env.pop("TESSARO_AUDIO", None)
            env.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=sound)
        self.stderr_path = os.path.join(work, f"{name}.stderr")
        self.stderr = open(self.stderr_path, "wb")
        log(f"starting {args.program} {card}")
        self.process = subprocess.Popen([args.program, card], env=env, cwd=home,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=self.stderr)

    def stderr_text(self):
        self.stderr.flush()
        with open(self.stderr_path, "r", errors="replace") as f:
            return f.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.stderr.close()


def report_failure(screen, program):
    """What a failed step leaves to look at: the screen and the end of the program's standard
    error."""
    try:
        screen.grab("failure")
    except Exception:
        pass
    print("---- program's standard error ----\n" + program.stderr_text()[-20000:])


@contextlib.contextmanager
def step_program(screen, program):
    """The program of one step: reported when the step fails, ended when it ends."""
    try:
        yield program
    except Exception:
        report_failure(screen, program)
        raise
    finally:
        program.stop()


def group_folder(card):
    """The AVI recorders' folder of the demo card (its first day holds two four-channel groups
    with GPS, the next day one more group); else the first folder of the card (breadth first, in
    name order) that holds day folders with ".grec" groups, or day folders at all."""
    if os.path.isdir(os.path.join(card, "ombra")):
        return os.path.join(card, "ombra")
    first = None
    queue = [card]
    while queue:
        folder = queue.pop(0)
        children = sorted((e for e in os.scandir(folder) if e.is_dir()), key=lambda e: e.name)
        days = [e for e in children if DAY_NAME.match(e.name)]
        if days:
            if first is None:
                first = folder
            if any(name.endswith(".grec") for day in days for name in os.listdir(day.path)):
                return folder
        queue.extend(e.path for e in children if not DAY_NAME.match(e.name))
    if first is None:
        raise Failure(f"no day folders under {card}")
    return first


def read_frames(args, picture, rects):
    command = [args.frames, picture.path]
    for rect in rects:
        command += [str(v) for v in rect]
    out = subprocess.run(command, capture_output=True, text=True, check=True, timeout=60).stdout
    return [int(v) for v in out.split()]


def pane_frames(args, picture):
    """The frame index each pane shows: camera c's pictures are numbered from 1000 * c."""
    # A pixel inside each pane: its frame line must not shift the code's rows.
    numbers = read_frames(args, picture, [(x + 1, y + 1, w - 2, h - 2) for x, y, w, h in PANES])
    return [n - 1000 * i if n >= 1000 * i else -1 for i, n in enumerate(numbers)]


def wait_for(description, timeout, probe, interval=0.5):
    """Calls probe until it answers something true; that answer, or a failure at the end."""
    deadline = time.monotonic() + timeout
    while True:
        answer = probe()
        if answer:
            return answer
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout} s waiting for {description}")
        time.sleep(interval)


def playing_pair(args, screen, timeout):
    """Two screenshots a second apart in which all four panes show numbered pictures of one
    moment and the later one shows later pictures; their frame numbers."""

    def together(frames):
        return max(frames) - min(frames) <= SAME_MOMENT

    def probe():
        first = pane_frames(args, screen.grab())
        if min(first) < 0 or not together(first):
            return None  # not all shown yet, or a pane still catching up after a busy moment
        time.sleep(1.0)
        second = pane_frames(args, screen.grab())
        if min(second) < 0 or min(second) <= max(first) or not together(second):
            return None  # the group ended and the next one began, or a pane fell behind
        return first, second

    return wait_for("four panes playing", timeout, probe, interval=0.2)


def timeline_x(picture, second):
    """The x of a second of the day on the channel timeline: its top row's band spans the day."""
    left, top, right, bottom = TIMELINE
    for y in range(top, bottom):
        xs = [x for x, _ in picture.points((left, y, right, y + 1), SUMMARY_BAND, 2)]
        if len(xs) > 500:
            return round(min(xs) + second / 86400 * (max(xs) + 1 - min(xs))), y
    raise Failure("no channel timeline on the file page")


def seek_on_timeline(args, screen, chosen_group, pause, slow):
    """Paused, so that no group can end and the next begin meanwhile: on the file page, a double
    click on the channel timeline near the other group of the day plays that group (a double click
    within five minutes after a group's end plays it from its start); the video page shows it
    playing."""
    before = pause()
    target = 1 - before if before in (0, 1) else 1
    # The day's groups start at 11:00 and 11:05 and last a minute: 10:58 lies only near the
    # first, 11:08 only near the second (a pixel of the timeline is some 75 seconds).
    second = (10 * 3600 + 58 * 60) if target == 0 else (11 * 3600 + 8 * 60)
    screen.click(*FILES_TAB)

    def timeline_shown():
        picture = screen.grab()
        return picture if picture.points(TIMELINE, SUMMARY_BAND, 2) else None

    x, y = timeline_x(wait_for("the file page", 10 * slow, timeline_shown), second)
    screen.click(x, y + 4, count=2)
    time.sleep(0.5)
    screen.grab("timeline-seek")
    screen.click(*VIDEO_TAB)
    wait_for(f"group {target + 1} after the double click on the timeline", 20 * slow,
             lambda: chosen_group() == target, interval=0.2)
    first, second_frames = playing_pair(args, screen, 40 * slow)
    check(True, f"a double click on the channel timeline plays group {target + 1} "
                f"(was {before + 1}; {first} -> {second_frames})")


def open_find_file(screen, slow):
    """The filter panel's page button shows the file list page, whose Find file button opens the
    find-file dialog; Cancel closes it."""
    screen.click(*FILES_TAB)
    time.sleep(1.0)
    screen.click(*FILE_LIST_BUTTON)
    time.sleep(1.0)
    screen.grab("file-list-page")
    screen.click(*FIND_FILE_BUTTON)
    cancel_dialog(screen, "^Find files", FIND_FILE_CANCEL, "find-file", slow,
                  "the file list page's Find file button opens the find-file dialog")
    screen.click(*VIDEO_TAB)


def cancel_dialog(screen, title, cancel, shot, slow, text):
    """Waits for the dialog of that title, keeps its picture and closes it with its Cancel
    button (cancel is the button's place in the dialog)."""
    dialog = screen.wait_window(title, True, 20 * slow)
    check(dialog is not None, text)
    time.sleep(0.5)
    screen.grab(shot)
    screen.click(dialog[1] + cancel[0], dialog[2] + cancel[1])
    wait_for(f"the {shot} dialog to close", 20 * slow, lambda: not screen.windows(title))


def close_program(screen, program, slow, shot=None):
    """The close button, OK to the exit question; the program must end with status 0 and without
    a sanitizer report."""
    screen.click(*CLOSE_BUTTON)
    question = screen.wait_window("^Tessaro Player$", True, 20 * slow)
    check(question is not None, "the close button asks whether to exit")
    time.sleep(0.5)
    if shot:
        screen.grab(shot)
    screen.click(question[1] + QUESTION_OK[0], question[2] + QUESTION_OK[1])
    try:
        status = program.process.wait(60 * slow)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end after OK")
    errors = program.stderr_text()
    reports = [line for line in errors.splitlines()
               if any(mark in line for mark in SANITIZER_REPORTS)]
    check(status == 0, f"the program ended with status {status}")
    check(not reports, "no sanitizer report on standard error")


def escape_on_menu_steps(screen, program, slow):
    """Escape on the open title bar menu closes the menu and nothing else: no exit question comes
    and the program runs on."""
    x, y = SETTINGS_ITEM
    band = (x - 40, y - 6, x + 30, y + 6)  # under the menu's first entry

    def band_pixels():
        picture = screen.grab()
        left, top, right, bottom = band
        return [picture.pixel(x, y) for y in range(top, bottom) for x in range(left, right)]

    closed = band_pixels()
    screen.click(*MENU_BUTTON)
    wait_for("the title bar menu", 10 * slow, lambda: band_pixels() != closed)
    screen.grab("menu-before-escape")
    screen.key("Escape")
    wait_for("the menu to close", 10 * slow, lambda: band_pixels() == closed)
    time.sleep(1.5 * slow)
    screen.grab("menu-after-escape")
    question = [w for w in screen.windows("^Tessaro Player$") if w[3] < WIDTH]
    check(not question, "Escape closes the open menu without the exit question")
    check(program.process.poll() is None, "the program runs on after Escape on the menu")


def calendar_grid(picture):
    """The points of the calendar's day grid: its white day cells."""
    return picture.points(CALENDAR, WHITE, 0)


def empty_folder_steps(args, screen, work, slow):
    """Started on a folder without recordings, the program says so in a message naming the folder
    (its box is as wide as its one line of text makes it), and the calendar stays on the file
    page."""
    empty = os.path.join(work, "empty")
    os.makedirs(empty, exist_ok=True)
    program = Program(args, screen, work, empty, name="empty")
    with step_program(screen, program):
        main = screen.wait_window("^Tessaro Player$", False, 60 * slow)
        check(main is not None and main[3:] == (WIDTH, HEIGHT),
              "the main window fills the screen")
        # A message box (174 pixels or more high), not the loading popup.
        def message_boxes():
            return [w for w in screen.windows("^Tessaro Player$") if w[3] < WIDTH and w[4] >= 170]

        box = wait_for("a message box for the empty folder", 60 * slow, message_boxes)[0]
        time.sleep(0.5)
        screen.grab("empty-folder")
        text = f"No recording was found in {empty}/."
        expected = min(len(text.encode()), 100) * MESSAGE_CHAR_WIDTH + MESSAGE_SIDES
        check(box[3] == expected,
              f"the message box is as wide as the text naming the folder ({box[3]} == {expected})")
        screen.click(box[1] + box[3] // 2, box[2] + box[4] - MESSAGE_OK_FROM_BOTTOM)
        wait_for("the message box to close", 20 * slow, lambda: not message_boxes())
        picture = screen.grab("empty-folder-page")
        check(len(calendar_grid(picture)) > 2000, "the calendar stays on the file page")
        close_program(screen, program, slow)


def still_picture_steps(args, screen, work, slow):
    """While the group plays, the still button saves the picture of its moment: the saved JPEG
    shows channel 1's picture from between the press and the save dialog's opening, although the
    group plays on behind the dialog."""
    path = os.path.join(work, "still.jpg")
    playing_pair(args, screen, 40 * slow)

    def readable():
        numbers = pane_frames(args, screen.grab())
        return numbers if min(numbers) >= 0 else None

    before = wait_for("numbered pictures in the four panes", 10 * slow, readable, 0.1)
    screen.click(*STILL_BUTTON)
    dialog = screen.wait_window("^Save", True, 20 * slow)
    check(dialog is not None, "the still button opens the save dialog")
    # Moved off the panes, so that they can be read behind it.
    screen.xdotool("windowmove", dialog[0], WIDTH - dialog[3], HEIGHT - dialog[4])
    at_dialog = wait_for("the panes beside the save dialog", 10 * slow, readable, 0.1)
    time.sleep(2.0)
    later = wait_for("the panes beside the save dialog", 10 * slow, readable, 0.1)
    screen.grab("still-dialog")
    check(later[0] > at_dialog[0], f"the group plays on behind the dialog ({at_dialog} -> {later})")
    screen.xdotool("windowfocus", "--sync", dialog[0])
    screen.key("ctrl+a")
    screen.xdotool("type", "--delay", 20, path)
    screen.key("Return")
    wait_for("the still picture", 20 * slow,
             lambda: os.path.exists(path) and not screen.windows("^Save"))
    ppm = os.path.join(work, "still.ppm")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", path, ppm], check=True,
                   timeout=60, stdin=subprocess.DEVNULL)
    picture = Picture(ppm)
    saved = read_frames(args, picture, [(0, 0, picture.width, picture.height)])[0]
    check(before[0] <= saved <= at_dialog[0],
          f"the still picture is the one shown at the press ({before[0]} <= {saved} <= "
          f"{at_dialog[0]}; {later[0]} when saved)")


PROGRESS_BAR = (22, 521, 646)  # the play area's progress bar: left end, y, right end
SOUND_TOLERANCE = 0.040  # seconds either way
SOUND_RATE = 16000  # the demo card's G.711 decoded: 8 kHz, 16-bit mono, bytes a second
SEEK_TO = 14.9  # seconds into the marked group: 0.9 s after its key frame at 14 s


class FileGrowth:
    """How a file grew: its size, looked at every two milliseconds on a thread of its own."""

    def __init__(self, path):
        self.path = path
        self.sizes = []
        self.running = True
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        while self.running:
            try:
                self.sizes.append((time.time(), os.stat(self.path).st_size))
            except OSError:
                pass
            time.sleep(0.002)

    def stop(self):
        self.running = False
        self.thread.join()

    def played_at(self, offset):
        """When byte offset of the file's last start left the device. The device writes a chunk
        at a time, but the file is written through a buffer of a few kilobytes: the size passes
        offset when the buffer holding it is written out, as the device's next chunk comes, so
        the byte left the device as many bytes' time before as lie between it and that size.
        Each look at the size in the second after says so; a look may come late on a busy
        machine, never early, so the earliest time a look says stands."""
        start = 0
        for i in range(1, len(self.sizes)):
            if self.sizes[i][1] < self.sizes[i - 1][1]:
                start = i  # the device was opened again, which starts the file again
        said = [when - (size - offset) / SOUND_RATE for when, size in self.sizes[start:]
                if offset < size <= offset + SOUND_RATE]
        return min(said) if said else None


def burst_offsets(path, growth, since):
    """The times the sound's bursts (loud after a tenth of a second of quiet) left the device,
    after since."""
    with open(path, "rb") as f:
        data = f.read()
    samples = array.array("h", data[:len(data) // 2 * 2])
    if sys.byteorder != "little":
        samples.byteswap()
    times = []
    quiet = 0
    for i, value in enumerate(samples):
        if abs(value) > 3000:
            if quiet > 800:
                when = growth.played_at(2 * i)
                if when is not None and when >= since:
                    times.append(when)
            quiet = 0
        else:
            quiet += 1
    return times


def picture_due(first_seen, number):
    """When the pane's clock showed picture number, told by the pictures of the half second
    around it: each, 40 ms apart, says when number was due, and the median of what they say
    stands. On a busy machine a picture may be dropped or shown a little late after a stall of
    the screen; the flash picture itself may be one of them, its neighbours still keep the
    time. None when too few of them were seen."""
    said = sorted(when - (n - number) * 0.040 for n, when in first_seen.items()
                  if abs(n - number) <= 12)
    if len(said) < 8:
        return None
    return said[len(said) // 2]


def sound_in_step_steps(args, screen, work, slow):
    """A card whose sound is silent but for a burst at each whole second, with a key frame every
    two seconds, played with SDL's disk device: after a click on the progress bar between key
    frames, each burst leaves the device within 40 ms of the time the picture of its second was
    due on the first pane. The pane is filmed from the screen with the wall clock's time of each grab; the disk
    device's file is watched as it grows."""
    card = os.path.join(work, "marks")
    subprocess.run([args.democard, card, "--family", "ombra", "--seconds", "40", "--marks"],
                   check=True, timeout=300, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    sound = os.path.join(work, "sound.raw")
    program = Program(args, screen, work, group_folder(card), "marks", sound=sound)
    film = os.path.join(work, "pane.nut")
    with step_program(screen, program):
        def previews():
            numbers = read_frames(args, screen.grab(), PREVIEWS)
            return numbers if min(numbers[:2]) >= 0 else None

        wait_for("the marked card's previews", 60 * slow, previews)
        screen.click(PREVIEWS[0][0] + 128, PREVIEWS[0][1] + 70, count=2)
        playing_pair(args, screen, 60 * slow)
        wait_for("the sound device's file", 10 * slow, lambda: os.path.exists(sound))
        growth = FileGrowth(sound)
        left, y, right = PROGRESS_BAR
        x = round(left + SEEK_TO / 40 * (right - left))
        screen.xdotool("mousemove", "--sync", x, y)
        left_, top, width, height = PANES[0]
        grab = subprocess.Popen(
            ["ffmpeg", "-loglevel", "error", "-y", "-use_wallclock_as_timestamps", "1",
             "-f", "x11grab", "-framerate", "50", "-video_size", f"{width}x{height}",
             "-i", f"{screen.display}+{left_},{top}", "-frames:v", "500", "-fps_mode",
             "passthrough", "-copyts", "-c:v", "ffv1", "-enc_time_base", "1:1000", film],
            env=screen.env, stdin=subprocess.DEVNULL)
        # A busy machine may start the grabber late: the click comes once it has filmed a while.
        wait_for("the first pane filmed", 30 * slow,
                 lambda: os.path.exists(film) and os.path.getsize(film) > 0, 0.05)
        time.sleep(1.0)
        clicked = time.time()
        screen.xdotool("click", 1)
        grab.wait(120 * slow)
        growth.stop()
        close_program(screen, program, slow)

    # The first time each picture was seen on the pane.
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                            "frame=pts_time", "-of", "csv=p=0", film],
                           capture_output=True, text=True, check=True, timeout=120)
    stamps = [float(v) for v in probe.stdout.split()]
    tiles = os.path.join(work, "tile%03d.ppm")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", film, "-vf", "tile=1x50",
                    "-fps_mode", "passthrough", tiles], check=True, timeout=300,
                   stdin=subprocess.DEVNULL)
    numbers = []
    for index in range(1, (len(stamps) + 49) // 50 + 1):
        picture = Picture(tiles % index)
        numbers += read_frames(args, picture, [(1, height * k + 1, width - 2, height - 2)
                                               for k in range(50)])
    # The seek: the first picture after the click that does not follow the one before it and
    # lands near the time clicked (a stall of a busy screen also skips a few pictures).
    seen = [(when, number) for when, number in zip(stamps, numbers) if number >= 0]
    # (A jump that the next pictures follow: a number misread once is no seek.)
    jumps = [i for i in range(1, len(seen) - 10)
             if seen[i][0] > clicked and not 0 <= seen[i][1] - seen[i - 1][1] <= 5
             and abs(seen[i][1] - SEEK_TO * 25) <= 25
             and all(0 <= seen[k + 1][1] - seen[k][1] <= 5 for k in range(i, i + 10))]
    check(jumps, f"the click on the progress bar seeks ({[n for _, n in seen]})")
    # The first picture readable after the seek may already be a few past the sought one.
    sought = seen[jumps[0]][1]
    log(f"seek from picture {seen[jumps[0] - 1][1]} to {sought}")
    first_seen = {}
    for when, number in seen[jumps[0]:]:
        first_seen.setdefault(number, when)

    heard_times = burst_offsets(sound, growth, clicked)
    log(f"pictures {sought}..{max(first_seen)} seen from {first_seen[sought] - clicked:.3f}"
        f" to {max(first_seen.values()) - clicked:.3f} s after the click; bursts heard at "
        f"{[round(t - clicked, 3) for t in heard_times]} s")
    offsets = []
    for heard in heard_times:
        # The picture shown when the burst was heard: its second is the burst's (offsets up to
        # half a second either way are told apart).
        shown = [n for n, when in first_seen.items() if when <= heard]
        if not shown:
            continue
        second = round(max(shown) / 25)
        due = picture_due(first_seen, second * 25)
        if due is not None and second * 25 > sought:
            offsets.append(round((heard - due) * 1000))
    check(len(offsets) >= 3, f"bursts heard after the seek ({offsets} ms)")
    # The disk device is a sound card of the test's own: a thread that writes a buffer, sleeps
    # for its length and writes the next. On a busy machine it wakes late now and then, so
    # single bursts leave early or late by the time it overslept, which the program then makes
    # up. What the user would hear is the offset the bursts keep: their median stands to the
    # tolerance, and no single burst may be off by more than twice it.
    median = sorted(offsets)[len(offsets) // 2]
    check(abs(median) <= SOUND_TOLERANCE * 1000
          and all(abs(o) <= 2 * SOUND_TOLERANCE * 1000 for o in offsets),
          f"after a click on the progress bar the sound keeps step with the pictures within "
          f"{round(SOUND_TOLERANCE * 1000)} ms (median {median} ms of {offsets} ms, positive: "
          f"the sound is late)")


def settings_value(work, section, key):
    """A value of the program's settings file (Player.ini in the run's configuration folder)."""
    path = os.path.join(work, "config", "player", "Player.ini")
    current = None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                current = line[1:-1].upper()
            elif current == section.upper() and "=" in line:
                name, value = line.split("=", 1)
                if name.strip().upper() == key.upper():
                    return value.strip()
    return None


def card_file_page(args, screen):
    """The file page of the demo card as the first search shows it: the calendar marks the chosen
    day (red) and the next recorded day (cyan), and the first two previews show their pictures."""
    picture = screen.grab()
    numbers = read_frames(args, picture, PREVIEWS)
    red = picture.points(CALENDAR, RED, 0)
    cyan = picture.points(CALENDAR, CYAN, 0)
    if min(numbers[:2]) < 0 or len(red) < 100 or len(cyan) < 100:
        return None
    return picture


def restart_steps(args, screen, work, folder, slow):
    """The folder given on the command line is kept as the last folder in the settings file;
    another language chosen in the settings dialog ends the program, and the instance it starts
    comes back, in Chinese, with that folder searched."""
    program = Program(args, screen, work, folder, name="restart")
    restarted = None
    try:
        main = screen.wait_window("^Tessaro Player$", False, 60 * slow)
        check(main is not None, "the program starts on the card again")
        wait_for("the card's file page", 60 * slow, lambda: card_file_page(args, screen))
        kept = settings_value(work, "CONFIG", "LAST_FOLDER")
        check(kept == folder + "/", f"the settings file keeps the folder as the last one ({kept})")

        screen.click(*MENU_BUTTON)
        time.sleep(1.0)
        screen.click(*SETTINGS_ITEM)
        dialog = screen.wait_window("^Settings", True, 20 * slow)
        check(dialog is not None, "the title bar menu opens the settings dialog")
        time.sleep(0.5)
        screen.click(dialog[1] + SETTINGS_LANGUAGE[0], dialog[2] + SETTINGS_LANGUAGE[1])
        time.sleep(1.0)
        screen.click(dialog[1] + SETTINGS_CHINESE[0], dialog[2] + SETTINGS_CHINESE[1])
        time.sleep(0.5)
        screen.grab("restart-settings")
        screen.click(dialog[1] + SETTINGS_OK[0], dialog[2] + SETTINGS_OK[1])

        def message_boxes(name):
            return [w for w in screen.windows(name)
                    if w[3] < WIDTH and w[4] >= 170 and w[0] != dialog[0]]

        box = wait_for("the restart message", 20 * slow,
                       lambda: message_boxes("^Tessaro Player$"))[0]
        screen.click(box[1] + box[3] // 2, box[2] + box[4] - MESSAGE_OK_FROM_BOTTOM)
        try:
            status = program.process.wait(60 * slow)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end for the restart")
        check(status == 0, f"the program ended for the restart with status {status}")

        def new_instance():
            return [w for w in screen.windows(".") if w[3:] == (WIDTH, HEIGHT)]

        window = wait_for("the restarted program", 60 * slow, new_instance)[0]
        restarted = int(screen.xdotool("getwindowpid", window[0]).strip())
        check(restarted != program.process.pid, "a new instance starts")
        wait_for("the card's file page after the restart", 60 * slow,
                 lambda: card_file_page(args, screen))
        screen.grab("restart-file-page")
        check(True, "the restarted program shows the card's days and groups")

        screen.click(*CLOSE_BUTTON)
        question = wait_for("the exit question", 20 * slow, lambda: message_boxes("."))[0]
        time.sleep(0.5)
        screen.grab("restart-exit-question")
        screen.click(question[1] + QUESTION_OK[0], question[2] + QUESTION_OK[1])
        wait_for("the restarted program to end", 60 * slow,
                 lambda: not os.path.exists(f"/proc/{restarted}"))
        restarted = None
        reports = [line for line in program.stderr_text().splitlines()
                   if any(mark in line for mark in SANITIZER_REPORTS)]
        check(not reports, "no sanitizer report on standard error")
    except Exception:
        report_failure(screen, program)
        raise
    finally:
        if restarted is not None:
            try:
                os.kill(restarted, signal.SIGTERM)
            except OSError:
                pass
        program.stop()


def find_other_day_steps(args, screen, work, slow):
    """With the card open on its first day, Find file on the 15th of another card's ".grec"
    folder lists that day's group without a message, and the calendar chooses the 15th."""
    other = os.path.join(work, "grec-card")
    subprocess.run([args.democard, other, "--family", "brisca", "--seconds", "10"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                   timeout=300)
    folder = os.path.join(other, "brisca")
    # Its 15th alone, so that the dialog chooses it as the first day folder.
    shutil.rmtree(os.path.join(folder, "2025-03-14"))
    # The card stays open, its group stopped: a group that ends while the dialog is used plays
    # the next one, and the program shows the video page for it.
    screen.click(*VIDEO_TAB)
    time.sleep(1.0)
    screen.click(*STOP_BUTTON)
    time.sleep(1.0)
    screen.click(*FILES_TAB)
    time.sleep(1.0)
    before = centre(wait_for("the chosen day in the calendar", 10 * slow,
                             lambda: screen.grab().points(CALENDAR, RED, 0)))
    screen.click(*FILE_LIST_BUTTON)
    time.sleep(1.0)
    screen.click(*FIND_FILE_BUTTON)
    dialog = screen.wait_window("^Find files", True, 20 * slow)
    check(dialog is not None, "the Find file button opens the find-file dialog")
    time.sleep(0.5)
    # The drive box has the focus; leaving it lists its day folders, the first one chosen.
    screen.key("ctrl+a")
    screen.xdotool("type", "--delay", 20, folder)
    for key, text in (("Tab", None), ("Tab", "20250315000001"), ("Tab", "20250315235959")):
        screen.key(key)
        time.sleep(1.0)
        if text:
            screen.xdotool("type", "--delay", 60, text)
    time.sleep(0.5)
    screen.grab("find-dialog")
    screen.key("Return")
    wait_for("the find-file dialog to close", 20 * slow,
             lambda: not screen.windows("^Find files"))
    screen.click(*FILES_TAB)

    def chosen_day():
        red = screen.grab().points(CALENDAR, RED, 0)
        return red if len(red) >= 100 and centre(red)[0] > before[0] + 15 else None

    wait_for("the 15th chosen in the calendar", 60 * slow, chosen_day)
    time.sleep(1.0)
    screen.grab("find-found")
    boxes = [w for w in screen.windows("^Tessaro Player$") if w[3] < WIDTH and w[4] >= 170]
    check(not boxes, "Find file on an open card lists the group of another day, without a message")
    screen.click(*VIDEO_TAB)


def process_load(pid, seconds=3.0):
    """The cores a process kept busy over the next seconds (user and system time of all its
    threads)."""
    def cpu():
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    before, start = cpu(), time.monotonic()
    time.sleep(seconds)
    return (cpu() - before) / (time.monotonic() - start)


def damage_pictures(path):
    """Everything of the file from its first coded picture (its first H.264 parameter set) on is
    overwritten with noise, as on a card whose data was lost after the file headers."""
    with open(path, "r+b") as f:
        data = f.read()
        at = data.find(b"\x00\x00\x01\x67")
        if at < 0:
            raise Failure(f"no picture in {path}")
        f.seek(at)
        f.write(bytes((i * 167 + 13) % 251 for i in range(len(data) - at)))


def program_message_boxes(screen):
    """The program's message boxes on the screen."""
    return [w for w in screen.windows("^Tessaro Player$") if w[3] < WIDTH and w[4] >= 170]


def loop_round_stops(screen, program, slow, text, kind, shot):
    """With Loop on, a double click on the first preview plays a round that stops with the
    message text (its box as wide as the text), the program idling behind it; OK closes it."""
    width = min(len(text.encode()), 100) * MESSAGE_CHAR_WIDTH + MESSAGE_SIDES
    screen.click(PREVIEWS[0][0] + 128, PREVIEWS[0][1] + 70, count=2)
    box = wait_for(f"the message that a loop round {kind} stopped", 60 * slow,
                   lambda: program_message_boxes(screen))[0]
    time.sleep(0.5)
    screen.grab(shot)
    check(box[3] == width, f"a loop round {kind} stops and says so ({box[3]} == {width})")
    load = process_load(program.process.pid)
    check(load < 0.3, f"the program idles behind the message ({load:.2f} cores)")
    screen.click(box[1] + box[3] // 2, box[2] + box[4] - MESSAGE_OK_FROM_BOTTOM)
    wait_for("the message box to close", 20 * slow, lambda: not program_message_boxes(screen))


def damaged_group_steps(args, screen, work, card, slow):
    """A card whose first day's groups give no picture: the file list says "Damaged"; played with
    Loop play on (the default), the program stops and says the recording could not be played,
    and idles. Stop while such a group plays stops it, the
    program idles and nothing plays again; the window answers its close button."""
    folder = os.path.join(work, "damaged-card", "ombra")
    shutil.copytree(os.path.join(card, "ombra"), folder)
    day = os.path.join(folder, "20250314")
    for name in sorted(os.listdir(day)):
        damage_pictures(os.path.join(day, name))
    program = Program(args, screen, work, folder, name="damaged")
    with step_program(screen, program):
        main = screen.wait_window("^Tessaro Player$", False, 60 * slow)
        check(main is not None, "the program starts on the damaged card")

        def previews_shown():
            picture = screen.grab()
            return picture if len(picture.points(CALENDAR, RED, 0)) >= 100 else None

        wait_for("the damaged card's file page", 60 * slow, previews_shown)
        time.sleep(2.0 * slow)
        screen.click(*FILE_LIST_BUTTON)
        time.sleep(1.5)
        screen.grab("damaged-file-list")
        screen.click(*FILES_TAB)
        time.sleep(1.0)

        def message_boxes():
            return program_message_boxes(screen)

        loop_round_stops(screen, program, slow,
                         "The recording of 2025-03-14 11:00:00 could not be played: none of its "
                         "files gives a picture.",
                         "without a picture", "damaged-round")

        # Played again and stopped at once: whatever had ended is not played on.
        screen.click(*FILES_TAB)
        time.sleep(1.0)
        screen.click(PREVIEWS[0][0] + 128, PREVIEWS[0][1] + 70, count=2)
        time.sleep(0.3)
        screen.click(*VIDEO_TAB)
        screen.click(*STOP_BUTTON)
        time.sleep(1.0 * slow)
        for shown in message_boxes():
            screen.click(shown[1] + shown[3] // 2, shown[2] + shown[4] - MESSAGE_OK_FROM_BOTTOM)
        wait_for("no message box", 20 * slow, lambda: not message_boxes())
        load = process_load(program.process.pid)
        screen.grab("damaged-stopped")
        check(load < 0.3, f"after Stop the program idles ({load:.2f} cores)")
        check(not message_boxes(), "nothing plays again after Stop")
        close_program(screen, program, slow)


def zero_pictures(path):
    """Every picture chunk ("##dc") of the AVI recording's data list is zeroed; the chunks keep
    their places and lengths."""
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        movi = data.find(b"movi")
        if movi < 4:
            raise Failure(f"no data list in {path}")
        end = min(len(data), movi + int.from_bytes(data[movi - 4:movi], "little"))
        at, zeroed = movi + 4, 0
        while at + 8 <= end:
            size = int.from_bytes(data[at + 4:at + 8], "little")
            if size > end - at - 8:
                break
            if data[at + 2:at + 4] == b"dc":
                data[at + 8:at + 8 + size] = bytes(size)
                zeroed += 1
            # The recorders write chunks back to back; other writers pad an odd length.
            at += 8 + size
            if size % 2 and at + 4 <= end and not data[at:at + 4].isalnum():
                at += 1
        if zeroed == 0:
            raise Failure(f"no picture in {path}")
        f.seek(0)
        f.write(data)


def no_picture_group_steps(args, screen, work, card, slow):
    """A day whose second group's picture chunks are zeroed (the chunks kept): a double click on
    its preview says that the recording could not be played, and nothing plays instead of it:
    the panes stay still and the program idles."""
    folder = os.path.join(work, "no-picture-card", "ombra")
    shutil.copytree(os.path.join(card, "ombra"), folder)
    day = os.path.join(folder, "20250314")
    names = sorted(os.listdir(day))
    # "<channel>_<date>-<time>_...": the day's second start time is its second group.
    times = sorted({name.split("_")[1] for name in names})
    check(len(times) == 2, f"the first day holds two groups ({times})")
    for name in names:
        if name.split("_")[1] == times[1]:
            zero_pictures(os.path.join(day, name))
    program = Program(args, screen, work, folder, name="no-picture")
    with step_program(screen, program):
        main = screen.wait_window("^Tessaro Player$", False, 60 * slow)
        check(main is not None, "the program starts on the card with a group without a picture")

        def first_previewed():
            picture = screen.grab()
            ready = (len(picture.points(CALENDAR, RED, 0)) >= 100
                     and read_frames(args, picture, PREVIEWS[:1])[0] >= 0)
            return picture if ready else None

        wait_for("the first group's preview", 60 * slow, first_previewed)
        time.sleep(2.0 * slow)
        text = ("The recording of 2025-03-14 11:05:00 could not be played: none of its files gives"
                " a picture.")
        width = min(len(text.encode()), 100) * MESSAGE_CHAR_WIDTH + MESSAGE_SIDES
        screen.click(PREVIEWS[1][0] + 128, PREVIEWS[1][1] + 70, count=2)
        box = wait_for("the message on the group without a picture", 30 * slow,
                       lambda: program_message_boxes(screen))[0]
        time.sleep(0.5)
        screen.grab("no-picture-word")
        check(box[3] == width, f"the group without a picture is said so ({box[3]} == {width})")
        screen.click(box[1] + box[3] // 2, box[2] + box[4] - MESSAGE_OK_FROM_BOTTOM)
        wait_for("the message box to close", 20 * slow,
                 lambda: not program_message_boxes(screen))

        screen.click(*VIDEO_TAB)
        time.sleep(1.0 * slow)
        before = screen.grab("no-picture-panes")
        frames = pane_frames(args, before)
        check(max(frames) < 0, f"no pane shows a picture of another group ({frames})")
        time.sleep(1.5)
        after = screen.grab()
        moved = [i for i, (x, y, w, h) in enumerate(PANES)
                 if any(before.pixels[(row * WIDTH + x) * 3:(row * WIDTH + x + w) * 3]
                        != after.pixels[(row * WIDTH + x) * 3:(row * WIDTH + x + w) * 3]
                        for row in range(y, y + h))]
        check(not moved, f"the panes stay still (changed: {moved})")
        load = process_load(program.process.pid)
        check(load < 0.3, f"the program idles after the message ({load:.2f} cores)")
        check(not program_message_boxes(screen), "no further message")
        close_program(screen, program, slow)


def single_picture_steps(args, screen, work, card, slow):
    """A card whose first day's files keep their headers and their first picture and hold random
    bytes after them: played with Loop play on, the round of groups that show a single picture
    stops and says so, and the program idles."""
    folder = os.path.join(work, "single-picture-card", "ombra")
    shutil.copytree(os.path.join(card, "ombra"), folder)
    day = os.path.join(folder, "20250314")
    noise = random.Random(61)
    for name in sorted(os.listdir(day)):
        path = os.path.join(day, name)
        with open(path, "r+b") as f:
            data = f.read()
            first = data.find(b"00dc", data.find(b"movi"))
            if first < 0:
                raise Failure(f"no picture in {path}")
            end = first + 8 + int.from_bytes(data[first + 4:first + 8], "little")
            f.seek(end)
            f.write(noise.randbytes(max(len(data) - end, 0)))
    program = Program(args, screen, work, folder, name="single-picture")
    with step_program(screen, program):
        main = screen.wait_window("^Tessaro Player$", False, 60 * slow)
        check(main is not None, "the program starts on the card of single pictures")

        def previews_shown():
            picture = screen.grab()
            return picture if len(picture.points(CALENDAR, RED, 0)) >= 100 else None

        wait_for("the file page of single pictures", 60 * slow, previews_shown)
        time.sleep(2.0 * slow)

        def message_boxes():
            return program_message_boxes(screen)

        loop_round_stops(screen, program, slow,
                         "Playback stopped: each recording of the list holds a single picture, "
                         "or none.", "of single pictures", "single-picture-round")
        load = process_load(program.process.pid)
        check(load < 0.3, f"nothing plays on after the message ({load:.2f} cores)")
        check(not message_boxes(), "no further message")
        close_program(screen, program, slow)


CONVERT_BUTTON = (260, 548)  # the control bar's conversion button, right of the still button
CONVERT_SIZE = (560, 490)  # the conversion window
CONVERT_ROWS = [(30, 87 + 14 * i) for i in range(4)]  # its channel list's check boxes
CONVERT_START = (280, 462)  # its Start button


def talus_copy_steps(args, screen, work, slow):
    """A copy of one camera of the talus group, made in the conversion window, is opened again:
    the program started on the copy plays it, with no message."""
    card = os.path.join(work, "talus-card")
    subprocess.run([args.democard, card, "--family", "talus", "--seconds", "12"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                   timeout=300)
    # A run of its own, whose settings (the program folder's template) send the copies to a
    # folder of the run.
    own = os.path.join(work, "talus-copy")
    out = os.path.join(own, "out")
    os.makedirs(os.path.join(own, "config", "player"), mode=0o700)
    os.makedirs(out)
    with open(os.path.join(os.path.dirname(args.program), "Player.ini"), encoding="utf-8") as f:
        settings = f.read()
    settings = re.sub(r"(?m)^(\[CONFIG\]\s*\n(?:(?!\[).*\n)*?)PATH=.*$", rf"\g<1>PATH={out}/",
                      settings, count=1)
    check(f"PATH={out}/" in settings, "the settings send the copies to the run's folder")
    with open(os.path.join(own, "config", "player", "Player.ini"), "w", encoding="utf-8") as f:
        f.write(settings)
    program = Program(args, screen, own, os.path.join(card, "talus"), name="talus-copy")
    with step_program(screen, program):
        check(screen.wait_window("^Tessaro Player$", False, 60 * slow) is not None,
              "the program starts on the talus card")
        wait_for("the talus group's preview", 60 * slow,
                 lambda: read_frames(args, screen.grab(), PREVIEWS[:1])[0] >= 0)
        screen.click(PREVIEWS[0][0] + 128, PREVIEWS[0][1] + 70, count=2)
        playing_pair(args, screen, 60 * slow)
        screen.click(*CONVERT_BUTTON)

        def conversion_window():
            return [w for w in screen.windows(".") if tuple(w[3:]) == CONVERT_SIZE]

        dialog = wait_for("the conversion window", 20 * slow, conversion_window)[0]
        time.sleep(0.5)
        # The first camera alone is copied.
        for x, y in CONVERT_ROWS[1:]:
            screen.click(dialog[1] + x, dialog[2] + y)
        screen.grab("talus-convert")
        screen.click(dialog[1] + CONVERT_START[0], dialog[2] + CONVERT_START[1])
        box = wait_for("the conversion's end", 60 * slow,
                       lambda: program_message_boxes(screen))[0]
        screen.grab("talus-converted")
        screen.click(box[1] + box[3] // 2, box[2] + box[4] - MESSAGE_OK_FROM_BOTTOM)
        made = sorted(os.listdir(out))
        check(made == ["1_20250314-161000_1025h.avi"],
              f"the copy is named as the AVI reader takes it ({made})")
        close_program(screen, program, slow)

    program = Program(args, screen, own, os.path.join(out, made[0]), name="talus-copy-open")
    with step_program(screen, program):
        check(screen.wait_window("^Tessaro Player$", False, 60 * slow) is not None,
              "the program starts on the copy")

        def shown():
            # The copy's one camera, in the first of four panes or alone in the play area.
            return max(read_frames(args, screen.grab(), [PANES[0], ONE_PANE]))

        def playing():
            first = shown()
            if first < 0:
                return None
            time.sleep(1.0)
            return first, shown()

        first, second = wait_for("the copy playing", 60 * slow, playing, 0.2)
        screen.grab("talus-copy-plays")
        check(0 <= first < second < 1000, f"the copy plays its camera ({first} -> {second})")
        check(not program_message_boxes(screen), "no message")
        close_program(screen, program, slow)


def hdt_pictures(data):
    """The offsets of the frame headers of an ".hdt" recording's pictures (type 1), in order."""
    at, pictures = 200040, []
    while at + 16 <= len(data):
        kind, length = int.from_bytes(data[at:at + 4], "little", signed=True), \
            int.from_bytes(data[at + 4:at + 8], "little", signed=True)
        if length < 0 or at + 16 + length > len(data):
            break
        if kind == 1:
            pictures.append(at)
        at += 16 + length
    return pictures


def add_to_word(path, at, amount):
    """Adds amount to the little-endian 32-bit word at the offset (wrapping as a recorder's
    counter does)."""
    with open(path, "r+b") as f:
        f.seek(at)
        value = int.from_bytes(f.read(4), "little")
        f.seek(at)
        f.write(((value + amount) % (1 << 32)).to_bytes(4, "little"))


def damaged_times_steps(args, screen, work, card, slow):
    """A day of two five-second groups of HDT recordings: camera 1's picture 62 is stamped a day
    on and camera 2's index ends an hour on. Played with Loop play on, every pane advances to its
    group's last pictures, and the day's next group follows on time."""
    folder = os.path.join(card, "ferro")
    first = sorted(os.listdir(os.path.join(folder, "Channel001")))[0]
    one = os.path.join(folder, "Channel001", first)
    with open(one, "rb") as f:
        pictures = hdt_pictures(f.read())
    check(len(pictures) == 125, f"the HDT group holds five seconds of pictures ({len(pictures)})")
    add_to_word(one, pictures[62] + 8, 86400 * 1000)
    two = os.path.join(folder, "Channel002", first)
    with open(two, "rb") as f:
        head = f.read(200040)
    entries = 0
    while entries < 25000 and int.from_bytes(head[40 + 8 * entries:44 + 8 * entries], "little"):
        entries += 1
    check(entries > 0, "camera 2's recording has an index")
    add_to_word(two, 40 + 8 * (entries - 1) + 4, 3600)
    program = Program(args, screen, work, folder, name="damaged-times")
    with step_program(screen, program):
        main = screen.wait_window("^Tessaro Player$", False, 60 * slow)
        check(main is not None, "the program starts on the card of damaged times")

        def first_previewed():
            picture = screen.grab()
            ready = (len(picture.points(CALENDAR, RED, 0)) >= 100
                     and read_frames(args, picture, PREVIEWS[:1])[0] >= 0)
            return picture if ready else None

        wait_for("the damaged times' file page", 60 * slow, first_previewed)
        time.sleep(1.0 * slow)
        screen.click(PREVIEWS[0][0] + 128, PREVIEWS[0][1] + 70, count=2)
        last = len(pictures) - 1
        reached = [-1] * len(PANES)

        def at_end():
            frames = pane_frames(args, screen.grab())
            for i, frame in enumerate(frames):
                reached[i] = max(reached[i], frame)
            return min(reached) >= last - 12

        try:
            wait_for("every pane at its group's end", 30 * slow, at_end, interval=0.05)
        except Failure:
            pass  # reported by the check below, with the pictures reached
        screen.grab("damaged-times-end")
        check(min(reached) >= last - 12,
              f"every pane advances to its group's end past a damaged time ({reached})")
        wait_for("the day's next group", 20 * slow,
                 lambda: max(pane_frames(args, screen.grab())) in range(0, last - 24),
                 interval=0.1)
        check(True, "the next group follows on time")
        close_program(screen, program, slow)


def run(args):
    work = tempfile.mkdtemp(prefix="tsr-blackbox-")
    shots = ["/tmp"]
    if os.environ.get("TSR_SCREENSHOT_DIR"):
        os.makedirs(os.environ["TSR_SCREENSHOT_DIR"], exist_ok=True)
        shots.append(os.environ["TSR_SCREENSHOT_DIR"])
    card = os.path.join(work, "card")
    # The steps below play the AVI recorders' folder only: the other families are not written.
    # The card is written while the program is tried on an empty folder, which needs no card.
    writer = subprocess.Popen([args.democard, card, "--family", "ombra"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              stdin=subprocess.DEVNULL)
    # A small card of HDT recordings for the damaged times, written meanwhile as well.
    hdt_card = os.path.join(work, "hdt-card")
    hdt_writer = subprocess.Popen([args.democard, hdt_card, "--family", "ferro", "--seconds", "5"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  stdin=subprocess.DEVNULL)

    screen = None
    program = None
    # Sanitized builds start and search slowly on a loaded machine.
    slow = args.timeout_scale
    try:
        screen = Screen(work, shots)
        empty_folder_steps(args, screen, work, slow)
        try:
            status = writer.wait(300)
        except subprocess.TimeoutExpired:
            raise Failure("the demo card was not written within 300 s")
        if status != 0:
            raise Failure(f"the demo card tool ended with status {status}")
        try:
            status = hdt_writer.wait(300)
        except subprocess.TimeoutExpired:
            raise Failure("the HDT card was not written within 300 s")
        if status != 0:
            raise Failure(f"the demo card tool ended with status {status} on the HDT card")
    except Exception:
        for started in (writer, hdt_writer):
            if started.poll() is None:
                started.kill()
                started.wait()
        if screen is not None:
            screen.close()
        raise
    folder = group_folder(card)
    log(f"card folder {folder}")
    try:
        program = Program(args, screen, work, folder)

        # -- The file page: the recorded days marked in the calendar, the day's groups previewed.
        main = screen.wait_window("^Tessaro Player$", False, 60 * slow)
        check(main is not None and main[3:] == (WIDTH, HEIGHT),
              "the main window fills the screen")

        def file_page():
            picture = screen.grab()
            numbers = read_frames(args, picture, PREVIEWS)
            red = picture.points(CALENDAR, RED, 0)
            cyan = picture.points(CALENDAR, CYAN, 0)
            if min(numbers[:2]) < 0 or len(red) < 100 or len(cyan) < 100:
                return None
            return picture, numbers, red, cyan

        picture, numbers, red, cyan = wait_for("the file page", 60 * slow, file_page)
        screen.grab("file-page")
        chosen, recorded = centre(red), centre(cyan)
        check(abs(chosen[1] - recorded[1]) < 3 and 15 < recorded[0] - chosen[0] < 30,
              "the calendar marks two recorded days side by side, the first one chosen")
        check(min(numbers[:2]) >= 0 and max(numbers[2:]) < 0,
              f"the file page previews the first day's two groups ({numbers})")

        # -- A double click on the first preview plays its four channels together.
        screen.click(PREVIEWS[0][0] + 128, PREVIEWS[0][1] + 70, count=2)
        first, second = playing_pair(args, screen, 60 * slow)
        screen.grab("playing")
        check(max(first) - min(first) <= SAME_MOMENT and max(second) - min(second) <= SAME_MOMENT,
              f"the four panes show the same moment ({first}, {second})")
        check(min(second) - max(first) >= 5, f"the frame numbers advance ({first} -> {second})")

        # -- The map follows the vehicle. It is moved at most once per CARTIMEOUT (2 s) from the
        # program's start, so on a fast machine the first position may still be on its way.
        def map_with_marker():
            picture = screen.grab()
            return picture if len(picture.points(MAP, MARKER, 10)) >= 40 else None

        try:
            wait_for("the vehicle on the map", 5 * slow, map_with_marker, 0.25)
        except Failure:
            pass  # reported by the check below, with the points found
        picture = screen.grab("map")
        marker = picture.points(MAP, MARKER, 10)
        back = picture.points(MAP, MAP_BACK, 4)
        area = (MAP[2] - MAP[0]) * (MAP[3] - MAP[1])
        check(len(back) > area // 3, "the map frame shows the map")
        check(len(marker) >= 40, f"the map shows the vehicle marker ({len(marker)} points)")

        # -- One camera fills the play area, its picture enlarged, and plays on; the four-pane
        # button brings the four back.
        screen.click(*ONE_PANE_BUTTON)

        def one_camera():
            numbers = read_frames(args, screen.grab(), [ONE_PANE])
            return numbers if numbers[0] >= 0 else None

        before = wait_for("one camera's numbered picture in the play area", 10 * slow, one_camera,
                          0.2)[0]
        time.sleep(1.0)
        after = wait_for("one camera playing on", 10 * slow, one_camera, 0.2)[0]
        screen.grab("one-camera")
        check(before // 1000 == after // 1000 and after - before >= 5,
              f"one camera fills the play area and plays on ({before} -> {after})")
        screen.click(*FOUR_PANES_BUTTON)
        playing_pair(args, screen, 20 * slow)

        # -- Space pauses: the pictures stand still; Space again plays on.
        def shown_frames():
            def probe():
                numbers = pane_frames(args, screen.grab())
                return numbers if min(numbers) >= 0 else None

            return wait_for("numbered pictures in the four panes", 10 * slow, probe, 0.1)

        def standing_frames():
            """The four panes once they stand on one picture: paused, each comes to the picture
            the clock makes due (a pane the machine held back after the others) and draws it
            again, so two looks further apart than a playing pane keeps a picture agree."""

            def probe():
                first = shown_frames()
                if max(first) != min(first):
                    return None
                time.sleep(0.6)
                return first if shown_frames() == first else None

            return wait_for("the four panes standing on one picture", 10 * slow, probe, 0.1)

        def pause_with_space():
            screen.key("space")
            time.sleep(1.0 * slow)
            paused = standing_frames()
            screen.grab("paused")
            time.sleep(1.5)
            return paused, shown_frames()

        # Right after the double click on a preview: the keys reach the play area.
        paused, still = pause_with_space()
        check(paused == still, f"Space pauses ({paused} stays {still})")
        screen.key("space")
        first, second = playing_pair(args, screen, 40 * slow)
        check(True, f"Space plays on ({first} -> {second})")

        # -- Page Down and Page Up step between the day's groups: the strip marks the group
        # played. Paused first, so that the group played cannot end on its own meanwhile (the
        # group may end meanwhile); a stepped-to group plays from its start.
        def chosen_group():
            picture = screen.grab()
            marks = [len(picture.points((x - 2, y - 2, x + w + 2, y + h + 2), RED, 0))
                     for x, y, w, h in STRIP]
            best = max(range(len(marks)), key=lambda i: marks[i])
            return best if marks[best] > 200 else -1

        def marked_group():
            group = chosen_group()
            return [group] if group >= 0 else None

        def pause_steadily():
            """Pauses and answers the group marked while the pictures stand still (a group may
            end and the next begin just as the key is pressed)."""
            playing = True
            for _ in range(4):
                if playing:
                    screen.key("space")
                    time.sleep(1.0 * slow)
                before = shown_frames()
                time.sleep(1.5)
                playing = shown_frames() != before
                if not playing:
                    return wait_for("a marked group in the strip", 10 * slow, marked_group)[0]
            raise Failure("Space does not pause")

        start = pause_steadily()
        steps = [("Prior", start - 1), ("Next", start)] if start == len(STRIP) - 1 else [
            ("Next", start + 1), ("Prior", start)]
        for key, expected in steps:
            screen.key(key)
            wait_for(f"group {expected + 1} after {key}", 20 * slow,
                     lambda: chosen_group() == expected, interval=0.1)
            screen.grab(f"group-{expected + 1}")
            check(True, f"{'Page Down' if key == 'Next' else 'Page Up'} plays group "
                        f"{expected + 1} of {len(STRIP)}")
        playing_pair(args, screen, 40 * slow)

        # -- A double click on the channel timeline plays the group of that moment.
        seek_on_timeline(args, screen, chosen_group, pause_steadily, slow)

        # -- The find-file dialog opens from the file list page.
        open_find_file(screen, slow)

        # -- The still button saves the picture shown when it was pressed.
        still_picture_steps(args, screen, work, slow)

        # -- Escape on an open menu closes only the menu.
        escape_on_menu_steps(screen, program, slow)

        # -- The settings dialog opens from the title bar menu and closes with Cancel.
        screen.click(*MENU_BUTTON)
        time.sleep(1.0)
        screen.grab("menu")
        screen.click(*SETTINGS_ITEM)
        cancel_dialog(screen, "^Settings", SETTINGS_CANCEL, "settings", slow,
                      "the title bar menu opens the settings dialog")
        check(program.process.poll() is None, "Cancel closes the settings dialog")

        # -- Find file on the open card finds the group of another day.
        find_other_day_steps(args, screen, work, slow)

        # -- The close button asks; OK ends the program cleanly.
        close_program(screen, program, slow, "exit-question")

        # -- A card whose groups give no picture, with Loop play on.
        damaged_group_steps(args, screen, work, card, slow)

        # -- A day whose second group gives no picture: a double click on it says so.
        no_picture_group_steps(args, screen, work, card, slow)

        # -- On a card of marks played through SDL's disk device, the sound keeps step with the
        # pictures after a click on the progress bar.
        sound_in_step_steps(args, screen, work, slow)

        # -- A card whose groups hold a single picture, with Loop play on.
        single_picture_steps(args, screen, work, card, slow)

        # -- A copy of a talus camera made in the conversion window opens again in the program.
        talus_copy_steps(args, screen, work, slow)
        # -- A day whose recordings hold a damaged picture time and a damaged end plays on.
        damaged_times_steps(args, screen, work, hdt_card, slow)

        # -- A language change restarts the program on the folder it showed.
        restart_steps(args, screen, work, folder, slow)
    except Exception:
        if program is not None:
            report_failure(screen, program)
        raise
    finally:
        if program is not None:
            program.stop()
        screen.close()
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the Tessaro program of the build")
    parser.add_argument("--democard", required=True, help="tsr_democard")
    parser.add_argument("--frames", required=True, help="tsr_blackbox_frames")
    parser.add_argument("--map-config", required=True, help="offline map settings")
    parser.add_argument("--timeout-scale", type=float, default=1.0)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "ffmpeg"):
        if shutil.which(tool) is None:
            print(f"{tool} is missing (bash .ci/deps installs it)", file=sys.stderr)
            return 1
    try:
        run(args)
    except Failure as failure:
        log(f"FAILED: {failure}")
        return 1
    log("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
