"""Document editors: LibreOffice Writer, KWrite (Qt, with Alt mnemonics in its menu bar) and a
GTK 4 editor. Each opens a throw-away file holding PREFIX; the caret goes to its end with Ctrl+End,
and the text is read back through the accessibility bus, from the element with the focus."""
import os
import subprocess

import accessible
from program import PREFIX, Program, Target, activate, settle, window_of
from rig import wait_until

CONTROL_L, END = 37, 115


class DocumentText(Target):
    label = "document"

    def __init__(self, editor):
        self.editor = editor
        self.element = None

    def prepare(self, rig):
        editor = self.editor
        activate(editor.window)
        rig.keys.press(CONTROL_L)
        rig.keys.tap(END)
        rig.keys.release(CONTROL_L)

        def field():
            app = editor.application()
            return accessible.focused(app, lambda node: editor.text_of(node) is not None) if app else None
        self.element = wait_until(field, 90, f"{editor.name}'s text to have the focus on the accessibility bus")
        wait_until(lambda: self.read(rig) == PREFIX, 10, f"{editor.name} to show {PREFIX!r}")

    def read(self, rig):
        return self.editor.text_of(self.element)

    def check_focus(self, rig):
        self.editor.check_no_menu()


class Editor(Program):
    suffix = ".txt"
    window_pattern = None

    def __init__(self):
        self.document = DocumentText(self)
        self.window = None

    def targets(self):
        return [self.document]

    def focus(self, rig):
        activate(self.window)

    def text_of(self, element):
        text = accessible.text(element)
        return text.rstrip("\n") if text is not None else None

    def write_file(self, rig):
        path = os.path.join(rig.home, "document" + self.suffix)
        with open(path, "w", encoding="utf-8") as out:
            out.write(self.content())
        return path

    def content(self):
        return PREFIX + "\n"

    def launch(self, rig, argv, environment=None):
        rig.spawn("program", argv, env=environment or os.environ, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = window_of(self.window_pattern, 120, f"{self.name}'s window")
        settle(1.0)  # toolkits publish their tree a moment after the window maps


FLAT_TEXT = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3"
 office:mimetype="application/vnd.oasis.opendocument.text">
<office:body><office:text><text:p>{}</text:p></office:text></office:body></office:document>
"""

# A profile that has been started before: no tip of the day, no first-start wizard.
LIBREOFFICE_PROFILE = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema"
 xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Setup/Office"><prop oor:name="ooSetupInstCompleted" oor:op="fuse"><value>true</value></prop></item>
</oor:items>
"""


class Writer(Editor):
    name = "writer"
    packages = ("libreoffice-writer", "libreoffice-gtk3")
    executables = ("soffice",)
    accessible_name = "soffice"
    suffix = ".fodt"
    window_pattern = "document.fodt"

    def missing(self):
        if not os.path.exists("/usr/lib/libreoffice/program/libvclplug_gtk3lo.so"):
            return "LibreOffice's GTK 3 plugin (libreoffice-gtk3), which publishes its text, is not installed"
        return super().missing()

    def content(self):
        return FLAT_TEXT.format(PREFIX)

    def text_of(self, element):
        # The focused element is the document; its paragraphs are its children.
        if accessible.role(element) == "paragraph":
            return super().text_of(element)
        try:
            count = element.get_child_count()
        except Exception:
            return None
        if count == 0:
            return None
        parts = [accessible.text(element.get_child_at_index(i)) for i in range(min(count, 50))]
        return None if None in parts else "\n".join(parts).rstrip("\n")

    def application(self):
        return accessible.application(lambda name: "soffice" in name or "libreoffice" in name)

    def start(self, rig):
        profile = os.path.join(rig.home, "libreoffice")
        os.makedirs(os.path.join(profile, "user"))
        with open(os.path.join(profile, "user", "registrymodifications.xcu"), "w", encoding="utf-8") as out:
            out.write(LIBREOFFICE_PROFILE)
        document = self.write_file(rig)
        environment = dict(os.environ, SAL_USE_VCLPLUGIN="gtk3")
        self.launch(rig, ["soffice", "--writer", "--norestore", "--nologo", "--nodefault",
                          f"-env:UserInstallation=file://{profile}", document], environment)


class KWrite(Editor):
    name = "kwrite"
    packages = ("kwrite",)
    executables = ("kwrite",)
    accessible_name = "kwrite"
    window_pattern = "document.txt"

    def content(self):
        return PREFIX  # a final newline would put Ctrl+End on an empty line of its own

    def start(self, rig):
        # Qt 5 joins the accessibility bus through the root window's AT_SPI_BUS property (the X
        # session publishes it), and its editor area publishes its text and caret there.
        self.launch(rig, ["kwrite", self.write_file(rig)], dict(os.environ, QT_QPA_PLATFORM="xcb"))


class TextEditorGtk4(Editor):
    name = "gtk4-editor"
    packages = ("gnome-text-editor",)
    executables = ("gnome-text-editor",)
    accessible_name = "text-editor"
    window_pattern = "document"

    def application(self):
        return accessible.application(lambda name: "text-editor" in name or "text editor" in name)

    def start(self, rig):
        self.launch(rig, ["gnome-text-editor", "--standalone", self.write_file(rig)],
                    dict(os.environ, GDK_BACKEND="x11", GSK_RENDERER="cairo"))

