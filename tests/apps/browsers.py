"""Firefox ESR and Chromium on a local page with a <textarea>, an <input> and a contenteditable
block, each holding PREFIX. The page writes its own state (the focused element and its
text) into its title, so the test reads the DOM without a debugging port; Tab moves between the
fields as a user moves."""
import json
import os
import subprocess
import time
from urllib.parse import unquote

from program import PREFIX, Program, Target, activate, window_name, window_of
from rig import Failure, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = "file://" + os.path.join(HERE, "page.html")
TAB, SHIFT = 23, 50
FIELDS = "tic"  # the page's fields in Tab order: textarea, input, contenteditable block


def page_state(window):
    """The page's own report from the window title, or None while the title is another one."""
    title = window_name(window)
    if not title.startswith("velmora-page "):
        return None
    try:
        return json.loads(unquote(title.split()[1]))
    except (IndexError, ValueError):
        return None


class PageField(Target):
    def __init__(self, browser, element, label, publishes_caret):
        self.browser, self.element, self.label = browser, element, label
        self.publishes_caret = publishes_caret

    def prepare(self, rig):
        browser = self.browser
        # Tab goes forward through the fields, Shift+Tab back: a Tab the server repeated (a
        # machine slow to let go of the key) is undone rather than sent round the browser.
        for _ in range(8):
            state = wait_until(lambda: page_state(browser.window), 15, f"{browser.name}'s page to report its state")
            if state["focus"] == self.element:
                # The title may still tell of a moment ago (the page's own focus on load, a
                # Tab in flight): the focus must stay put.
                time.sleep(0.3)
                if (page_state(browser.window) or {}).get("focus") == self.element:
                    break
                continue
            back = state["focus"] in FIELDS and FIELDS.index(state["focus"]) > FIELDS.index(self.element)
            if back:
                rig.keys.press(SHIFT)
            rig.keys.tap(TAB)
            if back:
                rig.keys.release(SHIFT)
            wait_until(lambda: (page_state(browser.window) or {}).get("focus") != state["focus"], 5,
                       f"{browser.name} to move the focus on Tab")
        state = page_state(browser.window)
        if state["focus"] != self.element or state["text"] != PREFIX:
            raise Failure(f"{browser.name}: could not put the caret into the {self.label} ({state})")

    def read(self, rig):
        state = page_state(self.browser.window)
        return state["text"] if state and state["focus"] == self.element else None

    def check_focus(self, rig):
        state = page_state(self.browser.window)
        if not state or state["focus"] != self.element or not state["page"]:
            raise Failure(f"{self.browser.name}: the {self.label} lost the focus (page state {state})")
        self.browser.check_no_menu()


class Browser(Program):
    window = None

    def __init__(self, publishes_caret=True):
        self.fields = [PageField(self, "t", "textarea", publishes_caret), PageField(self, "i", "input", publishes_caret),
                       PageField(self, "c", "contenteditable block", publishes_caret)]

    def targets(self):
        return self.fields

    def focus(self, rig):
        activate(self.window)

    def wait_for_page(self, rig):
        self.window = window_of("^velmora-page", 120, f"{self.name} to show the page")
        activate(self.window)
        wait_until(lambda: (page_state(self.window) or {}).get("page"), 20, f"{self.name}'s page to get the focus")


class Firefox(Browser):
    name = "firefox"
    packages = ("firefox-esr",)
    executables = ("firefox-esr",)
    accessible_name = "firefox"

    PREFS = {
        # No first-run, welcome, default-browser, telemetry or translation pages or prompts.
        "browser.shell.checkDefaultBrowser": False,
        "browser.startup.homepage_override.mstone": "ignore",
        "startup.homepage_welcome_url": "",
        "startup.homepage_welcome_url.additional": "",
        "browser.aboutwelcome.enabled": False,
        "browser.startup.upgradeDialog.enabled": False,
        "datareporting.policy.dataSubmissionEnabled": False,
        "datareporting.healthreport.uploadEnabled": False,
        "toolkit.telemetry.reportingpolicy.firstRun": False,
        "browser.translations.automaticallyPopup": False,
        "browser.translations.enable": False,
        "app.update.auto": False,
        "browser.sessionstore.resume_from_crash": False,
        "extensions.autoDisableScopes": 15,
        # Accessibility stays on whatever the platform says.
        "accessibility.force_disabled": -1,
    }

    def start(self, rig):
        profile = os.path.join(rig.home, "firefox-profile")
        os.makedirs(profile)
        with open(os.path.join(profile, "user.js"), "w", encoding="utf-8") as prefs:
            for key, value in self.PREFS.items():
                prefs.write(f"user_pref({json.dumps(key)}, {json.dumps(value)});\n")
        environment = dict(os.environ, GNOME_ACCESSIBILITY="1", MOZ_CRASHREPORTER_DISABLE="1")
        rig.spawn("program", ["firefox-esr", "--no-remote", "--new-instance", "--profile", profile, PAGE],
                  env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait_for_page(rig)


class Chromium(Browser):
    packages = ("chromium",)
    executables = ("chromium",)
    accessible_name = "chromium"

    def __init__(self, renderer_accessibility):
        # Without the switch the page publishes its caret only if the browser was asked for
        # its accessibility tree; the leading space is expected either way.
        super().__init__(publishes_caret=True)
        self.renderer_accessibility = renderer_accessibility
        self.name = "chromium-a11y" if renderer_accessibility else "chromium"

    def start(self, rig):
        argv = ["chromium", f"--user-data-dir={os.path.join(rig.home, 'chromium')}", "--no-first-run",
                "--no-default-browser-check", "--password-store=basic", "--disable-features=Translate",
                "--disable-gpu", "--test-type", "--new-window"]
        if os.geteuid() == 0:
            argv.append("--no-sandbox")  # Chromium refuses to start as root otherwise
        if self.renderer_accessibility:
            argv.append("--force-renderer-accessibility")
        rig.spawn("program", argv + [PAGE], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait_for_page(rig)
