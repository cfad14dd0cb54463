#!/usr/bin/python3
"""The platform's own text field for the tests: one GTK 3 entry (with
--multi-line a text view) in a window of its own, using the input method its
environment names (GTK_IM_MODULE), on $DISPLAY. Once its window is mapped it
prints "window <X window id>"; then it answers each line it reads on standard
input with one line on standard output:

  state    "state <focused> <caret> <marks> <text> <preedit>": focused is 1
           while the field has the keyboard focus of the active window, caret
           counts characters from the start of the text, marks counts the
           presses of Control_R that passed the field: input methods hand that
           key back untouched, so once it has passed they have answered every
           key before it, text and preedit (what the input method is
           composing) are UTF-8 in hexadecimal, "-" when empty
  unfocus  "ok" once another widget of the window has the focus, as after a
           click on it
  focus    "ok" once the field has the focus again
  clear    "ok" once the field's text is empty

It ends when its standard input does.
"""
import os
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402,F401  (GdkX11 gives windows their X ids)


def hexadecimal(text):
    return text.encode("utf-8").hex() if text else "-"


class Peer:
    def __init__(self, multi_line):
        self.window = Gtk.Window(title="kestrel-gtk-entry")
        self.window.set_default_size(400, 200 if multi_line else 60)
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
        self.preedit = ""
        self.pending = b""
        if multi_line:
            self.field = Gtk.TextView()
            self.buffer = self.field.get_buffer()
        else:
            self.field = Gtk.Entry()
            self.buffer = None
        self.field.connect("preedit-changed", self.on_preedit)
        self.other = Gtk.Button(label="elsewhere")
        box.pack_start(self.field, True, True, 0)
        box.pack_start(self.other, False, False, 0)
        self.window.add(box)
        self.window.connect("map-event", self.on_mapped)
        # Runs only for a key that neither the input method nor the field took.
        self.window.connect_after("key-press-event", self.on_key_passed)
        self.marks = 0
        self.window.connect("destroy", Gtk.main_quit)
        self.field.grab_focus()
        self.window.show_all()
        GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, self.on_input)

    def on_preedit(self, _field, text):
        self.preedit = text

    def on_key_passed(self, _window, event):
        if event.keyval == Gdk.KEY_Control_R:
            self.marks += 1
        return False

    def on_mapped(self, window, _event):
        print("window", window.get_window().get_xid(), flush=True)
        return False

    def text_and_caret(self):
        if self.buffer is None:
            return self.field.get_text(), self.field.get_position()
        start, end = self.buffer.get_bounds()
        caret = self.buffer.get_iter_at_mark(self.buffer.get_insert()).get_offset()
        return self.buffer.get_text(start, end, True), caret

    def answer(self, command):
        if command == "state":
            text, caret = self.text_and_caret()
            focused = 1 if self.window.is_active() and self.field.has_focus() else 0
            return "state %d %d %d %s %s" % (focused, caret, self.marks, hexadecimal(text), hexadecimal(self.preedit))
        if command == "unfocus":
            self.other.grab_focus()
            return "ok"
        if command == "focus":
            self.field.grab_focus()
            return "ok"
        if command == "clear":
            if self.buffer is None:
                self.field.set_text("")
            else:
                self.buffer.set_text("")
            return "ok"
        return "unknown " + command

    def on_input(self, _source, _condition):
        chunk = os.read(sys.stdin.fileno(), 4096)
        if not chunk:
            Gtk.main_quit()
            return False
        self.pending += chunk
        while b"\n" in self.pending:
            line, self.pending = self.pending.split(b"\n", 1)
            print(self.answer(line.decode().strip()), flush=True)
        return True


if __name__ == "__main__":
    Peer("--multi-line" in sys.argv[1:])
    Gtk.main()
