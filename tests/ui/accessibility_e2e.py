#!/usr/bin/env python3
"""The real program's window as a screen reader finds it: Keyharp started on
the test servers (tools/with-test-services.sh) with Qt's accessibility on,
its tree read over a real AT-SPI bus (at-spi2-core, started by the private
session bus on demand) with pyatspi. For each locale: the window by its
title, the key chart's cells as labels in reading order with their names in
that language, then the usage box as a text whose contents are the usage
text; the usage box the only control that takes the focus.

  accessibility_e2e.py KEYHARP_EXE

The expected words come from the translation files themselves. Exits 77
(skipped) without the servers or pyatspi, unless KEYHARP_TEST_SERVICES=1 asks
for failure instead."""

import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import keyharp_run  # noqa: E402
from keyharp_run import wait_until  # noqa: E402

ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
PO_DIR = os.path.join(ROOT, "i18n", "po")
EXE = ""

# The chart's cells in reading order: the corner, the keypad digits along the
# top, the note letters down the side.
DIGITS = "01234567"
LETTERS = "abcdefg"


def skip_or_fail(why):
    if os.environ.get("KEYHARP_TEST_SERVICES") == "1":
        print(why, file=sys.stderr)
        sys.exit(1)
    print("skipped: " + why, file=sys.stderr)
    sys.exit(77)


def read_po(path):
    """msgctxt -> msgstr (msgid for the template), C escapes undone."""
    texts = {}
    entry = {}
    field = None

    def finish():
        if "msgctxt" in entry:
            texts[entry["msgctxt"]] = entry.get("msgstr") or entry.get("msgid", "")
        entry.clear()

    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            m = re.match(r'^(msgctxt|msgid|msgstr) "(.*)"$', line)
            if m:
                if m.group(1) == "msgctxt" or (m.group(1) == "msgid" and field not in ("msgctxt",)):
                    finish()
                field = m.group(1)
                entry[field] = m.group(2)
            elif re.match(r'^"(.*)"$', line) and field:
                entry[field] += line[1:-1]
            elif not line.strip():
                finish()
                field = None
    finish()
    unescape = {"n": "\n", "t": "\t", '"': '"', "\\": "\\"}
    return {k: re.sub(r'\\(.)', lambda m: unescape.get(m.group(1), m.group(1)), v) for k, v in texts.items()}


def texts_for(language):
    english = read_po(os.path.join(PO_DIR, "keyharp.pot"))
    if language == "en":
        return english
    own = read_po(os.path.join(PO_DIR, language + ".po"))
    return {k: own.get(k) or v for k, v in english.items()}


def expected_tree(language):
    t = texts_for(language)
    cells = [("label", "Keyharp")]
    cells += [("label", t["chart.keypad"].replace("%1", d)) for d in DIGITS]
    cells += [("label", t["chart.row." + letter]) for letter in LETTERS]
    usage = "\n".join([t["usage.title"], t["usage.notes"], t["usage.octaves"], "", t["usage.start"]])
    return cells, t["usage.name"], usage


class WindowForScreenReaders(unittest.TestCase):
    def run_keyharp(self, environment):
        return keyharp_run.Run(self, EXE, dict(environment, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"),
                               prefix="keyharp-a11y-")

    def frame_of(self, program):
        def find():
            desktop = pyatspi.Registry.getDesktop(0)
            for app in desktop:
                try:
                    if app is None or app.get_process_id() != program.pid:
                        continue
                    for window in app:
                        if window.getRoleName() == "frame" and window.name == "Keyharp" and window.childCount > 0:
                            return window
                except Exception:  # an application going away while it is read
                    continue
            return None
        return wait_until(find, 30)

    def check(self, language, environment):
        program = self.run_keyharp(environment)
        frame = self.frame_of(program)
        self.assertIsNotNone(frame, "Keyharp's window never showed on the accessibility bus")
        cells, usage_name, usage = expected_tree(language)

        children = [frame.getChildAtIndex(i) for i in range(frame.childCount)]
        found = [(child.getRoleName(), child.name) for child in children]
        self.assertEqual(found[:-1], cells)
        box = children[-1]
        self.assertEqual((box.getRoleName(), box.name), ("text", usage_name))
        contents = box.queryText()
        self.assertEqual(contents.getText(0, contents.characterCount).replace("\r\n", "\n"), usage)
        self.assertTrue(box.getState().contains(pyatspi.STATE_EDITABLE))

        # Only the usage box takes the focus; the labels (and the banner,
        # which is not in the tree at all) never do.
        for child in children[:-1]:
            self.assertFalse(child.getState().contains(pyatspi.STATE_FOCUSABLE), child.name)
        self.assertTrue(box.getState().contains(pyatspi.STATE_FOCUSABLE))

    def test_german(self):
        self.check("de", {"LANG": "de_DE.UTF-8"})

    def test_chinese(self):
        self.check("zh", {"LANG": "zh_CN.UTF-8"})

    def test_c_locale_english(self):
        self.check("en", {"LANG": "C.UTF-8", "LANGUAGE": "fr"})

    def test_language_list(self):
        self.check("ru", {"LANG": "en_US.UTF-8", "LANGUAGE": "eo:ru"})


def main():
    global EXE, pyatspi
    EXE = sys.argv.pop(1)
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        skip_or_fail("needs an X display and a session bus (tools/with-test-services.sh)")
    try:
        import pyatspi as module
    except ImportError:
        skip_or_fail("needs python3-pyatspi")
    pyatspi = module
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
