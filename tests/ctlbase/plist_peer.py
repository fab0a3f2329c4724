#!/usr/bin/env python3
"""Independent side of the property-list tests: Python's plistlib reads what
our writer wrote and writes what our reader must read.

  plist_peer.py check <file>   exit 0 when the file holds SAMPLE
  plist_peer.py write <file>   writes SAMPLE
"""
import datetime
import plistlib
import sys

SAMPLE = {
    "name": "Printer <A> & 'B' \"C\"",
    "unicode": "\u65e5\u672c\u8a9e \u00e9\u00e8",
    "count": 42,
    "negative": -9007199254740993,
    "ratio": 0.1,
    "flag": True,
    "off": False,
    "blob": bytes(range(256)) + b"\x00\xff",
    "empty_blob": b"",
    "when": datetime.datetime(2026, 2, 28, 23, 59, 58),
    "list": ["a", 1, [], {}],
    "nested": {
        "inner": {"deep": [1, 2, {"x": "y"}]},
        "stamp": datetime.datetime(1999, 12, 31, 0, 0, 1),
        "bytes": b"\x01\x02\x03",
    },
    "spaces": "  two  blanks \t tab\nline",
}


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "write":
        with open(path, "wb") as f:
            plistlib.dump(SAMPLE, f, fmt=plistlib.FMT_XML)
        return 0
    with open(path, "rb") as f:
        got = plistlib.load(f)
    if got != SAMPLE:
        for k in SAMPLE:
            if got.get(k) != SAMPLE[k]:
                print("differs:", k, repr(got.get(k)), repr(SAMPLE[k]), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
