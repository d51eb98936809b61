"""dadaz.Error: the library's errors with their four fields, and Python errors of server objects."""

import json
import os
import pathlib

import pytest

import dadaz
import py_orders
from conftest import set_session


def test_library_errors_arrive_with_number_source_description_and_line():
    pack = dadaz.Pack()
    pack.InParam(dadaz.Pack().OutParam())
    with pytest.raises(dadaz.Error) as caught:
        pack.GetInParam("Absent")
    e = caught.value
    assert e.number == dadaz.ErrParamNotFound
    assert e.source == "Pack.GetInParam"
    assert "Absent" in e.description
    assert e.line == 0
    assert isinstance(e, Exception) and f"{e.number & 0xFFFFFFFF:#x}" in str(e)


def test_platform_errors_keep_their_standard_numbers_and_texts():
    with pytest.raises(dadaz.Error) as caught:
        dadaz.create_object("No.Such.Class")
    assert (caught.value.number, caught.value.source, caught.value.description) == (429, "DADAz", "Can't create object")
    with pytest.raises(dadaz.Error) as caught:
        dadaz.Pack().NoSuchMember()
    assert caught.value.number == 438


@pytest.mark.parametrize("given", [0x80044E10, 0x80044E10 - 2**32])
def test_error_numbers_are_the_unsigned_32_bit_values_and_keep_their_signed_form(given):
    e = dadaz.Error(given, "S", "D", 3)
    assert (e.number, e.signed_number, e.source, e.description, e.line) == (0x80044E10, 0x80044E10 - 2**32, "S", "D", 3)
    assert e.args == (0x80044E10, "S", "D", 3)
    pack = dadaz.Pack()
    pack.ClearOutParam("{G}")
    assert pack.SetErr(e.number, "failed")
    reply = dadaz.Pack()
    reply.InParam(pack.OutParam())
    assert reply.ErrCode() == e.signed_number  # a result code stays signed: -1 is a warning
    with pytest.raises(ValueError):
        pack.SetErr(2**32, "too wide")
    for wrong in (2**32, -(2**31) - 1):
        with pytest.raises(ValueError):
            dadaz.Error(wrong)


@pytest.mark.parametrize("number,cls", [
    (dadaz.ErrRemoteUnreachable, dadaz.TransportError),
    (0x80045001, dadaz.TransportError),
    (0x8004500A, dadaz.TransportError),
    (0x80045000, dadaz.Error),  # just outside the transport's numbers
    (0x8004500B, dadaz.Error),
    (dadaz.ErrNotLoggedOn, dadaz.LogonError),
    (dadaz.ErrServerBusy, dadaz.LogonError),
    (438, dadaz.ProgrammingError),
    (dadaz.ErrParamNotFound, dadaz.ProgrammingError),
    (13, dadaz.DataError),
    (51, dadaz.Error),
    (0x80044E10, dadaz.Error),  # a server object's own number
])
def test_the_class_of_an_error_follows_from_its_number(number, cls):
    e = dadaz.error_of(number, "S", "D", 1)
    assert type(e) is cls and isinstance(e, dadaz.Error) and e.number == number
    assert repr(e) == f"dadaz.{cls.__name__}({number:#x}, 'S', 'D', 1)"


def test_error_constants_are_the_unsigned_numbers_of_the_library():
    assert (dadaz.ErrRemoteUnreachable, dadaz.ErrRemoteHostFull) == (0x80045001, 0x8004500A)
    assert (dadaz.ErrParamNotFound, dadaz.ErrFromServer, dadaz.ErrCantCreate) == (0x8004400A, 0x80044001, 429)
    assert dadaz.TransportError.__module__ == "dadaz"
    import pickle
    e = pickle.loads(pickle.dumps(dadaz.error_of(0x80045002, "DADAz.Remote", "late", 0)))
    assert type(e) is dadaz.TransportError and e.args == (0x80045002, "DADAz.Remote", "late", 0)


def test_create_server_object_raises_by_default_and_shows_when_switched(clean_session, capfd):
    client = dadaz.Client()
    with pytest.raises(dadaz.ProgrammingError) as caught:
        client.CreateServerObject("No.Such.Class")
    e = caught.value
    assert (e.number, e.source) == (dadaz.ErrCantCreate, "Client.CreateServerObject")
    assert "Can't create object" in e.description
    log = (clean_session / "error.log").read_text()
    assert log.count("No.Such.Class") == 1  # logged once, as the C++ member logs it
    assert "CreateServerObject" not in capfd.readouterr().err  # and not shown
    dadaz.Client.raise_failures = False
    try:
        assert client.CreateServerObject("No.Such.Class") is None
        assert "Client.CreateServerObject Can't create object" in capfd.readouterr().err
    finally:
        dadaz.Client.raise_failures = True


def test_error_handle_logs_a_python_caught_error(clean_session):
    client = dadaz.Client()
    text = client.ErrorHandle("Report.Print", dadaz.Error(0x80044E10, "Report", "the printer is gone", 12))
    assert isinstance(text, str)
    records = [json.loads(line) for line in (clean_session / "error.log").read_text().splitlines()]
    assert any("the printer is gone" in json.dumps(r, ensure_ascii=False) for r in records)
    client.ErrorHandle("Report.Print")  # no error object: still never raises


@pytest.fixture
def orders():
    dadaz.register_class("Py.Orders", py_orders.Orders)
    yield dadaz.create_object("Py.Orders")
    dadaz.unregister_class("Py.Orders")


@pytest.mark.parametrize("call,number,source,description,line", [
    (lambda o: o.Fail(), 51, "Py.Orders", "ValueError: no such order", 0),
    (lambda o: o.NoSuchMember(), 438, "DADAz", "Object doesn't support this property or method", 0),
    (lambda o: o.invoke("__class__", dadaz.CallKind.PropertyGet), 438, "DADAz",
     "Object doesn't support this property or method", 0),
    (lambda o: o.Sleep(), 51, "Py.Orders", None, 0),  # a TypeError: an argument is missing
])
def test_python_server_object_errors_become_library_errors(orders, call, number, source, description, line):
    with pytest.raises(dadaz.Error) as caught:
        call(orders)
    e = caught.value
    assert (e.number, e.source, e.line) == (number, source, line)
    if description is not None:
        assert e.description == description


def test_a_dadaz_error_raised_in_a_server_object_keeps_its_four_fields(orders):
    request = dadaz.Pack()
    request.ClearOutParam("{G}")
    request.SendOutParam("Qty", 0)
    reply = dadaz.Pack()
    reply.InParam(orders.Quote(request.OutParam()))  # the object records it in the reply
    assert (reply.ErrCode(), reply.ErrMsg()) == (py_orders.ERR_ORDER - 2**32, "a quantity must be positive")

    class Raising:
        def Go(self):
            raise dadaz.Error(0x80044E11, "Raising.Go", "refused", 40)

    dadaz.register_class("Py.Raising", Raising)
    try:
        with pytest.raises(dadaz.Error) as caught:
            dadaz.create_object("Py.Raising").Go()
        assert (caught.value.number, caught.value.source, caught.value.description, caught.value.line) == \
            (0x80044E11, "Raising.Go", "refused", 40)
    finally:
        dadaz.unregister_class("Py.Raising")


@pytest.mark.parametrize("host,number", [
    ("ftp://127.0.0.1:1", 0x80045008),  # bad host string
    ("grpc://127.0.0.1:1", 0x80045001),  # nothing listens there
])
def test_transport_failures_arrive_as_transport_errors_with_their_numbers(host, number):
    gateway = dadaz.create_object("RDS.DataSpace")
    with pytest.raises(dadaz.TransportError) as caught:
        gateway.CreateObject("Py.Orders", host)
    assert caught.value.number == number
    assert "127.0.0.1" in caught.value.description
    set_session("HostString", host)  # the Client's own path raises the same class
    set_session("EnableProxy", None)
    (pathlib.Path(os.environ["DADAZ_REGISTRY"])).write_text(
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Vantor\\VantorERP]\n"
        '"EnableClientProxy"=dword:00000000\n')
    with pytest.raises(dadaz.TransportError) as caught:
        dadaz.Client().CreateServerObject("Py.Orders")
    assert caught.value.number == number
