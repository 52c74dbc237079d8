#!/usr/bin/env python3
"""Every Russian text of the program must be translatable.

Runs lupdate over the source folders into a temporary .ts file, then reads
every string literal of those folders' sources (comments skipped, tests are
elsewhere) and names, by file and line, each literal with Cyrillic letters
that lupdate did not list: one that stands in no tr(), translate(),
QT_TR_NOOP or QT_TRANSLATE_NOOP. Exit status: 0 none found (or --report-only),
1 some found, 2 lupdate failed, 77 lupdate is not installed.

    scripts/check-texts.py [--lupdate PATH] [--report-only] [SOURCE_ROOT]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

FOLDERS = ["assets", "platform", "store", "probe", "traffic", "settings", "viewer", "shell"]
EXTENSIONS = (".cpp", ".h")
CYRILLIC = re.compile("[\u0400-\u052f]")
# A translation call names its text on the call's line or a few lines below.
MAX_LINES_AFTER_CALL = 10

SIMPLE_ESCAPES = {
    "n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", "'": "'", '"': '"', "?": "?",
    "a": "\a", "b": "\b", "f": "\f", "v": "\v",
}


def decode_escapes(body):
    """The text of a literal's body with its escape sequences replaced."""
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\" or i + 1 >= len(body):
            out.append(c)
            i += 1
            continue
        e = body[i + 1]
        if e == "x":
            m = re.match(r"[0-9A-Fa-f]+", body[i + 2:])
            digits = m.group(0) if m else ""
            out.append(chr(int(digits, 16)) if digits else "x")
            i += 2 + len(digits)
        elif e in "uU":
            n = 4 if e == "u" else 8
            digits = body[i + 2:i + 2 + n]
            try:
                out.append(chr(int(digits, 16)))
                i += 2 + n
            except ValueError:
                out.append(e)
                i += 2
        elif e in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(chr(int(m.group(0), 8)))
            i += 1 + len(m.group(0))
        else:
            out.append(SIMPLE_ESCAPES.get(e, e))
            i += 2
    return "".join(out)


def string_literals(text):
    """(line, decoded text) of each string literal of C++ source, in order.

    Comments, character literals and numbers with digit separators are
    skipped; raw strings and encoding prefixes are understood.
    """
    literals = []
    i = 0
    line = 1
    n = len(text)
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
        elif c.isdigit() or (c == "." and i + 1 < n and text[i + 1].isdigit()):
            # A pp-number: 1'000, 0x1p-3, 1e+5.
            j = i + 1
            while j < n and (text[j].isalnum() or text[j] in "_.'" or
                             (text[j] in "+-" and text[j - 1] in "eEpP")):
                j += 1
            i = j
        elif c.isalpha() or c == "_":
            j = i + 1
            while j < n and (text[j].isalnum() or text[j] == "_"):
                j += 1
            word = text[i:j]
            if j < n and text[j] == '"' and word in ("R", "u8R", "uR", "UR", "LR"):
                close = text.find("(", j + 1)
                delimiter = text[j + 1:close]
                end = text.find(")" + delimiter + '"', close + 1)
                end = n if end < 0 else end
                body = text[close + 1:end]
                literals.append((line, body))
                line += text.count("\n", j, end)
                i = end + len(delimiter) + 2
            else:
                # An encoding prefix leaves the quote to the next round.
                i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            if c == '"':
                literals.append((line, decode_escapes(text[i + 1:j])))
            i = j + 1
        else:
            i += 1
    return literals


def source_files(root):
    for folder in FOLDERS:
        for directory, subdirs, files in os.walk(os.path.join(root, folder)):
            subdirs.sort()
            for name in sorted(files):
                if name.endswith(EXTENSIONS):
                    yield os.path.join(directory, name)


def listed_messages(lupdate, root, workdir):
    """{absolute file: [(line of the call, source text)]} as lupdate lists them."""
    ts = os.path.join(workdir, "texts.ts")
    folders = [os.path.join(root, f) for f in FOLDERS if os.path.isdir(os.path.join(root, f))]
    result = subprocess.run([lupdate, "-silent", "-locations", "absolute", "-extensions", "cpp,h"] + folders +
                            ["-I", root, "-ts", ts], capture_output=True, text=True)
    if result.returncode != 0 or not os.path.exists(ts):
        sys.stderr.write(result.stdout + result.stderr)
        sys.stderr.write("check-texts: lupdate failed (status %d)\n" % result.returncode)
        sys.exit(2)
    # lupdate's own warnings (a tr() it cannot place, say) are worth seeing.
    if result.stderr.strip():
        sys.stderr.write(result.stderr)
    messages = {}
    for message in ET.parse(ts).getroot().iter("message"):
        source = message.findtext("source") or ""
        for location in message.iter("location"):
            path = os.path.normpath(os.path.join(workdir, location.get("filename", "")))
            messages.setdefault(path, []).append((int(location.get("line", "0")), source))
    return messages


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--lupdate", default=os.environ.get("LUPDATE", "/usr/lib/qt6/bin/lupdate"))
    parser.add_argument("--report-only", action="store_true",
                        help="print what is found, but exit 0 (while folders are still being converted)")
    args = parser.parse_args()
    root = os.path.realpath(args.root)
    lupdate = args.lupdate if os.path.isfile(args.lupdate) else shutil.which(args.lupdate)
    if not lupdate:
        print("check-texts: %s not found (Debian package qt6-l10n-tools); not checked" % args.lupdate)
        return 77

    with tempfile.TemporaryDirectory(prefix="check-texts-") as workdir:
        messages = listed_messages(lupdate, root, workdir)

    found = 0
    for path in source_files(root):
        with open(path, encoding="utf-8") as f:
            literals = string_literals(f.read())
        listed = messages.get(os.path.realpath(path), [])
        for line, text in literals:
            if not CYRILLIC.search(text):
                continue
            if any(call <= line <= call + MAX_LINES_AFTER_CALL and text in source for call, source in listed):
                continue
            found += 1
            shown = text.replace("\\", "\\\\").replace("\n", "\\n").replace('"', '\\"')
            print('%s:%d: Russian text outside a translation context: "%s"' % (os.path.relpath(path, root), line,
                                                                               shown))
    if found:
        print("check-texts: %d literal(s) with Russian text that lupdate does not list" % found)
        return 0 if args.report_only else 1
    print("check-texts: every Russian text of %s is listed by lupdate" % ", ".join(FOLDERS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
