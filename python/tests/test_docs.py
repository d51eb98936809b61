"""The Python documentation: it builds without a warning, its examples run, and its tables name
what the package has."""

import doctest
import os
import pathlib
import re
import subprocess
import sys

import pytest

import dadaz

HERE = pathlib.Path(__file__).resolve().parent
DOCS = HERE.parents[1] / "docs" / "python"


def test_the_documentation_builds_without_a_warning(tmp_path):
    pytest.importorskip("sphinx")
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(dadaz.__file__).resolve().parents[1]),
               PYTHONDONTWRITEBYTECODE="1")
    result = subprocess.run(
        [sys.executable, "-m", "sphinx", "-W", "--keep-going", "-q", "-b", "html", "-d", str(tmp_path / "doctrees"),
         str(DOCS), str(tmp_path / "html")], env=env, capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    values = (tmp_path / "html" / "values.html").read_text(encoding="utf-8")
    assert "dadaz.Currency" in values and "Boolean" in values  # the table the README holds


@pytest.mark.parametrize("page", ["values.rst", "errors.rst"])
def test_the_examples_of_a_page_run(page):
    failed, attempted = doctest.testfile(str(DOCS / page), module_relative=False,
                                         optionflags=doctest.ELLIPSIS | doctest.IGNORE_EXCEPTION_DETAIL)
    assert attempted > 0 and failed == 0


def test_the_error_table_names_every_error_number_constant():
    table = (DOCS / "errors.rst").read_text(encoding="utf-8")
    constants = [name for name in dadaz.__all__ if re.fullmatch(r"Err[A-Z]\w+", name)]
    assert len(constants) > 30
    assert [name for name in constants if f"``{name}``" not in table] == []


def test_the_tutorial_runs_against_the_application_server(appserver):
    from conftest import PASSWORD
    result = subprocess.run([sys.executable, str(DOCS / "examples" / "tour.py"), appserver.host, PASSWORD],
                            env=dict(os.environ, PYTHONPATH=str(pathlib.Path(dadaz.__file__).resolve().parents[1])),
                            capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.splitlines() == [
        "may edit: True", "total: 1440", "rows: 1000 last: [1000, 'Bolt', dadaz.Currency('2')]"]
