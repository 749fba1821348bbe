#!/usr/bin/python3
# A file manager's part in a drop, for the end-to-end tests: a small window
# that offers the files named on the command line as a drag source
# (text/uri-list), as any file manager does. The test drags from it onto the
# program with the X server's own pointer (xdotool), so the drop travels the
# whole real road: XDND, GTK, the program's drop handler, the page.
#
# Usage: sorgente_drop.py <x> <y> <file>...
# Prints "pronto" once the window is on screen, "dato" when a drop took the
# files.
import sys
from pathlib import Path

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def main():
    x, y = int(sys.argv[1]), int(sys.argv[2])
    uris = [Path(f).resolve().as_uri() for f in sys.argv[3:]]
    finestra = Gtk.Window(title="sorgente-drop")
    finestra.set_default_size(160, 100)
    finestra.move(x, y)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="files"))
    finestra.add(area)
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    area.drag_source_add_uri_targets()

    def dati(_w, _ctx, selezione, _info, _tempo):
        selezione.set_uris(uris)
        print("dato", flush=True)

    area.connect("drag-data-get", dati)
    finestra.connect("map-event", lambda *_: print("pronto", flush=True))
    finestra.connect("destroy", Gtk.main_quit)
    finestra.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
