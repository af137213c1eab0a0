#!/usr/bin/env python3
"""Writes the transcoder's index tables as a C++ source from the Encoding
Standard's indexes, as Debian's package libjs-text-encoding (0.7.0-5) ships
them in encoding-indexes.js.

    scripts/gen_encoding_tables.py [--indexes FILE] [--out DIR]

The package is not a build dependency; install it by hand to regenerate:

    apt-get install -y libjs-text-encoding

FILE defaults to /usr/share/javascript/text-encoding/encoding-indexes.js, DIR
to src/service/transcode. One file is written: encoding_index_data.cpp. Only
the file's index arrays are read, as JSON data; none of its code is run or
used. Every length and the values the decoders are known by are checked
first; a mismatch stops the script before anything is written."""
import argparse
import json
import pathlib
import sys

sys.dont_write_bytecode = True  # no compiled files left in the source tree
from cpp_source import wrap  # noqa: E402

DEFAULT_INDEXES = pathlib.Path("/usr/share/javascript/text-encoding/encoding-indexes.js")
OUTPUT_NAME = "encoding_index_data.cpp"

# The single-byte encodings in the order of their encoding ids, 6 to 32.
SINGLE_BYTE = [
    "ibm866", "iso-8859-2", "iso-8859-3", "iso-8859-4", "iso-8859-5", "iso-8859-6",
    "iso-8859-7", "iso-8859-8", "iso-8859-10", "iso-8859-13", "iso-8859-14",
    "iso-8859-15", "iso-8859-16", "koi8-r", "koi8-u", "macintosh", "windows-874",
    "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254",
    "windows-1255", "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic",
]

# Entries of each multi-byte index once trailing nulls are trimmed; the
# ranges index counts (pointer, code point) pairs.
MULTI_BYTE = {
    "jis0208": 11104,
    "jis0212": 7211,
    "euc-kr": 23750,
    "big5": 19782,
    "gb18030": 23940,
}
GB18030_RANGES = 207

# (index, pointer, code point or None for unmapped): values the decoders'
# known answers rest on.
KNOWN_VALUES = [
    ("windows-1252", 0x00, 0x20AC),
    ("windows-1252", 0x1F, 0x0178),
    ("iso-8859-6", 0x21, None),
    ("jis0208", 7 * 188 + 0x9F - 0x41, 0x4E9C),  # Shift_JIS 88 9F
    ("jis0208", 15 * 94, 0x4E9C),                # EUC-JP B0 A1
    ("jis0212", 15 * 94, 0x4E02),                # EUC-JP 8F B0 A1
    ("euc-kr", 47 * 190 + 0x60, 0xAC00),         # EUC-KR B0 A1
    ("big5", 35 * 157, 0x4E00),                  # Big5 A4 40
    ("gb18030", 47 * 190 + 0x60, 0x554A),        # gb18030 B0 A1
]


class DataError(Exception):
    pass


def read_indexes(path):
    """The indexes object of the file: the text between the assignment and
    the closing brace, read as JSON."""
    text = path.read_text(encoding="utf-8")
    marker = 'global["encoding-indexes"] ='
    start = text.find(marker)
    if start < 0:
        raise DataError(f"{path}: no indexes object")
    start += len(marker)
    end = text.find("};", start)
    if end < 0:
        raise DataError(f"{path}: the indexes object does not end")
    try:
        indexes = json.loads(text[start:end + 1])
    except json.JSONDecodeError as error:
        raise DataError(f"{path}: the indexes object is not plain data ({error})") from None
    if not isinstance(indexes, dict):
        raise DataError(f"{path}: the indexes are not an object")
    return indexes


def trimmed(values):
    end = len(values)
    while end and values[end - 1] is None:
        end -= 1
    return values[:end]


def code_points(name, values, limit):
    """The entries as integers, 0 for unmapped; each one in range and none
    of them 0, which would read as unmapped."""
    out = []
    for pointer, value in enumerate(values):
        if value is None:
            out.append(0)
        elif isinstance(value, int) and not isinstance(value, bool) and 0 < value <= limit:
            out.append(value)
        else:
            raise DataError(f"{name}: pointer {pointer} holds {value!r}")
    return out


def check_count(name, expected, found):
    if expected != found:
        raise DataError(f"{name}: expected {expected} entries, found {found}")


def read_tables(indexes):
    expected = set(SINGLE_BYTE) | set(MULTI_BYTE) | {"gb18030-ranges"}
    names = set(indexes)
    if names != expected:
        extra = ", ".join(sorted(names - expected)) or "none"
        missing = ", ".join(sorted(expected - names)) or "none"
        raise DataError(f"index names differ: extra {extra}; missing {missing}")
    for name in names:
        if not isinstance(indexes[name], list):
            raise DataError(f"{name}: not an array")

    tables = {}
    for name in SINGLE_BYTE:
        check_count(name, 128, len(indexes[name]))
        tables[name] = code_points(name, indexes[name], 0xFFFF)
    for name, count in MULTI_BYTE.items():
        values = trimmed(indexes[name])
        check_count(name, count, len(values))
        tables[name] = code_points(name, values, 0x10FFFF if name == "big5" else 0xFFFF)
    if not any(v > 0xFFFF for v in tables["big5"]):
        raise DataError("big5: no code point above U+FFFF")

    ranges = indexes["gb18030-ranges"]
    check_count("gb18030-ranges", GB18030_RANGES, len(ranges))
    pairs = []
    for pair in ranges:
        if (not isinstance(pair, list) or len(pair) != 2
                or not all(isinstance(v, int) and 0 <= v <= 0x10FFFF for v in pair)):
            raise DataError(f"gb18030-ranges: {pair!r} is not a (pointer, code point) pair")
        pairs.append((pair[0], pair[1]))
    if any(a[0] >= b[0] for a, b in zip(pairs, pairs[1:])):
        raise DataError("gb18030-ranges: pointers do not increase")
    if pairs[0] != (0, 0x80):
        raise DataError(f"gb18030-ranges: first pair is {pairs[0]}, expected (0, 128)")
    tables["gb18030-ranges"] = pairs

    for name, pointer, value in KNOWN_VALUES:
        found = tables[name][pointer] or None
        if found != value:
            raise DataError(f"{name}: pointer {pointer} is {shown(found)}, expected {shown(value)}")
    return tables


def shown(code_point):
    return "unmapped" if code_point is None else f"U+{code_point:04X}"


# ---------------------------------------------------------------- C++ output

HEADER = """// Generated by scripts/gen_encoding_tables.py from the Encoding Standard's
// indexes (encoding-indexes.js of Debian's libjs-text-encoding 0.7.0-5).
// Do not edit; run the script again instead.
#include "service/transcode/encoding_index_data.h"

namespace sorvik {
"""
FOOTER = "\n}  // namespace sorvik\n"

# The arrays take their bounds from their initializers, so that a header
# bound that disagrees is a conflicting declaration.
ARRAYS = [
    ("jis0208", "std::uint16_t", "kIndexJis0208"),
    ("jis0212", "std::uint16_t", "kIndexJis0212"),
    ("euc-kr", "std::uint16_t", "kIndexEucKr"),
    ("big5", "std::uint32_t", "kIndexBig5"),
    ("gb18030", "std::uint16_t", "kIndexGb18030"),
]


def hex_items(values):
    return [f"0x{v:X}" if v else "0" for v in values]


def source(tables):
    out = [HEADER]
    rows = []
    for name in SINGLE_BYTE:
        rows.append(f"    // {name}\n    {{\n" + wrap(hex_items(tables[name]), indent="        ")
                    + "\n    },")
    out.append("const std::uint16_t kSingleByteIndexes[][128] = {\n"
               + "\n".join(rows) + "\n};\n")
    for name, type_name, array in ARRAYS:
        out.append(f"const {type_name} {array}[] = {{\n" + wrap(hex_items(tables[name])) + "\n};\n")
    pairs = [f"{{{p}, 0x{c:X}}}" for p, c in tables["gb18030-ranges"]]
    out.append("const Gb18030Range kIndexGb18030Ranges[] = {\n"
               + wrap(pairs) + "\n};\n")
    return "\n".join(out) + FOOTER


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--indexes", type=pathlib.Path, default=DEFAULT_INDEXES,
                        help="the indexes file (default: %(default)s)")
    parser.add_argument("--out", type=pathlib.Path, default=root / "src" / "service" / "transcode",
                        help="folder the source is written to (default: %(default)s)")
    args = parser.parse_args()
    try:
        text = source(read_tables(read_indexes(args.indexes)))
    except (DataError, OSError, UnicodeDecodeError) as error:
        print(f"gen_encoding_tables: {error}", file=sys.stderr)
        return 1
    args.out.mkdir(parents=True, exist_ok=True)
    (args.out / OUTPUT_NAME).write_text(text, encoding="utf-8", newline="\n")
    print(f"gen_encoding_tables: wrote {OUTPUT_NAME} to {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
