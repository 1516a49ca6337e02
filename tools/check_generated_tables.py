#!/usr/bin/env python3
"""Regenerates the committed Unicode tables into a folder of the build tree and fails on any difference,
so that a table edited by hand, or data changed without regenerating, cannot go unnoticed.

Usage: check_generated_tables.py FOLDER"""

import pathlib
import sys

# The generators are imported from the source tree, which a test must leave as it found it.
sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import generate_text_tables  # noqa: E402
import generate_width_tables  # noqa: E402


def main():
    folder = pathlib.Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    stale = []
    for generator in (generate_text_tables, generate_width_tables):
        fresh = folder / generator.OUTPUT.name
        generator.main(fresh)
        if fresh.read_bytes() != generator.OUTPUT.read_bytes():
            stale.append(f"{generator.OUTPUT} differs from what {generator.__name__}.py makes ({fresh})")
    for line in stale:
        print(line, file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
