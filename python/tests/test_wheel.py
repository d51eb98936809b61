"""The wheel: built from the checkout with pip, installed into a fresh virtual environment, and
the tour run there against the installed package."""

import os
import pathlib
import subprocess
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parents[1]

# Run by the virtual environment's interpreter: the tour in-process, from the installed package.
TOUR = """
import sys
import dadaz
assert dadaz.__file__.startswith(sys.prefix), dadaz.__file__
import py_orders, test_tour
from conftest import PASSWORD
dadaz.register_class("OVRAServer.PrivateServer", py_orders.PrivateServer)
py_orders.register()
test_tour.check(test_tour.tour(dadaz.Client.global_(), PASSWORD))
print("tour ok", dadaz.__version__)
"""


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, timeout=600, **kwargs)
    assert result.returncode == 0, f"{command}\n{result.stdout}\n{result.stderr}"
    return result


@pytest.mark.skipif("LD_PRELOAD" in os.environ, reason="pip and venv are not run under the sanitizers' runtime")
def test_the_wheel_installs_into_a_fresh_venv_and_runs_the_tour(tmp_path):
    build_dir = os.environ.get("DADAZ_TEST_BUILD_DIR")
    if not build_dir:
        pytest.skip("DADAZ_TEST_BUILD_DIR does not name the build folder (run the suite through ctest)")
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PIP_FIND_LINKS")}
    # The wheel is built in the suite's own build folder, which already holds the package.
    run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps", "--no-index",
         "-w", str(tmp_path / "dist"), str(SOURCE)],
        env=dict(env, DADAZ_CMAKE_BUILD_DIR=build_dir, DADAZ_WHEEL_WORK=str(tmp_path / "work")))
    wheels = list((tmp_path / "dist").glob("dadaz-*.whl"))
    assert len(wheels) == 1, wheels
    # System site packages give the tour its pytest; the venv's own dadaz comes first on the path.
    venv = tmp_path / "venv"
    run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], env=env)
    python = str(venv / "bin" / "python")
    run([python, "-m", "pip", "install", "--no-index", "--no-deps", str(wheels[0])], env=env)
    result = run([python, "-c", TOUR], env=dict(env, PYTHONPATH=str(HERE)), cwd=tmp_path)
    assert result.stdout.startswith("tour ok")
