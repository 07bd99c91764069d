#!/usr/bin/env python3
"""Writes the seed corpora in corpus/<target>/: a few well-formed and a few broken inputs each.

Targets that read their input through FuzzedDataProvider take strings from the front and
numbers from the back; `Provider` lays out a seed the same way."""
import json
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


class Provider:
    def __init__(self):
        self.front = b""
        self.back = b""  # in the order the target consumes, reversed at the end

    def string(self, data):
        if isinstance(data, str):
            data = data.encode()
        self.front += data.replace(b"\\", b"\\\\") + b"\\n"
        return self

    def byte(self, value):
        self.back += bytes([value & 0xFF])
        return self

    def raw(self, data):
        self.front += data
        return self

    def bytes(self):
        return self.front + self.back[::-1]


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def settings_codec():
    full = {
        "apiKey": "kv_0123456789abcdef", "hotkey": "rightOption", "mode": "stream", "prettify": True,
        "language": "auto", "tapToToggle": True, "restoreClipboard": True, "showHUD": True,
        "sounds": True, "addLeadingSpace": True, "replacements": {"ТЗ": "техническое задание", "R&D": "НИОКР"},
    }
    write("settings_codec", "full", json.dumps(full, ensure_ascii=False, indent=2, sort_keys=True) + "\n")
    write("settings_codec", "nulls", '{"apiKey": null, "mode": "batch", "replacements": null, "x": [1, 2.5e3, {}]}')
    write("settings_codec", "wrong-type", '{"prettify": "yes", "sounds": 1}')
    write("settings_codec", "broken", '{"apiKey": "kv_1",\n  "mode": "stream"')
    write("settings_codec", "escapes", '{"apiKey": " kv_\\u0430\\ud83d\\ude00 ", "language": "ru\\n"}')
    write("settings_codec", "not-object", '["stream", true]')


def setup_link():
    for name, url in [
        ("query", "velmora://setup?key=kv_0123456789abcdef"),
        ("fragment", "velmora://setup?utm=mail#a=1&k=kv_0123456789abcdef"),
        ("percent", "VELMORA://x?%6Bey=%20kv_%D0%B0bc%0D%0A&&k"),
        ("bare", "velmora://x?a=1&k&key=kv_1#?k=2"),
        ("bad-escape", "velmora://x?key=%zz&k=%C3%28"),
        ("other-scheme", "https://example.com/?key=kv_1"),
    ]:
        write("setup_link", name, url)


def http_head():
    heads = {
        "post": "POST /v1/transcribe?prettify=true HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nX-API-Key: kv_1\r\n"
                "Content-Type: multipart/form-data; boundary=b1\r\nContent-Length: 10\r\n\r\n0123456789",
        "upgrade": "GET /v1/stream?key=kv_1 HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
        "malformed": "GET  HTTP/1.1\r\nno colon here\r\n\r\n",
        "incomplete": "GET / HTTP/1.1\r\nHost: x\r\n",
        "bare-lf": "GET / HTTP/1.1\nHost: x\n\n",
    }
    for name, head in heads.items():
        write("http_head", name, b"\x40" + head.encode())


def multipart():
    body = (b"--b1\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
            b"Content-Type: audio/wav\r\n\r\nRIFF....WAVE\r\n--b1\r\n"
            b"Content-Disposition: form-data; name=\"language\"\r\n\r\nauto\r\n--b1--\r\n")
    write("multipart", "two-parts", Provider().string("multipart/form-data; boundary=b1").raw(body).bytes())
    write("multipart", "quoted", Provider().string('Multipart/Form-Data; charset=utf-8; boundary="a \\"b\\""')
          .raw(b"preamble\r\n--a \"b\"\r\n\r\nx\r\n--a \"b\"--").bytes())
    write("multipart", "no-closing", Provider().string("multipart/form-data; boundary=zz")
          .raw(b"--zz\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nabc").bytes())
    write("multipart", "no-blank-line", Provider().string("multipart/form-data;boundary=q")
          .raw(b"--q\r\nContent-Type: x\r\n--q--").bytes())


def stream_frames():
    # Operations: 0/1 text frame, 2 binary frame, 3 audio, 4 finish, 5 advance, 6 broken connection.
    def session(*steps, prettify=1):
        p = Provider().byte(prettify)
        for step in steps:
            op, *args = step
            p.byte(op)
            if op in (0, 2, 3):
                p.string(args[0])
            elif op == 4:
                p.byte(args[0])
            elif op == 5:
                p.byte(args[0] >> 8).byte(args[0] & 0xFF)
        return p.bytes()

    ready, stop = '{"type":"ready"}', "x"
    write("stream_frames", "dictation", session(
        (3, "\x01\x02" * 16), (0, ready), (3, "\x03\x04" * 16), (0, '{"type":"partial","text":" при"}'),
        (0, '{"type":"final","text":"Привет, мир."}'), (4, 1), (5, 300), (0, '{"type":"final","text":"ещё"}'),
        (5, 1000)))
    write("stream_frames", "error-then-stop", session(
        (0, ready), (2, '{"type":"partial","text":"би"}'), (0, '{"type":"error","message":"quota"}'),
        (4, 1), (5, 2000)))
    write("stream_frames", "broken", session(
        (3, "abcd"), (4, 0), (0, '{"type":5}'), (0, '[1,2]'), (0, '{"type":"final","text":{"a":1}}'), (6,),
        (5, 1999)))
    write("stream_frames", "late-ready", session(
        (4, 1), (5, 500), (0, ready), (0, '{"type":"final","text":"  "}'), (5, 900), prettify=0))
    del stop


def recorder():
    rates = [8000, 11025, 16000, 22050, 44100, 48000, 96000, 192000]

    def fmt(p, rate, channels, kind, interleaved):
        # consumeFormat: pick-from-list flag, index, channels, sample format, interleaved.
        p.byte(1).byte(rates.index(rate)).byte(channels).byte(kind).byte(interleaved)

    def sine(frames, channels, rate, kind, amp=0.5):
        out = b""
        for i in range(frames):
            v = amp * math.sin(2 * math.pi * 440 * i / rate)
            for _ in range(channels):
                out += struct.pack("<f", v) if kind == 0 else (
                    struct.pack("<h", int(v * 32767)) if kind == 1 else struct.pack("<i", int(v * 2147483647)))
        return out

    def seed(rate, channels, kind, interleaved, buffers):
        p = Provider()
        fmt(p, rate, channels, kind, interleaved)
        for frames, payload, planes in buffers:
            p.byte(1)  # the device's own format
            p.byte(frames >> 8).byte(frames & 0xFF)
            for plane in planes:
                p.raw(plane if plane is not None else payload)
            p.byte(1)  # keep every plane
        return p.bytes()

    s48 = sine(480, 2, 48000, 0)
    write("recorder", "stereo-float", seed(48000, 2, 0, 1, [(480, s48, [None]), (480, s48, [None])]))
    write("recorder", "mono-int16", seed(44100, 1, 1, 1, [(441, sine(441, 1, 44100, 1), [None])]))
    planar = sine(320, 1, 16000, 2)
    write("recorder", "planar-int32", seed(16000, 2, 2, 0, [(320, None, [planar, planar])]))
    garbage = struct.pack("<4f", 1e37, -3e38, float("nan"), float("inf")) * 64
    write("recorder", "huge-floats", seed(48000, 1, 0, 1, [(256, garbage, [None])]))


if __name__ == "__main__":
    settings_codec()
    setup_link()
    http_head()
    multipart()
    stream_frames()
    recorder()
