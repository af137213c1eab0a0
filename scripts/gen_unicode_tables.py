#!/usr/bin/env python3
"""Writes the regex engine's Unicode tables as C++ sources from the Unicode
Character Database files of one version.

    scripts/gen_unicode_tables.py [--ucd DIR] [--out DIR]

DIR for --ucd defaults to ../shared/ucd-16.0.0 beside the repository, --out to
src/regex/unicode. Three files are written: unicode_property_data.cpp (range tables,
property rows, aliases), unicode_fold_data.cpp (simple case folding) and
unicode_name_data.cpp (character names). Every count the engine relies on is
checked; a mismatch stops the script before anything is written, so a new
data version cannot slip in unnoticed."""
import argparse
import pathlib
import re
import sys

sys.dont_write_bytecode = True  # no compiled files left in the source tree
from cpp_source import wrap  # noqa: E402

VERSION = "16.0.0"
MAX_CODE_POINT = 0x10FFFF

GENERAL_CATEGORIES = [
    "L", "M", "N", "P", "S", "Z", "C",
    "Cc", "Cf", "Cn", "Co", "Cs", "Ll", "Lm", "Lo", "Lt", "Lu", "Mc", "Me", "Mn",
    "Nd", "Nl", "No", "Pc", "Pd", "Pe", "Pf", "Pi", "Po", "Ps", "Sc", "Sk", "Sm",
    "So", "Zl", "Zp", "Zs",
]

BINARY_PROPERTIES = [
    "ASCII_Hex_Digit", "Alphabetic", "Bidi_Control", "Case_Ignorable", "Cased",
    "Changes_When_Casefolded", "Changes_When_Casemapped", "Changes_When_Lowercased",
    "Changes_When_Titlecased", "Changes_When_Uppercased", "Dash",
    "Default_Ignorable_Code_Point", "Deprecated", "Diacritic", "Emoji", "Emoji_Component",
    "Emoji_Modifier", "Emoji_Modifier_Base", "Emoji_Presentation", "Extended_Pictographic",
    "Extender", "Grapheme_Base", "Grapheme_Extend", "Grapheme_Link", "Hex_Digit", "Hyphen",
    "IDS_Binary_Operator", "IDS_Trinary_Operator", "IDS_Unary_Operator",
    "ID_Compat_Math_Continue", "ID_Compat_Math_Start", "ID_Continue", "ID_Start",
    "Ideographic", "Join_Control", "Logical_Order_Exception", "Lowercase", "Math",
    "Modifier_Combining_Mark", "Noncharacter_Code_Point", "Other_Alphabetic",
    "Other_Default_Ignorable_Code_Point", "Other_Grapheme_Extend", "Other_ID_Continue",
    "Other_ID_Start", "Other_Lowercase", "Other_Math", "Other_Uppercase", "Pattern_Syntax",
    "Pattern_White_Space", "Prepended_Concatenation_Mark", "Quotation_Mark", "Radical",
    "Regional_Indicator", "Sentence_Terminal", "Soft_Dotted", "Terminal_Punctuation",
    "Unified_Ideograph", "Uppercase", "Variation_Selector", "White_Space", "XID_Continue",
    "XID_Start",
]

# The names given by rule rather than stored: (prefix, first, last), in the
# order the lookup tries them.
COMPUTED_NAME_RANGES = [
    ("CJK UNIFIED IDEOGRAPH-", 0x3400, 0x4DBF),
    ("CJK UNIFIED IDEOGRAPH-", 0x4E00, 0x9FFF),
    ("TANGUT IDEOGRAPH-", 0x17000, 0x187F7),
    ("TANGUT IDEOGRAPH-", 0x18D00, 0x18D08),
    ("CJK UNIFIED IDEOGRAPH-", 0x20000, 0x2A6DF),
    ("CJK UNIFIED IDEOGRAPH-", 0x2A700, 0x2B739),
    ("CJK UNIFIED IDEOGRAPH-", 0x2B740, 0x2B81D),
    ("CJK UNIFIED IDEOGRAPH-", 0x2B820, 0x2CEA1),
    ("CJK UNIFIED IDEOGRAPH-", 0x2CEB0, 0x2EBE0),
    ("CJK UNIFIED IDEOGRAPH-", 0x2EBF0, 0x2EE5D),
    ("CJK UNIFIED IDEOGRAPH-", 0x30000, 0x3134A),
    ("CJK UNIFIED IDEOGRAPH-", 0x31350, 0x323AF),
]

EXPECTED = {
    "fold entries": 2938,
    "fold code points": 3034,
    "digit ranges": 71,
    "space ranges": 10,
    "word ranges": 796,
    "general categories": 37,
    "scripts": 170,
    "binary properties": 63,
    "property rows": 270,
    "binary aliases": 56,
    "general category aliases": 42,
    "names": 40490,
    "name blocks": 1266,
    "names in the last block": 10,
    "longest name": 88,
    "leading jamo": 19,
    "vowel jamo": 21,
    "trailing jamo": 28,
}

NAMES_PER_BLOCK = 32
LENGTH_BIAS = 32


class DataError(Exception):
    pass


def data_lines(path):
    """The data lines of a UCD file as lists of stripped fields."""
    for raw in path.read_text(encoding="utf-8").splitlines():
        line = raw.split("#", 1)[0].strip()
        if line:
            yield [field.strip() for field in line.split(";")]


def code_points(field):
    if ".." in field:
        lo, hi = field.split("..")
        return int(lo, 16), int(hi, 16)
    cp = int(field, 16)
    return cp, cp


def check_version(path):
    first = path.read_text(encoding="utf-8").split("\n", 1)[0]
    m = re.match(r"#\s*\S+?-(\d+\.\d+\.\d+)\.txt", first)
    if m and m.group(1) != VERSION:
        raise DataError(f"{path.name} is version {m.group(1)}, not {VERSION}")


def canonical(ranges):
    """Sorted, disjoint, non-adjacent ranges."""
    out = []
    for lo, hi in sorted(ranges):
        if out and lo <= out[-1][1] + 1:
            out[-1] = (out[-1][0], max(out[-1][1], hi))
        else:
            out.append((lo, hi))
    return out


def union(*lists):
    return canonical([r for lst in lists for r in lst])


def read_properties(path, wanted, sets):
    """Adds the ranges of the wanted binary properties of a PropList-style file."""
    for fields in data_lines(path):
        if len(fields) == 2 and fields[1] in wanted:
            sets.setdefault(fields[1], []).append(code_points(fields[0]))


def read_general_categories(ucd):
    cats = {}
    for fields in data_lines(ucd / "extracted" / "DerivedGeneralCategory.txt"):
        cats.setdefault(fields[1], []).append(code_points(fields[0]))
    two = {k: canonical(v) for k, v in cats.items()}
    out = {}
    for name in GENERAL_CATEGORIES:
        if len(name) == 1:
            out[name] = union(*[v for k, v in two.items() if k[0] == name])
        else:
            if name not in two:
                raise DataError(f"general category {name} has no ranges")
            out[name] = two[name]
    covered = union(*[v for k, v in two.items()])
    if covered != [(0, MAX_CODE_POINT)]:
        raise DataError("the general categories do not cover every code point")
    return out


def read_scripts(ucd):
    scripts = {}
    for fields in data_lines(ucd / "Scripts.txt"):
        scripts.setdefault(fields[1], []).append(code_points(fields[0]))
    scripts.pop("Unknown", None)
    names = sorted(scripts)  # byte order: New_Tai_Lue before Newa
    return names, {k: canonical(v) for k, v in scripts.items()}


def read_binary_properties(ucd):
    wanted = set(BINARY_PROPERTIES)
    sets = {}
    for rel in ("PropList.txt", "DerivedCoreProperties.txt", "emoji/emoji-data.txt"):
        read_properties(ucd / rel, wanted, sets)
    missing = [p for p in BINARY_PROPERTIES if p not in sets]
    if missing:
        raise DataError("binary properties without data: " + ", ".join(missing))
    return {k: canonical(v) for k, v in sets.items()}


def read_binary_aliases(ucd):
    """Short and alternate names of the chosen binary properties: the short
    names in byte order, then the alternates."""
    short, alternate = [], []
    section = None
    for raw in (ucd / "PropertyAliases.txt").read_text(encoding="utf-8").splitlines():
        if raw.startswith("# ") and raw.strip("# ").endswith("Properties"):
            section = raw.strip("# ")
            continue
        line = raw.split("#", 1)[0].strip()
        if not line or section != "Binary Properties":
            continue
        fields = [f.strip() for f in line.split(";")]
        long_name = fields[1]
        if long_name not in BINARY_PROPERTIES:
            continue
        if fields[0] != long_name:
            short.append((fields[0], long_name))
        alternate.extend((a, long_name) for a in fields[2:])
    return sorted(short) + alternate


def read_general_category_aliases(ucd):
    pairs = []
    for fields in data_lines(ucd / "PropertyValueAliases.txt"):
        if fields[0] == "gc":
            pairs.extend((alias, fields[1]) for alias in fields[2:])
    return pairs


def read_fold_classes(ucd):
    """Every code point with simple case-fold partners, and those partners."""
    parent = {}

    def find(x):
        while parent.setdefault(x, x) != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    for fields in data_lines(ucd / "CaseFolding.txt"):
        if fields[1] in ("C", "S"):
            a, b = find(int(fields[0], 16)), find(int(fields[2], 16))
            if a != b:
                parent[max(a, b)] = min(a, b)
    classes = {}
    for cp in list(parent):
        classes.setdefault(find(cp), []).append(cp)
    entries = []
    for members in classes.values():
        for cp in members:
            entries.append((cp, sorted(m for m in members if m != cp)))
    entries.sort()
    return entries


def read_names(ucd):
    names = {}
    for fields in data_lines(ucd / "UnicodeData.txt"):
        if fields[1].startswith("<"):
            continue
        names[fields[1]] = int(fields[0], 16)
    for fields in data_lines(ucd / "NameAliases.txt"):
        if fields[1] in names:
            raise DataError(f"alias {fields[1]} names a second code point")
        names[fields[1]] = int(fields[0], 16)
    for name in names:
        if not re.fullmatch(r"[A-Z0-9 -]+", name):
            raise DataError(f"name {name!r} holds a byte outside A-Z, 0-9, blank and hyphen")
    return sorted(names.items(), key=lambda kv: kv[0].encode())


def read_computed_name_ranges(ucd):
    ranges, first = [], None
    for fields in data_lines(ucd / "UnicodeData.txt"):
        m = re.fullmatch(r"<(CJK Ideograph|Tangut Ideograph)[^,]*, (First|Last)>", fields[1])
        if not m:
            continue
        if m.group(2) == "First":
            first = int(fields[0], 16)
        else:
            prefix = "CJK UNIFIED IDEOGRAPH-" if m.group(1).startswith("CJK") else "TANGUT IDEOGRAPH-"
            ranges.append((prefix, first, int(fields[0], 16)))
    if ranges != COMPUTED_NAME_RANGES:
        raise DataError("the ideograph ranges of UnicodeData.txt differ from the computed-name table")
    return ranges


def read_jamo(ucd):
    short = {}
    for fields in data_lines(ucd / "Jamo.txt"):
        short[int(fields[0], 16)] = fields[1]
    leading = [short[cp] for cp in range(0x1100, 0x1113)]
    vowels = [short[cp] for cp in range(0x1161, 0x1176)]
    trailing = [""] + [short[cp] for cp in range(0x11A8, 0x11C3)]
    return leading, vowels, trailing


def front_code(names):
    """The front-coded byte stream of the sorted names and the offset of each
    block of NAMES_PER_BLOCK names."""
    stream, offsets = bytearray(), []
    previous = b""
    for i, name in enumerate(n.encode() for n in names):
        if i % NAMES_PER_BLOCK == 0:
            offsets.append(len(stream))
            stream.append(LENGTH_BIAS + len(name))
            stream += name
        else:
            shared = 0
            while shared < min(len(name), len(previous)) and name[shared] == previous[shared]:
                shared += 1
            stream.append(LENGTH_BIAS + shared)
            stream.append(LENGTH_BIAS + len(name) - shared)
            stream += name[shared:]
        previous = name
    return bytes(stream), offsets


def check(name, value):
    if value != EXPECTED[name]:
        raise DataError(f"{name}: expected {EXPECTED[name]}, found {value}")


# ---------------------------------------------------------------- C++ output

HEADER = """// Generated by scripts/gen_unicode_tables.py from the Unicode Character
// Database {version}. Do not edit; run the script again instead.
#include "regex/unicode/unicode_data.h"

namespace sorvik {{
"""
FOOTER = "\n}  // namespace sorvik\n"


def range_items(ranges):
    return [f"{{0x{lo:X}, 0x{hi:X}}}" for lo, hi in ranges]


def range_array(name, count_name, ranges):
    return (f"const CodePointRange {name}[{count_name}] = {{\n"
            + wrap(range_items(ranges)) + "\n};\n")


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def property_source(rows, binary_aliases, gc_aliases, digit, space, word):
    pool, row_items = [], []
    for name, ranges in rows:
        row_items.append(f"{{{c_string(name)}, {len(pool)}, {len(ranges)}}}")
        pool.extend(ranges)
    out = [HEADER.format(version=VERSION)]
    out.append(f'const char kUnicodeVersion[] = "{VERSION}";\n')
    out.append(f"const CodePointRange kUnicodeRangePool[{len(pool)}] = {{\n"
               + wrap(range_items(pool)) + "\n};\n")
    out.append(f"const std::size_t kUnicodeRangePoolSize = {len(pool)};\n")
    out.append("const UnicodePropertyRow kUnicodePropertyRows[kUnicodePropertyRowCount] = {\n"
               + wrap(row_items) + "\n};\n")
    for array, pairs in (("kBinaryPropertyAliases[kBinaryPropertyAliasCount]", binary_aliases),
                         ("kGeneralCategoryAliases[kGeneralCategoryAliasCount]", gc_aliases)):
        items = [f"{{{c_string(a)}, {c_string(t)}}}" for a, t in pairs]
        out.append(f"const UnicodePropertyAlias {array} = {{\n" + wrap(items) + "\n};\n")
    out.append(range_array("kUnicodeDigitRanges", "kUnicodeDigitRangeCount", digit))
    out.append(range_array("kUnicodeSpaceRanges", "kUnicodeSpaceRangeCount", space))
    out.append(range_array("kUnicodeWordRanges", "kUnicodeWordRangeCount", word))
    out.append(range_array("kUnicodeAnyRanges", "kUnicodeAnyRangeCount",
                           [(0, 0xD7FF), (0xE000, MAX_CODE_POINT)]))
    return "\n".join(out) + FOOTER


def fold_source(entries):
    members, items = [], []
    for cp, partners in entries:
        items.append(f"{{0x{cp:X}, {len(members)}, {len(partners)}}}")
        members.extend(partners)
    out = [HEADER.format(version=VERSION)]
    out.append("const SimpleFoldEntry kSimpleFoldEntries[kSimpleFoldEntryCount] = {\n"
               + wrap(items) + "\n};\n")
    out.append("const std::uint32_t kSimpleFoldMembers[kSimpleFoldMemberCount] = {\n"
               + wrap(f"0x{m:X}" for m in members) + "\n};\n")
    return "\n".join(out) + FOOTER


def string_literal_lines(data, width=96):
    # Every byte of the stream is printable ASCII, so it is kept as text: a
    # long string literal compiles far faster than a list of numbers.
    lines, line = [], ""
    for byte in data:
        ch = chr(byte)
        piece = "\\" + ch if ch in '"\\' else ch
        if len(line) + len(piece) > width:
            lines.append('    "' + line + '"')
            line = ""
        line += piece
    if line:
        lines.append('    "' + line + '"')
    return "\n".join(lines)


def name_source(names, stream, offsets, computed, jamo):
    out = [HEADER.format(version=VERSION)]
    out.append("const char kCharacterNameStream[] =\n" + string_literal_lines(stream) + ";\n")
    out.append(f"const std::size_t kCharacterNameStreamSize = {len(stream)};\n"
               "static_assert(sizeof(kCharacterNameStream) == kCharacterNameStreamSize + 1);\n")
    out.append("const std::uint32_t kCharacterNameBlocks[kCharacterNameBlockCount] = {\n"
               + wrap(str(o) for o in offsets) + "\n};\n")
    out.append("const std::uint32_t kCharacterNameCodePoints[kCharacterNameCount] = {\n"
               + wrap(f"0x{cp:X}" for _, cp in names) + "\n};\n")
    rows = [f"{{{c_string(p)}, 0x{lo:X}, 0x{hi:X}}}" for p, lo, hi in computed]
    out.append("const ComputedNameRange kComputedNameRanges[kComputedNameRangeCount] = {\n"
               + "\n".join("    " + r + "," for r in rows) + "\n};\n")
    for array, names_ in zip(("kHangulLeadingNames[kHangulLeadingCount]",
                              "kHangulVowelNames[kHangulVowelCount]",
                              "kHangulTrailingNames[kHangulTrailingCount]"), jamo):
        out.append(f"const char* const {array} = {{\n"
                   + wrap(c_string(n) for n in names_) + "\n};\n")
    return "\n".join(out) + FOOTER


def generate(ucd):
    for rel in ("UnicodeData.txt", "NameAliases.txt", "CaseFolding.txt", "PropList.txt",
                "DerivedCoreProperties.txt", "Scripts.txt", "PropertyAliases.txt",
                "PropertyValueAliases.txt", "Jamo.txt", "emoji/emoji-data.txt",
                "extracted/DerivedGeneralCategory.txt"):
        if not (ucd / rel).is_file():
            raise DataError(f"missing {ucd / rel}")
        check_version(ucd / rel)

    categories = read_general_categories(ucd)
    script_names, scripts = read_scripts(ucd)
    binary = read_binary_properties(ucd)
    check("general categories", len(categories))
    check("scripts", len(script_names))
    check("binary properties", len(BINARY_PROPERTIES))
    rows = ([(n, categories[n]) for n in GENERAL_CATEGORIES]
            + [(n, scripts[n]) for n in script_names]
            + [(n, binary[n]) for n in BINARY_PROPERTIES])
    check("property rows", len(rows))
    lowered = [re.sub(r"[ _-]", "", n).lower() for n, _ in rows]
    if len(set(lowered)) != len(lowered):
        raise DataError("two property rows match each other loosely")

    binary_aliases = read_binary_aliases(ucd)
    gc_aliases = read_general_category_aliases(ucd)
    check("binary aliases", len(binary_aliases))
    check("general category aliases", len(gc_aliases))

    digit = categories["Nd"]
    space = binary["White_Space"]
    word = union(binary["Alphabetic"], categories["M"], categories["Nd"], categories["Pc"],
                 binary["Join_Control"])
    check("digit ranges", len(digit))
    check("space ranges", len(space))
    check("word ranges", len(word))

    folds = read_fold_classes(ucd)
    check("fold entries", len(folds))
    check("fold code points", sum(len(p) for _, p in folds))

    names = read_names(ucd)
    check("names", len(names))
    check("longest name", max(len(n) for n, _ in names))
    stream, offsets = front_code([n for n, _ in names])
    check("name blocks", len(offsets))
    check("names in the last block", len(names) - NAMES_PER_BLOCK * (len(offsets) - 1))
    if any(b < 32 or b > 126 for b in stream):
        raise DataError("the name stream holds a byte that is not printable")
    computed = read_computed_name_ranges(ucd)
    jamo = read_jamo(ucd)
    check("leading jamo", len(jamo[0]))
    check("vowel jamo", len(jamo[1]))
    check("trailing jamo", len(jamo[2]))
    if jamo[0][11] != "":
        raise DataError("the twelfth leading jamo has a short name")

    return {
        "unicode_property_data.cpp": property_source(rows, binary_aliases, gc_aliases,
                                                     digit, space, word),
        "unicode_fold_data.cpp": fold_source(folds),
        "unicode_name_data.cpp": name_source(names, stream, offsets, computed, jamo),
        "stream size": len(stream),
    }


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--ucd", type=pathlib.Path, default=root.parent / "shared" / "ucd-16.0.0",
                        help="folder of the UCD files (default: %(default)s)")
    parser.add_argument("--out", type=pathlib.Path, default=root / "src" / "regex" / "unicode",
                        help="folder the sources are written to (default: %(default)s)")
    args = parser.parse_args()
    try:
        files = generate(args.ucd)
    except (DataError, OSError, ValueError, KeyError, IndexError) as error:
        print(f"gen_unicode_tables: {error}", file=sys.stderr)
        return 1
    stream_size = files.pop("stream size")
    args.out.mkdir(parents=True, exist_ok=True)
    for name, text in files.items():
        (args.out / name).write_text(text, encoding="utf-8", newline="\n")
    print(f"gen_unicode_tables: wrote {len(files)} files to {args.out} "
          f"(name stream {stream_size} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
