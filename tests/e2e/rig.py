"""The pieces of an end-to-end run, each started here and stopped by its process id: the virtual
microphone, the local stand-in service, a GTK text field with the focus, and Velmora itself with a
throw-away config folder. Expects to run inside scripts/desktop-session (DISPLAY, session bus)."""
import base64
import faulthandler
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
from urllib.parse import urlparse

from keys import Keyboard

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DEMO_KEY = "kv_demo7Hq2Lx9Pw4Zr8Nc3Vb6Mt"  # "kv_" and 24 characters: a key only the local service knows


class Failure(Exception):
    """Something the run needs is missing or went wrong; the message says what, in one sentence."""


def wait_until(condition, timeout, what):
    """Polls `condition` every 10 ms until it gives something true; fails naming `what`."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(0.01)


def give_up_after(seconds):
    """Stops the run once `seconds` have passed, first printing where every thread was waiting:
    a hang then fails with its place named, before CTest's own time-out ends the run silently.
    The run's clean-up still happens (the Failure is raised in the main thread)."""
    if not seconds:
        return
    faulthandler.dump_traceback_later(seconds, exit=False)

    def expire(signum, frame):
        raise Failure(f"gave up after {seconds} s; the stacks printed above show what it waited for")

    signal.signal(signal.SIGALRM, expire)
    signal.alarm(int(seconds) + 1)


def where_it_waits(pid):
    """Where each thread of a process that stopped answering is waiting: its stacks (gdb), else
    the kernel's wait channel per thread, for a failure's message."""
    if shutil.which("gdb"):
        try:
            traced = subprocess.run(["gdb", "-batch", "-nx", "-p", str(pid), "-ex", "set print frame-arguments none",
                                     "-ex", "thread apply all bt 15"],
                                    capture_output=True, text=True, timeout=60)
            stacks = [line for line in traced.stdout.splitlines() if line.startswith(("Thread ", "#"))]
            if stacks:
                return "\n".join(stacks)
        except subprocess.TimeoutExpired:
            pass
    channels = []
    try:
        for task in sorted(os.listdir(f"/proc/{pid}/task")):
            try:
                with open(f"/proc/{pid}/task/{task}/comm") as comm, open(f"/proc/{pid}/task/{task}/wchan") as wchan:
                    channels.append(f"thread {task} ({comm.read().strip()}): {wchan.read().strip() or 'running'}")
            except OSError:
                continue
    except OSError:
        return "(the process is gone)"
    return "\n".join(channels) or "(nothing readable)"


def free_port():
    """A loopback port nothing listens on now: each run's service gets its own, so that runs
    (and other programs) never contend for one fixed port."""
    probe = socket.socket()
    try:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]
    finally:
        probe.close()


# Builds of the application that take --test-service-port (the everyday one does not).
TEST_PROGRAMS = ("velmora-app-e2e", "velmora-app-probe")


def service_address(build):
    """Port of the build's own service address (VELMORA_SERVICE_URL in its CMake cache), for
    another build of the application, which only ever talks to that address."""
    url = "http://127.0.0.1:8765"
    cache = os.path.join(build, "CMakeCache.txt")
    if os.path.exists(cache):
        with open(cache, encoding="utf-8") as lines:
            for line in lines:
                if line.startswith("VELMORA_SERVICE_URL:"):
                    url = line.split("=", 1)[1].strip()
    parsed = urlparse(url)
    if parsed.scheme != "http" or parsed.hostname not in ("127.0.0.1", "localhost"):
        raise Failure(f"this build talks to {url}; the local service needs a build with "
                      "-DVELMORA_SERVICE_URL=http://127.0.0.1:<port>")
    return parsed.port or 80


class LineReader:
    """Collects the lines a child prints, each parsed by `parse`, and lets callers wait for one."""

    def __init__(self, stream, parse, echo=None):
        self.items = []
        self._parse = parse
        self._echo = echo
        self._changed = threading.Condition()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            item = self._parse(raw.rstrip("\n"))
            if item is None:
                continue
            if self._echo:
                self._echo(item)
            with self._changed:
                self.items.append(item)
                self._changed.notify_all()

    def mark(self):
        with self._changed:
            return len(self.items)

    def wait(self, match, timeout, what, start=0):
        """The first item from index `start` on for which `match` gives something true."""
        deadline = time.monotonic() + timeout
        index = start
        with self._changed:
            while True:
                while index < len(self.items):
                    found = match(self.items[index])
                    if found:
                        return found
                    index += 1
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Failure(f"timed out after {timeout:g} s waiting for {what}")
                self._changed.wait(left)

    def since(self, start):
        with self._changed:
            return list(self.items[start:])


STAMPED = re.compile(r"^\[(\d+\.\d+)\] velmora-local-service: (.*)$")


class Rig:
    """Owns every process of a run; `close` stops them all, also after a failure or Ctrl+C."""

    def __init__(self, build, clipboard_owner=None, port=None):
        self.build = os.path.abspath(build)
        self.clipboard_owner = clipboard_owner
        self.port = port or free_port()
        self.work = tempfile.mkdtemp(prefix="velmora-e2e-")
        # Helpers started here (the clipboard owner, xclip) get a private runtime folder too.
        os.environ.setdefault("XDG_RUNTIME_DIR", tempfile.mkdtemp(prefix="runtime-", dir=self.work))
        self.children = {}
        self.pulse = None
        self.pulse_pid = None
        self.keys = None
        self.service = self.field = None
        self.velmora_log = os.path.join(self.work, "velmora.log")

    # --- processes ---------------------------------------------------------------------------
    def spawn(self, name, argv, **options):
        try:
            child = subprocess.Popen(argv, **options)
        except FileNotFoundError:
            raise Failure(f"{argv[0]} is missing; run `make demo` (or scripts/install-deps) first")
        self.children[name] = child
        return child

    def stop(self, name):
        child = self.children.pop(name, None)
        if child is None or child.poll() is not None:
            return
        child.terminate()
        try:
            child.wait(timeout=5)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()

    def close(self):
        for name in list(self.children)[::-1]:
            self.stop(name)
        if self.pulse:
            subprocess.run([os.path.join(ROOT, "scripts", "pulse-vmic"), "stop", self.pulse],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.pulse = None
        shutil.rmtree(self.work, ignore_errors=True)

    # --- the pieces --------------------------------------------------------------------------
    def start_display(self):
        if not os.environ.get("DISPLAY"):
            raise Failure("no X display: run this under scripts/desktop-session (it starts Xvfb)")
        self.keys = Keyboard()

    def start_microphone(self):
        directory = os.path.join(self.work, "pulse")
        started = subprocess.run([os.path.join(ROOT, "scripts", "pulse-vmic"), "start", directory,
                                  "--owner", str(os.getpid())], capture_output=True, text=True)
        if started.returncode != 0:
            detail = started.stderr.strip().splitlines()
            raise Failure("PulseAudio did not start, so there is no virtual microphone"
                          + (f" ({detail[-1]})" if detail else ""))
        self.pulse = directory
        for line in started.stdout.splitlines():
            name, _, value = line.partition("=")
            if name == "PULSE_SERVER":
                os.environ["PULSE_SERVER"] = value
            elif name == "PULSE_PID":
                self.pulse_pid = int(value)

    def start_service(self, *arguments, echo=None):
        """The local service on the build's port, tracing every frame with monotonic stamps."""
        self.stop("service")
        probe = socket.socket()
        try:
            probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            probe.bind(("127.0.0.1", self.port))
        except OSError:
            raise Failure(f"port {self.port} on 127.0.0.1 is taken by another program; stop it and retry")
        finally:
            probe.close()
        program = os.path.join(self.build, "tools", "local-service", "velmora-local-service")
        child = self.spawn("service", [program, "--port", str(self.port), "--trace", *arguments],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

        def parse(line):
            found = STAMPED.match(line)
            return (float(found.group(1)), found.group(2)) if found else (0.0, line)

        self.service = LineReader(child.stdout, parse, echo)
        self.service.wait(lambda item: "listening on" in item[1], 10, "the local service to listen")

    def start_field(self):
        child = self.spawn("field", ["/usr/bin/python3", os.path.join(HERE, "..", "support", "gtk_field.py")],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.field = LineReader(child.stdout, json.loads)
        self.field.wait(lambda item: "ready" in item, 15, "the GTK text field to take the focus")

    def field_command(self, command):
        start = self.field.mark()
        self.children["field"].stdin.write(command + "\n")
        self.children["field"].stdin.flush()
        return self.field.wait(lambda item: item if "answer" in item else None, 5,
                               f"the text field to answer {command!r}", start)["answer"]

    def start_velmora(self, program=None, **settings):
        """Velmora (or `program`, another build of it) with a fresh config folder holding the
        demo key and `settings`."""
        self.stop("velmora")
        config_home = self.config_home = tempfile.mkdtemp(prefix="config-", dir=self.work)
        runtime = tempfile.mkdtemp(prefix="runtime-", dir=self.work)
        os.makedirs(os.path.join(config_home, "KivoDictation"))
        with open(os.path.join(config_home, "KivoDictation", "config.json"), "w", encoding="utf-8") as out:
            json.dump({"apiKey": DEMO_KEY, **settings}, out, ensure_ascii=False)
        environment = dict(os.environ, XDG_CONFIG_HOME=config_home, XDG_RUNTIME_DIR=runtime)
        log = open(self.velmora_log, "a", encoding="utf-8")
        argv, program = self.application(program)
        self.spawn("velmora", argv, executable=program, env=environment, stdout=log, stderr=subprocess.STDOUT)
        try:
            wait_until(lambda: self.tray_icon() or self._velmora_gone(), 20, "Velmora's tray icon")
        except Failure as failure:
            raise Failure(f"{failure}; where Velmora waits:\n{where_it_waits(self.children['velmora'].pid)}") from None
        self.field_command("focus")

    def application(self, program=None):
        """Arguments and program that start the application against this rig's service.
        argv[0] stays "velmora" whatever runs: it names the windows (WM_CLASS)."""
        program = program or os.path.join(self.build, "velmora-app-e2e")
        argv = [os.path.join(self.build, "velmora")]
        if os.path.basename(program) in TEST_PROGRAMS:
            argv.append(f"--test-service-port={self.port}")
        elif self.port != service_address(self.build):
            raise Failure(f"{program} talks only to the build's service address; "
                          "make the rig with port=service_address(build)")
        return argv, program

    def _velmora_gone(self):
        if self.children["velmora"].poll() is not None:
            with open(self.velmora_log, encoding="utf-8") as log:
                raise Failure("Velmora exited at start; its output: " + log.read().strip())
        return False

    def tray_icon(self):
        """Position and size of Velmora's icon in the tray, or None while it is not docked."""
        found = subprocess.run(["xdotool", "search", "--classname", "^velmora$"], capture_output=True, text=True)
        for window in found.stdout.split():
            shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                   capture_output=True, text=True).stdout
            values = dict(line.split("=", 1) for line in shape.split() if "=" in line)
            if int(values.get("WIDTH", 0)) > 8 and int(values.get("Y", 0)) > 700:
                return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])
        return None

    # --- what the user does ------------------------------------------------------------------
    def own_clipboard(self, text):
        """Puts another application's content on the clipboard: `text` and a PNG image when the
        clipboard owner program was given (it offers the same text), else `text` alone through
        xclip. Returns the PNG bytes, or None."""
        self.stop("clipboard")
        if not self.clipboard_owner:
            child = self.spawn("clipboard", ["xclip", "-selection", "clipboard", "-quiet", "-i"],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            child.stdin.write(text.encode())
            child.stdin.close()
            wait_until(lambda: self.clipboard("UTF8_STRING") == text.encode(), 5, "xclip to own the clipboard")
            return None
        child = self.spawn("clipboard", [self.clipboard_owner, "rich"], stdout=subprocess.PIPE, text=True)
        line = child.stdout.readline().split()
        if not line or line[0] != "owned":
            raise Failure("the clipboard owner did not take the clipboard")
        return base64.b64decode(line[1])

    def clipboard(self, target):
        read = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", target],
                              capture_output=True, timeout=5)
        return read.stdout if read.returncode == 0 else None

    def play(self, wav):
        return self.spawn("paplay", ["paplay", "-d", "vmic_sink", wav])
