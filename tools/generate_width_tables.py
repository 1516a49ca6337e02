#!/usr/bin/env python3
"""Generates src/table/width_tables.cc, the data behind the display width of text:

- the non-printing and combining code points, fixed lists kept below;
- the wide (East_Asian_Width W or F, plus the blocks that default to W) and ambiguous (A) code points
  of Unicode 13.0, from tools/unicode-data/EastAsianWidth-13.0.0.txt;
- the Grapheme_Cluster_Break property of Unicode 12.0 merged with Extended_Pictographic of the emoji
  data 12.0, from GraphemeBreakProperty-12.0.0.txt and ExtendedPictographic-12.0.0.txt.

Every set is written as sorted ranges that neither overlap nor touch, so that a lookup is one binary
search. The range counts are checked: a changed data file must not slip through unnoticed."""

import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DATA = ROOT / "tools" / "unicode-data"
OUTPUT = ROOT / "src" / "table" / "width_tables.cc"

# Control and format characters that take no column.
NON_PRINTING = [
    (0x0000, 0x001F), (0x007F, 0x009F), (0x00AD, 0x00AD), (0x070F, 0x070F), (0x180B, 0x180E),
    (0x200B, 0x200F), (0x2028, 0x202E), (0x206A, 0x206F), (0xD800, 0xDFFF), (0xFEFF, 0xFEFF),
    (0xFFF9, 0xFFFB), (0xFFFE, 0xFFFF),
]

# Combining marks that take no column of their own.
COMBINING = [
    (0x0300, 0x036F), (0x0483, 0x0489), (0x07EB, 0x07F3), (0x0C00, 0x0C00), (0x0C04, 0x0C04),
    (0x0D00, 0x0D01), (0x135D, 0x135F), (0x1A7F, 0x1A7F), (0x1AB0, 0x1AC0), (0x1B6B, 0x1B73),
    (0x1DC0, 0x1DF9), (0x1DFB, 0x1DFF), (0x20D0, 0x20F0), (0x2CEF, 0x2CF1), (0x2DE0, 0x2DFF),
    (0x3099, 0x309A), (0xA66F, 0xA672), (0xA674, 0xA67D), (0xA69E, 0xA69F), (0xA6F0, 0xA6F1),
    (0xA8E0, 0xA8F1), (0xFE20, 0xFE2F), (0x101FD, 0x101FD), (0x10376, 0x1037A), (0x10EAB, 0x10EAC),
    (0x10F46, 0x10F50), (0x11300, 0x11301), (0x1133B, 0x1133C), (0x11366, 0x1136C), (0x11370, 0x11374),
    (0x16AF0, 0x16AF4), (0x1D165, 0x1D169), (0x1D16D, 0x1D172), (0x1D17B, 0x1D182), (0x1D185, 0x1D18B),
    (0x1D1AA, 0x1D1AD), (0x1D242, 0x1D244), (0x1E000, 0x1E006), (0x1E008, 0x1E018), (0x1E01B, 0x1E021),
    (0x1E023, 0x1E024), (0x1E026, 0x1E02A), (0x1E8D0, 0x1E8D6),
]

# Unassigned code points in these blocks are W by default (UAX #11); assigned ones keep their value.
DEFAULT_WIDE_BLOCKS = [
    (0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF), (0x20000, 0x2FFFD), (0x30000, 0x3FFFD),
]

# Property names of the data files and the enumerators of table::GraphemeProperty.
GRAPHEME_PROPERTIES = {
    "Prepend": "kPrepend",
    "CR": "kCr",
    "LF": "kLf",
    "Control": "kControl",
    "Extend": "kExtend",
    "Regional_Indicator": "kRegionalIndicator",
    "SpacingMark": "kSpacingMark",
    "L": "kL",
    "V": "kV",
    "T": "kT",
    "LV": "kLv",
    "LVT": "kLvt",
    "ZWJ": "kZwj",
    "Extended_Pictographic": "kExtendedPictographic",
}

EXPECTED_COUNTS = {"non-printing": 12, "combining": 43, "wide": 116, "ambiguous": 179}


def data_lines(name):
    for line in (DATA / name).read_text(encoding="utf-8").splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            yield line


def parse_range(field):
    first, _, last = field.strip().partition("..")
    return int(first, 16), int(last or first, 16)


def merge(ranges):
    """Sorted ranges with overlapping and touching ones joined."""
    merged = []
    for first, last in sorted(ranges):
        if merged and first <= merged[-1][1] + 1:
            merged[-1] = (merged[-1][0], max(merged[-1][1], last))
        else:
            merged.append((first, last))
    return merged


def check_disjoint(name, ranges):
    for (_, last), (first, _) in zip(ranges, ranges[1:]):
        assert last + 1 < first, f"{name}: ranges overlap or touch at U+{first:04X}"


def east_asian_width_sets():
    listed = []  # (first, last, value)
    for line in data_lines("EastAsianWidth-13.0.0.txt"):
        field, value = line.split(";")[:2]
        first, last = parse_range(field)
        listed.append((first, last, value.strip()))
    wide = [(first, last) for first, last, value in listed if value in ("W", "F")]
    ambiguous = [(first, last) for first, last, value in listed if value == "A"]
    # The default blocks contribute only their code points that the file does not list.
    assigned = merge((first, last) for first, last, _ in listed)
    for block_first, block_last in DEFAULT_WIDE_BLOCKS:
        cursor = block_first
        for first, last in assigned:
            if last < cursor or first > block_last:
                continue
            if first > cursor:
                wide.append((cursor, first - 1))
            cursor = max(cursor, last + 1)
        if cursor <= block_last:
            wide.append((cursor, block_last))
    return merge(wide), merge(ambiguous)


def grapheme_ranges():
    ranges = []  # (first, last, enumerator)
    for line in data_lines("GraphemeBreakProperty-12.0.0.txt"):
        field, value = line.split(";")[:2]
        ranges.append((*parse_range(field), GRAPHEME_PROPERTIES[value.strip()]))
    for line in data_lines("ExtendedPictographic-12.0.0.txt"):
        ranges.append((*parse_range(line.split(";")[0]), GRAPHEME_PROPERTIES["Extended_Pictographic"]))
    ranges.sort()
    merged = []
    for first, last, prop in ranges:
        if merged:
            previous_first, previous_last, previous_prop = merged[-1]
            assert first > previous_last, f"grapheme data: U+{first:04X} has two properties"
            if first == previous_last + 1 and prop == previous_prop:
                merged[-1] = (previous_first, last, prop)
                continue
        merged.append((first, last, prop))
    return merged


def range_array(name, ranges):
    lines = [f"const CodePointRange {name}[{len(ranges)}] = {{"]
    lines += [f"    {{0x{first:04X}, 0x{last:04X}}}," for first, last in ranges]
    lines += ["};", f"const std::size_t {name}Count = {len(ranges)};", ""]
    return lines


def main(output=OUTPUT):
    non_printing = merge(NON_PRINTING)
    combining = merge(COMBINING)
    wide, ambiguous = east_asian_width_sets()
    sets = {"non-printing": non_printing, "combining": combining, "wide": wide, "ambiguous": ambiguous}
    for name, ranges in sets.items():
        check_disjoint(name, ranges)
        assert len(ranges) == EXPECTED_COUNTS[name], f"{name}: {len(ranges)} ranges"
    assert wide[0] == (0x1100, 0x115F) and wide[-1] == (0x30000, 0x3FFFD), "wide: unexpected ends"
    assert ambiguous[0] == (0x00A1, 0x00A1) and ambiguous[-1] == (0x100000, 0x10FFFD), "ambiguous: ends"
    graphemes = grapheme_ranges()

    out = [
        "// Generated by tools/generate_width_tables.py from the Unicode 13.0 East_Asian_Width data and the",
        "// Unicode 12.0 grapheme cluster data; do not edit.",
        "// One entry a line, as generated: the formatter leaves the tables alone.",
        "// clang-format off",
        "#include \"table/width_tables.h\"",
        "",
        "namespace tarnwick::table::tables {",
        "",
    ]
    out += range_array("kNonPrintingRanges", non_printing)
    out += range_array("kCombiningRanges", combining)
    out += range_array("kWideRanges", wide)
    out += range_array("kAmbiguousRanges", ambiguous)
    out += [f"const GraphemeRange kGraphemeRanges[{len(graphemes)}] = {{"]
    out += [f"    {{0x{first:04X}, 0x{last:04X}, GraphemeProperty::{prop}}}," for first, last, prop in graphemes]
    out += ["};", f"const std::size_t kGraphemeRangesCount = {len(graphemes)};", "",
            "}  // namespace tarnwick::table::tables", ""]
    output.write_text("\n".join(out), encoding="utf-8")
    counts = ", ".join(f"{len(ranges)} {name}" for name, ranges in sets.items())
    print(f"{output}: {counts} ranges, {len(graphemes)} grapheme ranges")


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else OUTPUT)
