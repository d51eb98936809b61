#!/usr/bin/env python3
"""The API reference as a reader's browser shows it: headless Chromium opens the front page and
the pages of Client, Pack and Cursor, and every public member that the class's header declares
must be listed there with a one-line summary (no group heading leaking into it).

    reference_test.py HTML_DIR SOURCE_DIR
"""
import html.parser
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

CLASSES = {
    "Client": "dadaz/client/client.h",
    "Pack": "dadaz/packet/pack.h",
    "Cursor": "dadaz/cursor/cursor.h",
}


def dump_dom(page: pathlib.Path) -> str:
    """The DOM of page after its scripts ran, from a fresh headless Chromium profile."""
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if browser is None:
        raise SystemExit("chromium is not installed (scripts/install-deps.sh installs it)")
    with tempfile.TemporaryDirectory(prefix="dadaz-chromium-") as profile:
        args = [browser, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
        args += ["--dump-dom", page.as_uri()]
        result = subprocess.run(args, capture_output=True, text=True, timeout=180, check=False)
    if result.returncode != 0 or "<html" not in result.stdout:
        raise SystemExit(f"chromium could not show {page}: exit {result.returncode}\n{result.stderr[-2000:]}")
    return result.stdout


class MemberRows(html.parser.HTMLParser):
    """The member summary table of a class page: (name, summary) per member row, in order."""

    def __init__(self):
        super().__init__()
        self.rows = []         # [name, summary]
        self._cell = None      # "name" or "summary" while inside such a cell
        self._depth = 0
        self._text = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if self._cell is not None:
            self._depth += tag == "td"
            return
        if tag == "td" and attrs.get("class") == "memItemRight":
            self._cell, self._depth, self._text = "name", 0, []
        elif tag == "td" and attrs.get("class") == "mdescRight":
            self._cell, self._depth, self._text = "summary", 0, []

    def handle_endtag(self, tag):
        if self._cell is None or tag != "td":
            return
        if self._depth > 0:
            self._depth -= 1
            return
        text = " ".join("".join(self._text).split())
        if self._cell == "name":
            self.rows.append([text, ""])
        elif self.rows:
            self.rows[-1][1] = text.replace("More...", "").strip()
        self._cell = None

    def handle_data(self, data):
        if self._cell is not None:
            self._text.append(data)


def public_members(header: pathlib.Path, cls: str) -> set:
    """The names of the public member functions that the header declares for cls."""
    text = header.read_text(encoding="utf-8")
    body = text[text.index(f"class DADAZ_EXPORT {cls} "):]
    body = body[:body.index("\n};")]
    names, public = set(), False
    for line in body.split("\n"):
        stripped = line.strip()
        if stripped in ("public:", "private:", "protected:"):
            public = stripped == "public:"
            continue
        if not public or stripped.startswith("//") or "= delete" in stripped or "operator" in stripped:
            continue
        match = re.match(r"^(?:static\s+|virtual\s+|explicit\s+)*(?:[\w:<>,\s\*&]+?[\s\*&])?~?(\w+)\(", stripped)
        if match and match.group(1) not in ("if", "return", "for", "while"):
            names.add(match.group(1))
    return names


def main() -> int:
    html_dir, source_dir = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    problems = []
    index = dump_dom(html_dir / "index.html")
    for wanted in ("dadaz API reference", "tour"):
        if wanted not in index:
            problems.append(f"index.html: no '{wanted}'")
    for cls, header in CLASSES.items():
        parser = MemberRows()
        parser.feed(dump_dom(html_dir / f"classdadaz_1_1{cls}.html"))
        listed = {}
        for name, summary in parser.rows:
            member = re.match(r"~?\w+", name)
            if member:
                listed.setdefault(member.group(0), []).append(summary)
        expected = public_members(source_dir / header, cls)
        if len(expected) < 5:
            problems.append(f"{header}: only {sorted(expected)} found as public members")
        for name in sorted(expected):
            if name not in listed:
                problems.append(f"{cls}: {name} is not listed")
                continue
            for summary in listed[name]:
                if not summary:
                    problems.append(f"{cls}: {name} has no summary")
                elif re.search(r"----|-\u2014|\(\w+\.cc\)", summary):  # a "// ---- Title (file.cc) ----" line
                    problems.append(f"{cls}: {name}'s summary holds a group heading: {summary}")
        print(f"{cls}: {len(expected)} public members, each listed with a summary"
              if not any(p.startswith(cls + ":") for p in problems) else f"{cls}: problems")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
