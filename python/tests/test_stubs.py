"""The package as a type checker and a reader see it: stubs that match the runtime, enumerations
that match the C++ ones, and a docstring on every public member."""

import ast
import enum
import os
import pathlib
import re
import subprocess
import sys

import pytest

import dadaz

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parents[1]


def test_the_stubs_pass_stubtest(tmp_path):
    pytest.importorskip("mypy")
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(dadaz.__file__).resolve().parents[1]))
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "dadaz", "--allowlist", str(HERE / "stubtest-allowlist.txt"),
],
        cwd=tmp_path, env=env, capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr


def cpp_enumerations():
    """{name: {member: value}} of the C++ enumerations that Python mirrors, read from the headers
    (the value types from the list the extension exports)."""
    found = {"VarType": dict(dadaz._dadaz._var_types)}  # the library's one list of value types
    for header in ("dadaz/common/enums.h", "dadaz/services/object.h"):
        text = (SOURCE / header).read_text(encoding="utf-8")
        for name, body in re.findall(r"enum (?:class )?(\w+)(?: : \w+)? \{(.*?)\}", text, re.S):
            members, value = {}, -1
            for entry in re.sub(r"//[^\n]*", "", body).split(","):
                entry = entry.strip()
                if not entry:
                    continue
                member, _, given = (part.strip() for part in entry.partition("="))
                value = int(given, 0) if given else value + 1
                members[member] = value
            found[name] = members
    return found


MIRRORED = ["VarType", "CallKind", "TDataType", "TMoveMethod", "TFindMethod", "TEditMode", "TParametersID",
            "TTestBit"]


def stub_enum_members():
    tree = ast.parse((SOURCE / "python/dadaz/__init__.pyi").read_text(encoding="utf-8"))
    return {node.name: [s.target.id for s in node.body if isinstance(s, ast.AnnAssign)]
            for node in tree.body if isinstance(node, ast.ClassDef) and node.name in MIRRORED}


@pytest.mark.parametrize("name", MIRRORED)
def test_python_enumerations_are_the_cpp_ones(name):
    cpp = cpp_enumerations()[name]
    python = getattr(dadaz, name)
    assert issubclass(python, enum.IntEnum)
    assert {m.name: m.value for m in python} == cpp
    assert stub_enum_members()[name] == list(cpp)
    if name.startswith("T"):  # the C++ unscoped members, also at module level
        assert all(getattr(dadaz, member) is python[member] for member in cpp)


def test_the_header_reader_sees_every_enumeration():
    assert set(MIRRORED) <= set(cpp_enumerations())
    assert cpp_enumerations()["TParametersID"]["CP_Cmd_CreateCursor"] == 0x40001
    assert cpp_enumerations()["CallKind"] == {"Method": 0, "PropertyGet": 1, "PropertyLet": 2}


def documented(member):
    """The docstring beyond the signature lines pybind11 puts first."""
    doc = getattr(member, "__doc__", None) or ""
    lines = [line for line in doc.splitlines()
             if line.strip() and not re.match(r"^(\d+\. )?\w+\(.*\) -> ", line) and line != "Overloaded function."]
    return "\n".join(lines)


def is_extension_class(cls):
    return cls.__module__ == "dadaz._dadaz"


PUBLIC_CLASSES = [dadaz.Client, dadaz.Pack, dadaz.Cursor, dadaz.SharedServices, dadaz.Object, dadaz.PackParams,
                  dadaz.Error, dadaz.Currency, dadaz.Matrix, dadaz.Variant]


@pytest.mark.parametrize("cls", PUBLIC_CLASSES, ids=lambda c: c.__name__)
def test_every_public_member_has_a_docstring(cls):
    assert documented(cls), cls
    undocumented = []
    for name, member in vars(cls).items():
        if name.startswith("_") and name not in ("__init__", "__enter__", "__exit__", "__iter__", "__repr__"):
            continue
        if not (callable(member) or isinstance(member, (property, classmethod, staticmethod))):
            continue
        if isinstance(member, (classmethod, staticmethod)):
            member = member.__func__
        if name == "__init__" and cls in (dadaz.Object, dadaz.SharedServices):
            continue  # not constructible from Python
        if name in ("__init__", "__repr__") and not is_extension_class(cls):
            continue  # a Python class documents its arguments in the class docstring
        if not documented(member):
            undocumented.append(name)
    assert not undocumented, f"{cls.__name__}: {undocumented}"


def test_every_module_function_has_a_docstring():
    functions = [name for name in dadaz.__all__ if callable(getattr(dadaz, name)) and not isinstance(getattr(dadaz, name), type)]
    assert functions and not [name for name in functions if not documented(getattr(dadaz, name))]
