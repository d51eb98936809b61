"""The README's Python tour, in-process and against a real dadaz-appserver, and Python server
objects called from Python and from C++ in both places."""

import pathlib
import re
import subprocess

import pytest

import dadaz
import py_orders
from conftest import PASSWORD, set_session
from test_cursor import Pager


def tour(client, password):
    """The tour as the README shows it; returns what it saw."""
    seen = {}
    # Logging on and asking rights.
    if client.ERPLogin("erp01", "alice", password):
        seen["login"] = client.IsLogin()
        seen["edit"] = client.GetUserRight("SALES.EDIT")
        seen["view"] = client.GetUserRight("SALES.VIEW")

    # A call with a packet: a late-bound method of a server object created by ProgID.
    orders = client.CreateServerObject("Py.Orders")
    request = dadaz.Pack()
    request.ClearOutParam(client.CreateGUID())
    request.SendOutParam("Item", "Widget")
    request.SendOutParam("Qty", 120)
    request.InParam(orders.Quote(request.OutParam()))
    seen["code"] = request.ErrCode()
    seen["total"] = request.params["Total"]
    seen["item"] = request.params["item"]  # names compare case-insensitively

    # Paging a cursor whose blocks the server sends.
    cursor = dadaz.Cursor()
    with cursor.advised(Pager(client, orders, cursor)):
        amounts = [amount for order_no, customer, item, qty, amount, *rest in cursor]
    seen["rows"] = len(amounts)
    seen["amount"] = sum(a.scaled for a in amounts)
    client.ERPLogout()
    return seen


EXPECTED_AMOUNT = sum(py_orders.order_row(n)[4].scaled for n in range(1, py_orders.ORDER_COUNT + 1))


def check(seen):
    assert seen["login"] is True
    assert seen["edit"] is True and seen["view"] is True
    assert seen["code"] == 0
    assert seen["total"] == dadaz.Currency(1440) and seen["item"] == "Widget"
    assert seen["rows"] == py_orders.ORDER_COUNT
    assert seen["amount"] == EXPECTED_AMOUNT


@pytest.fixture
def in_process():
    dadaz.register_class("OVRAServer.PrivateServer", py_orders.PrivateServer)
    py_orders.register()
    yield
    dadaz.unregister_class("OVRAServer.PrivateServer")
    dadaz.unregister_class("Py.Orders")


def test_tour_in_process(in_process):
    check(tour(dadaz.Client.global_(), PASSWORD))
    client = dadaz.Client.global_()
    assert client.ERPLogin("erp01", "alice", PASSWORD) and not client.GetUserRight("SALES.DELETE")
    assert not dadaz.Client.global_().ERPLogin("erp01", "alice", "wrong")


def test_tour_against_the_application_server(remote):
    client = dadaz.Client.global_()
    check(tour(client, PASSWORD))
    assert not client.ERPLogin("erp01", "alice", "wrong")
    # Nothing of the Python classes runs in this process: the objects live in the server.
    assert not dadaz.is_class_registered("Py.Orders")


@pytest.mark.parametrize("path,registry,proxy", [
    ("gateway", '"EnableClientProxy"=dword:00000000', False),
    ("object proxy", None, False),
    ("client proxy", '"EnableClientProxy"=dword:00000002', False),
    ("client proxy by session", '"EnableClientProxy"=dword:00000000', True),
])
def test_a_hosted_python_object_over_each_remote_path(remote, clean_session, path, registry, proxy):
    lines = ["Windows Registry Editor Version 5.00", "", r"[HKEY_CURRENT_USER\Software\Vantor\VantorERP]"]
    if registry:
        lines.append(registry)
    (clean_session / "registry.reg").write_text("\n".join(lines) + "\n")
    set_session("EnableProxy", "True" if proxy else None)
    orders = dadaz.Client.global_().CreateServerObject("Py.Orders")
    assert orders is not None, path
    orders.Discount = dadaz.Currency(2)  # a property let reaches the Python attribute
    request = dadaz.Pack()
    request.ClearOutParam("{G}")
    request.SendOutParam("Qty", 3)
    reply = dadaz.Pack()
    reply.InParam(orders.Quote(request.OutParam()))
    assert reply.params["Total"] == dadaz.Currency(34)
    assert orders["Discount"] == dadaz.Currency(2)
    with pytest.raises(dadaz.Error) as caught:
        orders.Fail()
    assert (caught.value.number, caught.value.source, caught.value.description) == \
        (51, "Py.Orders", "ValueError: no such order")


def test_a_hosted_python_object_called_by_a_cpp_client(appserver, cli_env):
    import os
    result = subprocess.run(
        [os.environ["DADAZ_TEST_CLI"], "call", "--host", appserver.host, "Py.Orders", "Quote", "Qty:long=5"],
        capture_output=True, text=True, env=cli_env, timeout=120)
    assert result.returncode == 0, result.stderr
    assert "TOTAL" in result.stdout.upper() and "60" in result.stdout


def test_an_in_process_python_object_reached_through_the_library(in_process):
    # The library's own C++ creates it (CreateServerObject and late binding by name)...
    orders = dadaz.Client.global_().CreateServerObject("py.ORDERS")
    assert orders.ClassName() == "Orders" and type(orders) is dadaz.Object
    assert dadaz.call_by_name(orders, "discount", dadaz.CallKind.PropertyGet) == dadaz.Currency(0)
    # ... and a C++ cursor delivers its events to a Python server object advised by late binding.
    cursor = dadaz.Cursor()

    class Sink:
        def __init__(self):
            self.changes = 0

        def LoadNextBlock(self, method, block):
            return py_orders.order_block(1, 10, 1, True, method)

        def CursorChange(self, method):
            self.changes += 1

    dadaz.register_class("Py.Sink", Sink)
    try:
        sink = dadaz.create_object("Py.Sink")
        with cursor.advised(sink):
            assert len(cursor.to_rows()) == 10
        assert sink["changes"] == 1  # a property get, as sink.changes() is
    finally:
        dadaz.unregister_class("Py.Sink")


def readme_python_blocks():
    readme = (pathlib.Path(__file__).resolve().parents[2] / "README.md").read_text(encoding="utf-8")
    section = readme.split("## From Python", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"```python\n(.*?)```", section, re.S)


def test_the_readme_python_tour_runs_as_written(in_process, capsys):
    tour_block, cursor_block, server_block = readme_python_blocks()
    # The server object of the README, registered by its register() and called as the tour does.
    server = {"dadaz": dadaz}  # the blocks continue the first one, which imports dadaz
    exec(server_block, server)
    server["register"]()
    namespace = {"password": PASSWORD}
    exec(tour_block, namespace)
    assert namespace["may_edit"] is True and namespace["code"] == 0
    assert namespace["total"] == dadaz.Currency(1440)
    # The paging part needs the blocks of the full order server.
    py_orders.register()
    namespace["orders"] = dadaz.Client.global_().CreateServerObject("Py.Orders")
    exec(cursor_block, namespace)
    printed = capsys.readouterr().out.splitlines()
    assert len(printed) == py_orders.ORDER_COUNT and printed[-1] == f"{py_orders.ORDER_COUNT} {py_orders.order_row(py_orders.ORDER_COUNT)[4]}"


def test_logged_on_holds_the_session_for_a_with_block(in_process):
    client = dadaz.Client.global_()
    with client.logged_on("erp01", "alice", PASSWORD) as same:
        assert same is client and client.IsLogin() and client.UserName() == "alice"
    assert not client.IsLogin()
    with pytest.raises(dadaz.Error) as caught:
        with client.logged_on("erp01", "alice", "wrong"):
            pass
    assert type(caught.value) is dadaz.LogonError and caught.value.number == 5 and not client.IsLogin()
