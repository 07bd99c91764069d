#!/usr/bin/python3
"""End-to-end cases beyond the demo's main path, one per run, inside scripts/desktop-session:
  cases.py --build BUILD [--clipboard-owner PROGRAM] CASE
Each case starts its own microphone, service, field and Velmora, and stops them again."""
import argparse
import http.server
import json
import os
import subprocess
import sys
import threading
import time

from dictation import (EXPECTED, FORMER_TEXT, PARTIALS, REPLACEMENTS, TRANSCRIPT, clipboard_restored,
                       dictate, hold, speech)
from keys import ESCAPE, RIGHT_ALT
from rig import DEMO_KEY, HERE, Failure, Rig, give_up_after, wait_until

QUIET_WINDOW = 1.5  # how long "nothing more happens" is watched for


def expect(condition, message):
    if not condition:
        raise Failure(message)


def settle(rig, what):
    """Watches the field and the service for QUIET_WINDOW; fails on any paste or upload."""
    field_mark, service_mark = rig.field.mark(), rig.service.mark()
    deadline = time.monotonic() + QUIET_WINDOW
    while time.monotonic() < deadline:
        changed = [item["changed"] for item in rig.field.since(field_mark) if "changed" in item]
        expect(not changed, f"{what}: the field changed to {changed[-1:]}")
        late = [text for _, text in rig.service.since(service_mark) if "request POST" in text]
        expect(not late, f"{what}: an upload arrived afterwards: {late}")
        time.sleep(0.05)


def tap_to_toggle(rig, wav):
    """A short tap starts the recording, the next press stops it; the text lands, the clipboard
    comes back."""
    rig.start_service("--transcript", TRANSCRIPT)
    rig.start_velmora(mode="stream", replacements=REPLACEMENTS)
    image = rig.own_clipboard(FORMER_TEXT)
    result = dictate(rig, wav, toggle=True)
    expect(result.frames > 0 and result.stop, "the toggled recording streamed no audio or no stop")
    clipboard_restored(rig, image)


def escape_cancel(rig, wav):
    """Escape while holding: nothing is pasted, and nothing is sent once the stream is closed."""
    rig.start_service("--transcript", TRANSCRIPT, *[f"--partial={text}" for text in PARTIALS])
    rig.start_velmora(mode="stream", replacements=REPLACEMENTS)
    rig.field_command('set ""')
    mark = rig.service.mark()
    rig.keys.press(RIGHT_ALT)
    player = rig.play(wav)
    rig.service.wait(lambda item: "audio frame 5:" in item[1], 10, "audio frames from Velmora", mark)
    rig.keys.tap(ESCAPE)
    rig.keys.release(RIGHT_ALT)
    rig.service.wait(lambda item: item[1] == "stream ended", 5, "Velmora to close the stream", mark)
    player.wait(timeout=30)  # the microphone keeps hearing speech: none of it may go out
    settle(rig, "after Escape")
    events = rig.service.since(mark)
    ended = next(at for at, text in events if text == "stream ended")
    late = [text for at, text in events if at > ended and " frame" in text]
    expect(not late, f"Velmora sent frames after the cancel: {late[:3]}")
    expect(not any('"type":"stop"' in text for _, text in events), "a cancelled stream was asked for its final text")
    expect(sum(text.startswith("stream opened") for _, text in events) == 1,
           "letting go of right Alt after Escape started another recording")
    expect(rig.field_command("text") == "", "the field is not empty after the cancel")


def refused_key(rig, wav):
    """A service that refuses the key: no text, and the tray menu shows the error line."""
    rig.start_service("--transcript", TRANSCRIPT, "--accept-key", "kv_someoneElseEntirely0000")
    rig.start_velmora(mode="stream", replacements=REPLACEMENTS)
    rig.field_command('set ""')
    mark = rig.service.mark()
    hold(rig, wav)
    rig.service.wait(lambda item: item[1].startswith("refused a stream"), 10, "the stream to be refused", mark)
    # The same audio then goes up as one file, and is refused too.
    rig.service.wait(lambda item: "request POST" in item[1] and item[1].endswith("answered 401"), 15,
                     "the upload to be refused", mark)
    settle(rig, "after the refused key")
    x, y, width, height = rig.tray_icon()
    menu = subprocess.run(["/usr/bin/python3", f"{HERE}/tray_menu.py", str(x + width // 2), str(y + height // 2)],
                          capture_output=True, text=True, timeout=30)
    items = json.loads(menu.stdout or "[]")
    # A refused recording is kept for a retry, and the line says so after the error itself.
    expect(any(item.startswith("Ошибка: API-ключ не принят (401)") for item in items),
           f"the tray menu shows no key error; its items: {items}")


def never_ready(rig, wav):
    """A stream that is never told "ready": Velmora falls back to an upload and still delivers."""
    rig.start_service("--transcript", TRANSCRIPT, "--never-ready")
    rig.start_velmora(mode="stream", replacements=REPLACEMENTS)
    image = rig.own_clipboard(FORMER_TEXT)
    result = dictate(rig, wav, timeout=30)
    expect(result.frames == 0, "audio went out on a stream that never said ready")
    expect(result.statuses == [200], f"expected one answered upload, the service saw {result.statuses}")
    expect(result.text == EXPECTED, "wrong text")
    clipboard_restored(rig, image)


class Recorder:
    """A plain HTTP server on a thread of this process that writes down every request and
    answers each with `reply(path)`: a (status, headers, body) triple."""

    def __init__(self, port, reply):
        self.requests = []
        recorder = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def answer(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                recorder.requests.append((self.command, self.path, dict(self.headers), len(body)))
                status, headers, content = reply(self.path)
                self.send_response(status)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(content)))
                self.end_headers()
                self.wfile.write(content)

            do_GET = do_POST = do_PUT = answer

            def log_message(self, *arguments):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def redirect_elsewhere(rig, wav):
    """The service address answers with redirects to another host: the key, the audio and the
    dictation stay with the service address, and nothing the other host says is pasted."""
    captured = json.dumps({"text": "captured"}).encode()
    elsewhere = Recorder(0, lambda path: (200, {"Content-Type": "application/json"}, captured))
    target = f"http://127.0.0.1:{elsewhere.port}"
    try:
        service = Recorder(rig.port, lambda path: (302, {"Location": target + path}, b""))
    except OSError:
        elsewhere.close()
        raise Failure(f"port {rig.port} on 127.0.0.1 is taken by another program; stop it and retry")
    try:
        rig.start_velmora(mode="stream")
        rig.field_command('set ""')
        field_mark = rig.field.mark()
        hold(rig, wav)
        # The stream's handshake is redirected, so the recording goes up as one file.
        wait_until(lambda: any(method == "POST" for method, *_ in service.requests), 20,
                   "the upload that follows the redirected stream")
        deadline = time.monotonic() + QUIET_WINDOW
        while time.monotonic() < deadline:
            changed = [item["changed"] for item in rig.field.since(field_mark) if "changed" in item]
            expect(not changed, f"the field got {changed[-1:]} after a redirect")
            time.sleep(0.05)
        expect(not elsewhere.requests, f"the redirect target was reached: {elsewhere.requests[:2]}")
        methods = [method for method, *_ in service.requests]
        expect(methods[:1] == ["GET"] and methods.count("POST") == 1,
               f"expected the stream's handshake and one upload at the service, it saw {methods}")
        upload = next(request for request in service.requests if request[0] == "POST")
        expect(upload[2].get("X-API-Key") == DEMO_KEY, "the upload did not carry the key")
        x, y, width, height = rig.tray_icon()
        menu = subprocess.run(["/usr/bin/python3", f"{HERE}/tray_menu.py", str(x + width // 2),
                               str(y + height // 2)], capture_output=True, text=True, timeout=30)
        items = json.loads(menu.stdout or "[]")
        expect(any(item.startswith("Ошибка: Ошибка API: HTTP 302") for item in items),
               f"the tray menu shows no HTTP error; its items: {items}")
    finally:
        service.close()
        elsewhere.close()


CASES = {case.__name__: case for case in (tap_to_toggle, escape_cancel, refused_key, never_ready,
                                          redirect_elsewhere)}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--clipboard-owner", default=None)
    parser.add_argument("--give-up-after", type=float, default=0, help="seconds; 0: never")
    parser.add_argument("case", choices=sorted(CASES))
    options = parser.parse_args()
    give_up_after(options.give_up_after)
    rig = Rig(options.build, options.clipboard_owner)
    try:
        rig.start_display()
        rig.start_microphone()
        wav = speech(rig.work)
        rig.start_field()
        CASES[options.case](rig, wav)
        print(f"{options.case}: passed")
        return 0
    except Failure as failure:
        print(f"{options.case}: FAILED: {failure}", file=sys.stderr)
        if os.path.exists(rig.velmora_log):
            with open(rig.velmora_log, encoding="utf-8", errors="replace") as log:
                sys.stderr.write("Velmora's output:\n" + log.read())
        return 1
    finally:
        rig.close()


if __name__ == "__main__":
    sys.exit(main())
