"""One dictation as a user makes it — right Alt held (or tapped twice) while a Russian phrase plays
into the microphone — and what the service, the field and the clipboard saw, with timestamps."""
import os
import re
import subprocess
from dataclasses import dataclass, field

from keys import RIGHT_ALT
from rig import Failure, wait_until

PHRASE = "Привет, это диктовка Велмора."
# The stand-in answers with this, untidy on purpose: the field must get the tidied text.
TRANSCRIPT = "  Привет,   это диктовка   велмора. "
PARTIALS = ["Привет", "Привет, это", "Привет, это диктовка"]
REPLACEMENTS = {"велмора": "Velmora"}
EXPECTED = "Привет, это диктовка Velmora."
FORMER_TEXT = "прежний текст"  # what the clipboard owner offers next to its image

FRAME = re.compile(r"^stream (\d+) audio frame (\d+): (\d+) bytes$")


def speech(directory, phrase=PHRASE):
    """The phrase spoken by espeak-ng as a WAV file."""
    path = os.path.join(directory, "phrase.wav")
    try:
        subprocess.run(["espeak-ng", "-v", "ru", "-w", path, phrase], check=True, capture_output=True)
    except FileNotFoundError:
        raise Failure("espeak-ng is missing, so there is no phrase to speak; run scripts/install-deps")
    return path


@dataclass
class Dictation:
    down: float = 0.0  # the hotkey went down
    up: float = 0.0  # the user let go (or pressed the second time when toggling)
    first_frame: float | None = None  # first audio frame reached the service
    frames: int = 0
    frame_bytes: int = 0
    stop: float | None = None  # the stream's stop message reached the service
    final: float | None = None  # the service sent its final text
    request: float | None = None  # the service answered the upload
    statuses: list = field(default_factory=list)  # statuses of the uploads it answered
    pasted: float | None = None  # Velmora put the text on the clipboard
    landed: float | None = None  # the text appeared in the field
    text: str = ""
    events: list = field(default_factory=list)  # the service's lines during the dictation

    @property
    def latency(self):
        return self.landed - self.up


def hold(rig, wav, during=None, toggle=False):
    """Presses (or taps) right Alt, plays `wav` to its end, lets go (or taps again)."""
    result = Dictation()
    result.down = rig.keys.press(RIGHT_ALT)
    if toggle:
        rig.keys.release(RIGHT_ALT)
    player = rig.play(wav)
    if during:
        during(result)
    player.wait(timeout=30)
    if toggle:
        result.up = rig.keys.press(RIGHT_ALT)
        rig.keys.release(RIGHT_ALT)
    else:
        result.up = rig.keys.release(RIGHT_ALT)
    return result


def collect(rig, result, service_mark, field_mark):
    """Fills in what the service and the field reported since the marks."""
    result.events = rig.service.since(service_mark)
    for at, text in result.events:
        frame = FRAME.match(text)
        if frame:
            result.frames += 1
            result.frame_bytes += int(frame.group(3))
            if result.first_frame is None:
                result.first_frame = at
        elif text.endswith('text frame: {"type":"stop"}') and result.stop is None:
            result.stop = at
        elif text.startswith("sent the given transcript") and result.final is None:
            result.final = at
        elif text.startswith("request POST"):
            result.statuses.append(int(text.rsplit(" ", 1)[1]))
            result.request = result.request or at
    for item in rig.field.since(field_mark):
        if "clipboard" in item and item["clipboard"] > result.up and result.pasted is None:
            result.pasted = item["clipboard"]


def dictate(rig, wav, expected=EXPECTED, during=None, toggle=False, timeout=20):
    """A whole dictation into the empty field; returns once `expected` is in it."""
    rig.field_command('set ""')
    service_mark, field_mark = rig.service.mark(), rig.field.mark()
    result = hold(rig, wav, during, toggle)
    landed = rig.field.wait(lambda item: item if item.get("changed") else None, timeout,
                            "the dictated text to reach the field", field_mark)
    result.landed, result.text = landed["at"], landed["changed"]
    collect(rig, result, service_mark, field_mark)
    if result.text != expected:
        raise Failure(f"the field got {result.text!r} instead of {expected!r}")
    return result


def clipboard_restored(rig, image, timeout=5):
    """Waits until the clipboard offers the former text (and image, when there was one) again."""
    return wait_until(lambda: rig.clipboard("UTF8_STRING") == FORMER_TEXT.encode()
                      and (image is None or rig.clipboard("image/png") == image), timeout,
                      "the former clipboard to come back")
