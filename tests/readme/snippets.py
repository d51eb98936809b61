#!/usr/bin/env python3
"""The README's code blocks are parts of files that CTest builds and runs.

A block in the README is preceded by a marker line naming a file and a part of it:

    <!-- snippet: examples/dadaz_demo.cc server-call -->
    ```cpp
    ...
    ```

and the file marks that part with two comment lines ending in "[readme:server-call]" (the form
of Doxygen's \\snippet, so the API reference's tour shows the same parts). The block must be the
part, with its common indentation removed.

    snippets.py --check README.md    exit 1 and name each block that differs from its part
    snippets.py --write README.md    rewrite each block from its part
"""
import argparse
import pathlib
import re
import sys
import textwrap

MARKER = re.compile(r"^<!-- snippet: (\S+) (\S+) -->$")


def part(path: pathlib.Path, name: str) -> str:
    lines = path.read_text(encoding="utf-8").splitlines()
    marks = [i for i, l in enumerate(lines) if l.rstrip().endswith(f"[readme:{name}]")]
    if len(marks) != 2:
        raise SystemExit(f"{path}: part '{name}' must be marked by exactly two lines, its begin and its end")
    return textwrap.dedent("\n".join(lines[marks[0] + 1:marks[1]])).strip("\n")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--check", action="store_true")
    mode.add_argument("--write", action="store_true")
    parser.add_argument("readme", type=pathlib.Path)
    args = parser.parse_args()

    root = args.readme.resolve().parent
    lines = args.readme.read_text(encoding="utf-8").splitlines()
    out, differing, blocks, i = [], [], 0, 0
    while i < len(lines):
        out.append(lines[i])
        match = MARKER.match(lines[i])
        i += 1
        if not match:
            continue
        if i >= len(lines) or not lines[i].startswith("```"):
            raise SystemExit(f"{args.readme}:{i}: a snippet marker must be followed by a code block")
        fence = lines[i]
        close = next((j for j in range(i + 1, len(lines)) if lines[j] == "```"), None)
        if close is None:
            raise SystemExit(f"{args.readme}:{i + 1}: code block not closed")
        wanted = part(root / match.group(1), match.group(2))
        blocks += 1
        if "\n".join(lines[i + 1:close]) != wanted:
            differing.append(f"{args.readme}:{i + 1}: block differs from {match.group(1)} part '{match.group(2)}'")
        out.extend([fence, *wanted.split("\n"), "```"])
        i = close + 1

    if blocks == 0:
        raise SystemExit(f"{args.readme}: no snippet markers")
    if args.write:
        args.readme.write_text("\n".join(out) + "\n", encoding="utf-8")
        return 0
    for line in differing:
        print(line)
    print(f"{blocks} snippets, {len(differing)} differing")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
