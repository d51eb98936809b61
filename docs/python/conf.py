"""Sphinx configuration of the dadaz Python documentation (built by ./dev docs, warnings as errors).

The package is imported from the build tree (PYTHONPATH=BUILD/python, set by the docs target).
The table of value types is read from the README, which stays its one source.
"""

import pathlib
import re

import dadaz

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]

project = "dadaz for Python"
author = "the dadaz developers"
copyright = "the dadaz developers"
release = version = dadaz.__version__
extensions = ["sphinx.ext.autodoc", "sphinx.ext.napoleon", "sphinx.ext.doctest"]
exclude_patterns = ["_build", "examples"]
html_theme = "alabaster"
html_static_path: list = []
autodoc_member_order = "bysource"
autodoc_typehints = "none"  # pybind11's signatures name the extension's internal module
napoleon_google_docstring = True
nitpicky = False


def readme_value_table() -> str:
    """The README's table "Python | Variant" as an RST list table."""
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    section = readme.split("## From Python", 1)[1].split("\n## ", 1)[0]
    rows = re.findall(r"^\| (.+) \| (.+) \|$", section, re.M)
    lines = [".. list-table::", "   :header-rows: 1", ""]
    for left, right in rows:
        lines += [f"   * - {left.strip()}", f"     - {right.strip()}"]
    return "\n".join(lines).replace("`", "``") + "\n"


def _insert_value_table(app, docname, source):
    source[0] = source[0].replace(".. value-table-from-readme::\n", readme_value_table())


def setup(app):
    app.connect("source-read", _insert_value_table)
