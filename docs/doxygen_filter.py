#!/usr/bin/env python3
"""Hands a public header to Doxygen: its plain // comments become /// comments (and trailing
ones ///<), so the reference shows exactly the comments of the headers, and a heading line
"// ---- Title (file.cc) ----" opens a member group named Title (file.cc) that lasts to the
next heading or the end of the section. A paragraph of comments that follows the heading and
is ended by a blank line describes the group; a comment right above a member is that member's."""
import re
import sys

HEADING = re.compile(r"^(\s*)// ---- (.*?) ----\s*$")
COMMENT = re.compile(r"^(\s*)// ?(.*)$")
SECTION_END = re.compile(r"^\s*(?:public:|protected:|private:|};)")
TRAILING = re.compile(r"([;,{])(\s*)// ")


def convert(line: str) -> str:
    line = re.sub(r"^(\s*)// ", r"\1/// ", line)
    if line.lstrip().startswith("//"):
        return line
    return TRAILING.sub(r"\1\2///< ", line)


def main() -> None:
    # Every input line gives one output line, so Doxygen's warnings name the header's own lines.
    lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
    out = []
    group_open = False
    i = 0
    while i < len(lines):
        line = lines[i]
        heading = HEADING.match(line)
        if heading:
            indent, title = heading.group(1), heading.group(2)
            close = ""
            if group_open:
                # The open group ends on the blank line above the heading where there is one.
                if out and out[-1].strip() == "":
                    out[-1] = f"{indent}/*@}}*/"
                else:
                    close = "/*@}*/ "
            # A paragraph right after the heading that a blank line ends describes the group.
            j = i + 1
            while j < len(lines) and COMMENT.match(lines[j]) and not HEADING.match(lines[j]):
                j += 1
            if j > i + 1 and j < len(lines) and lines[j].strip() == "":
                out.append(f"{indent}{close}/** @name {title}")
                paragraph = [f"{indent} * {COMMENT.match(l).group(2)}".rstrip() for l in lines[i + 1:j]]
                paragraph[-1] += " */ /*@{*/"
                out.extend(paragraph)
                i = j
            else:
                out.append(f"{indent}{close}/** @name {title} */ /*@{{*/")
                i += 1
            group_open = True
            continue
        if group_open and SECTION_END.match(line):
            indent = line[:len(line) - len(line.lstrip())]
            out.append(f"{indent}/*@}}*/ {line.lstrip()}")
            group_open = False
        else:
            out.append(convert(line))
        i += 1
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main()
