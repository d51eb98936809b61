"""with blocks that release what they hold, and reprs that say what an object holds."""

import time

import pytest

import dadaz
import py_orders
from conftest import PASSWORD


def wait_for(condition, timeout=60.0):
    """Polls condition until it holds; False when timeout seconds pass first."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def test_a_server_object_with_block_releases_it_on_the_host(remote):
    probe = dadaz.Client().CreateServerObject("Py.Orders")
    before = probe.Live()
    with dadaz.Client().CreateServerObject("Py.Orders") as orders:
        orders.Discount = dadaz.Currency(1)  # the host creates it by the first call at the latest
        assert probe.Live() == before + 1
    assert wait_for(lambda: probe.Live() == before), probe.Live()
    assert repr(orders).endswith(", released>")
    with pytest.raises(dadaz.ProgrammingError) as caught:
        orders.Quote(None)
    assert caught.value.number == dadaz.ErrObjectNotSet and "released" in caught.value.description


def test_a_client_with_block_logs_off_and_releases_the_objects_it_created(remote):
    probe = dadaz.Client().CreateServerObject("Py.Orders")
    before = probe.Live()
    with dadaz.Client() as client:
        assert client.ERPLogin("erp01", "alice", PASSWORD)
        kept = [client.CreateServerObject("Py.Orders") for _ in range(3)]
        for o in kept:
            o.Discount = dadaz.Currency(1)
        assert probe.Live() == before + 3
    assert not client.IsLogin()
    assert wait_for(lambda: probe.Live() == before), probe.Live()
    assert all(repr(o).endswith(", released>") for o in kept)
    assert probe.Live() == before  # an object of another Client stays


def test_a_with_block_that_raises_still_releases_and_the_error_goes_on():
    dadaz.register_class("Py.Orders", py_orders.Orders)
    try:
        before = py_orders.Orders.live
        with pytest.raises(ValueError):
            with dadaz.create_object("Py.Orders") as orders:
                assert py_orders.Orders.live == before + 1
                raise ValueError("inside")
        assert py_orders.Orders.live == before
        orders.__exit__(None, None, None)  # a second release does nothing
    finally:
        dadaz.unregister_class("Py.Orders")


def test_a_cursor_with_block_closes_it():
    with dadaz.Cursor() as cursor:
        cursor.ICursor(py_orders.order_block(1, 10, 1, True, dadaz.MM_First))
        assert cursor.LoadedRowCount() == 10
    assert cursor.LoadedRowCount() == 0  # DBClose: the rows are gone


def test_reprs_say_what_packets_cursors_and_objects_hold():
    pack = dadaz.Pack()
    assert repr(pack) == "<dadaz.Pack no params>"
    pack.ClearOutParam("{G}")
    pack.SendOutParam("OrderNo", 5)
    pack.SendOutParam("Note", "x" * 100)
    assert repr(pack) == f"<dadaz.Pack 2 params: ORDERNO=5, NOTE='{'x' * 36}...>"
    reply = dadaz.Pack()
    reply.InParam(pack.OutParam())
    for i in range(7):
        reply.SendOutParam(f"A{i}", i)
    assert repr(reply) == ("<dadaz.Pack in 2 params: ORDERNO=5, NOTE='" + "x" * 36 + "...; "
                           "out 7 params: A0=0, A1=1, A2=2, A3=3, A4=4, ...>")
    assert repr(reply.params).startswith("<dadaz.PackParams of <dadaz.Pack in 2 params")

    cursor = dadaz.Cursor()
    assert repr(cursor) == "<dadaz.Cursor no columns>"
    cursor.ICursor(py_orders.order_block(1, 10, 1, True, dadaz.MM_First))
    cursor.DBMove(dadaz.MM_First)
    assert repr(cursor) == "<dadaz.Cursor 8 columns (ORDER_NO, CUSTOMER, ITEM, QTY, ...), 10 rows loaded, row 1>"

    client = dadaz.Client()
    assert repr(client) == "<dadaz.Client not logged on>"
    dadaz.register_class("OVRAServer.PrivateServer", py_orders.PrivateServer)
    try:
        with client.logged_on("erp01", "alice", PASSWORD):
            assert repr(client) == "<dadaz.Client alice on erp01>"
    finally:
        dadaz.unregister_class("OVRAServer.PrivateServer")

    class Quotes:
        pass

    dadaz.register_class("Py.Quotes", Quotes)
    try:
        assert repr(dadaz.create_object("Py.Quotes")) == "<dadaz.Object Quotes>"
    finally:
        dadaz.unregister_class("Py.Quotes")
