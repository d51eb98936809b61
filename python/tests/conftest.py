"""Fixtures of the dadaz Python tests: a clean session per test, and a real dadaz-appserver on
loopback (port 0) hosting the private server and the Python classes of py_orders."""

import os
import pathlib
import select
import signal
import subprocess

import pytest

import dadaz

HERE = pathlib.Path(__file__).resolve().parent
EXAMPLES = HERE.parents[1] / "docs" / "python" / "examples"
PASSWORD = "s3cret"


def set_session(name, value):
    dadaz.SharedServices.instance().SetSessionValue(dadaz.DefaultSessionHandle, name, value)


@pytest.fixture(autouse=True)
def clean_session(tmp_path, monkeypatch):
    """Every test starts with no session values, an empty registry file and its own error log."""
    monkeypatch.setenv("DADAZ_REGISTRY", str(tmp_path / "registry.reg"))
    monkeypatch.setenv("DADAZ_ERROR_LOG", str(tmp_path / "error.log"))
    dadaz.SharedServices.instance().Reset()
    yield tmp_path
    dadaz.SharedServices.instance().Reset()


def _program(variable):
    path = os.environ.get(variable)
    if not path or not os.path.exists(path):
        pytest.skip(f"{variable} does not name a built program (run the suite through ctest)")
    return path


class AppServer:
    def __init__(self, process, address):
        self.process = process
        self.address = address
        self.host = f"grpc://{address}"


def _environment(extra):
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)  # the programs carry their sanitizer runtime themselves
    env.update(extra)
    return env


@pytest.fixture(scope="session")
def appserver(tmp_path_factory):
    """dadaz-appserver on 127.0.0.1:0 with the private server (user alice, rights SALES.VIEW and
    SALES.EDIT) and the Python classes of py_orders and of the tutorial's site_orders; stopped
    when the session ends."""
    program = _program("DADAZ_TEST_APPSERVER")
    cli = _program("DADAZ_TEST_CLI")
    private_plugin = _program("DADAZ_TEST_PRIVATE_SERVER_PLUGIN")
    python_plugin = _program("DADAZ_TEST_PYTHON_PLUGIN")
    work = tmp_path_factory.mktemp("appserver")
    db = str(work / "private.db")
    env = _environment({"DADAZ_PRIVATE_DB": db, "DADAZ_ERROR_LOG": str(work / "error.log"),
                        "DADAZ_REGISTRY": str(work / "registry.reg")})
    subprocess.run([cli, "user", "add", "--db", db, "alice", "--name", "Alice Example"],
                   input=PASSWORD + "\n", text=True, check=True, env=env, timeout=60)
    subprocess.run([cli, "user", "grant", "--db", db, "alice", "SALES.VIEW", "SALES.EDIT"],
                   check=True, env=env, timeout=60)
    env["DADAZ_PYTHON_MODULES"] = "py_orders,site_orders"  # the tests' classes, the tutorial's
    env["PYTHONPATH"] = os.pathsep.join([str(HERE), str(EXAMPLES), os.environ.get("PYTHONPATH", "")])
    stderr = open(work / "stderr.log", "w+")
    process = subprocess.Popen(
        [program, "--listen", "127.0.0.1:0", "--plugin", private_plugin, "--plugin", python_plugin,
         "--shutdown-grace", "1"],
        stdout=subprocess.PIPE, stderr=stderr, text=True, env=env)
    try:
        ready, _, _ = select.select([process.stdout], [], [], 60)
        line = process.stdout.readline() if ready else ""
        if not line.startswith("listening on "):
            stderr.seek(0)
            raise RuntimeError(f"dadaz-appserver did not start: {line!r} {stderr.read()}")
        yield AppServer(process, line.split()[2])
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        stderr.close()


@pytest.fixture
def cli_env(appserver):
    return _environment({})


@pytest.fixture
def remote(appserver):
    """This thread's session pointed at the application server (through the gateway)."""
    set_session("HostString", appserver.host)
    return appserver
