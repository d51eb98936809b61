"""dadaz.Error: the library's errors with their four fields, and Python errors of server objects."""

import json

import pytest

import dadaz
import py_orders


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


def test_error_numbers_are_32_bit_and_signed_as_the_library_reports_them():
    e = dadaz.Error(0x80044E10, "S", "D", 3)
    assert e.number == 0x80044E10 - 2**32 and (e.source, e.description, e.line) == ("S", "D", 3)
    pack = dadaz.Pack()
    pack.ClearOutParam("{G}")
    assert pack.SetErr(0x80044E10, "failed")
    reply = dadaz.Pack()
    reply.InParam(pack.OutParam())
    assert reply.ErrCode() == e.number
    with pytest.raises(ValueError):
        pack.SetErr(2**32, "too wide")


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
            (0x80044E11 - 2**32, "Raising.Go", "refused", 40)
    finally:
        dadaz.unregister_class("Py.Raising")


@pytest.mark.parametrize("host,number", [
    ("ftp://127.0.0.1:1", 0x80045008),  # bad host string
    ("grpc://127.0.0.1:1", 0x80045001),  # nothing listens there
])
def test_transport_failures_of_the_gateway_arrive_with_their_numbers(host, number):
    gateway = dadaz.create_object("RDS.DataSpace")
    with pytest.raises(dadaz.Error) as caught:
        gateway.CreateObject("Py.Orders", host)
    assert caught.value.number == number - 2**32
    assert "127.0.0.1" in caught.value.description
