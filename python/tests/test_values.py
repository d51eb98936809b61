"""Values crossing between Python and the library's Variant."""

import datetime
import decimal

import pytest

import dadaz
from dadaz import Byte, Currency, Integer, Matrix, Null, Single, Variant, VarType

D = decimal.Decimal


def through_packet(value):
    """value sent in a request packet and read back by the server side, as a call carries it."""
    request = dadaz.Pack()
    request.ClearOutParam("{G}")
    request.SendOutParam("V", value)
    server = dadaz.Pack()
    server.InParam(request.OutParam())
    return server.GetInParam("V")


ROUND_TRIPS = [
    # (value, the library's TypeName of it)
    (None, "Empty"),
    (Null, "Null"),
    (True, "Boolean"),
    (False, "Boolean"),
    (0, "Long"),
    (2**31 - 1, "Long"),
    (-(2**31), "Long"),
    (Integer(-32768), "Integer"),
    (Integer(32767), "Integer"),
    (Byte(0), "Byte"),
    (Byte(255), "Byte"),
    (Single(1.5), "Single"),
    (Single(-3.4028234663852886e38), "Single"),
    (2.5, "Double"),
    (-1e308, "Double"),
    (5e-324, "Double"),
    ("", "String"),
    ("Grüße, 世界", "String"),
    ("\U0001F600 astral", "String"),
    ("\ufeffa byte-order mark is a character", "String"),
    ("lone \ud800 high", "String"),
    ("lone \udfff low", "String"),
    ("\udc00\ud800 reversed pair", "String"),
    (Currency.from_scaled(2**63 - 1), "Currency"),
    (Currency.from_scaled(-(2**63)), "Currency"),
    (Currency("-0.0001"), "Currency"),
    (D("0.0000000000000000000000000001"), "Decimal"),  # scale 28
    (D("-79228162514264337593543950335"), "Decimal"),  # 96 bits
    (D("7.9228162514264337593543950335"), "Decimal"),
    (D("1.50"), "Decimal"),
    (datetime.datetime(2026, 12, 22, 6, 30, 15, 250000), "Date"),
    (datetime.datetime(1899, 12, 30), "Date"),  # serial 0
    (datetime.datetime(1899, 12, 29, 6, 0), "Date"),  # serial -1.25
    (datetime.datetime(1752, 9, 2, 23, 59, 59, 999000), "Date"),
    (datetime.datetime(100, 1, 1), "Date"),
    (datetime.datetime(9999, 12, 31, 23, 59, 59, 999000), "Date"),
    (b"", "Byte()"),
    (b"\x00\xffbytes", "Byte()"),
    ([], "Variant()"),
    ([1, "two", [Integer(3), None, Null]], "Variant()"),
    (Matrix([[1, 2, 3], ["a", None, Currency(4)]]), "Variant()"),
    (Matrix([], columns=0), "Variant()"),
    (Matrix([[], []]), "Variant()"),
    (Variant.error(0x800A0005), "Error"),
    (dadaz.Missing, "Error"),
]


@pytest.mark.parametrize("value,typename", ROUND_TRIPS, ids=[repr(v)[:40] for v, _ in ROUND_TRIPS])
def test_round_trip_keeps_value_and_type(value, typename):
    assert dadaz.TypeName(value) == typename
    back = through_packet(value)
    assert type(back) is type(value)
    if isinstance(value, D):
        assert back.as_tuple() == value.as_tuple()  # the scale too, not only the value
    else:
        assert back == value or back is value


# One value of each type of the library's own list of types: (the value, its TypeName, what comes
# back through a packet, the value given to dadaz.Variant for that exact type).
EVERY_TYPE = {
    "Empty": (None, "Empty", None, None),
    "Null": (Null, "Null", Null, None),
    "Integer": (Integer(-7), "Integer", Integer(-7), -7),
    "Long": (100000, "Long", 100000, "100000"),
    "Single": (Single(1.5), "Single", Single(1.5), 1.5),
    "Double": (-0.25, "Double", -0.25, "-0.25"),
    "Currency": (Currency("1.2345"), "Currency", Currency("1.2345"), "1.2345"),
    "Date": (datetime.datetime(2023, 3, 15, 12), "Date", datetime.datetime(2023, 3, 15, 12), 45000.5),
    "String": ("text", "String", "text", "text"),
    "Object": (Variant.object(None), "Nothing", None, None),
    "Error": (Variant.error(5), "Error", Variant.error(5), 5),
    "Boolean": (True, "Boolean", True, -1),
    "Variant": ([1, "a"], "Variant()", [1, "a"], None),
    "Decimal": (D("-12.5"), "Decimal", D("-12.5"), "-12.50"),
    "Byte": (Byte(200), "Byte", Byte(200), 200),
}


def test_python_names_every_type_of_the_library_and_no_other():
    library = dadaz._dadaz._var_types
    assert {t.name: int(t) for t in VarType} == library
    assert set(EVERY_TYPE) == set(library)


@pytest.mark.parametrize("name", list(EVERY_TYPE))
def test_every_type_crosses_to_the_library_and_back(name):
    value, typename, back, exact = EVERY_TYPE[name]
    assert dadaz.TypeName(value) == typename
    arrived = through_packet(value)
    assert type(arrived) is type(back)
    assert arrived == back or arrived is back
    if name == "Variant":  # only the element type of an array, never an exact type of its own
        with pytest.raises(ValueError):
            through_packet(Variant(VarType.Variant, exact))
    else:
        assert dadaz.TypeName(Variant(VarType[name], exact)) == typename


@pytest.mark.parametrize("value,expected", [
    (datetime.date(1850, 3, 4), datetime.datetime(1850, 3, 4)),
    ((1, 2), [1, 2]),
    (bytearray(b"ab"), b"ab"),
    (D("1E+3"), D("1000")),
    (D("0.12345678901234567890123456785"), D("0.1234567890123456789012345678")),  # halves to even
    (datetime.datetime(2026, 1, 1, 0, 0, 0, 400), datetime.datetime(2026, 1, 1)),  # milliseconds
])
def test_values_that_arrive_in_the_form_python_reads_back(value, expected):
    back = through_packet(value)
    assert back == expected and type(back) is type(expected)


@pytest.mark.parametrize("exact,expected,typename", [
    (Variant.integer(4.5), Integer(4), "Integer"),  # halves round to even
    (Variant.integer(5.5), Integer(6), "Integer"),
    (Variant.long("12"), 12, "Long"),
    (Variant.single(0.1), Single(0.10000000149011612), "Single"),
    (Variant.currency("1.23455"), Currency("1.2346"), "Currency"),
    (Variant.currency(D("1.23445")), Currency("1.2344"), "Currency"),
    (Variant.date(2.25), datetime.datetime(1900, 1, 1, 6, 0), "Date"),
    (Variant.date(-1.5), datetime.datetime(1899, 12, 29, 12, 0), "Date"),
    (Variant.string(12.5), "12.5", "String"),
    (Variant.boolean(-1), True, "Boolean"),
    (Variant.decimal(0.5), D("0.5"), "Decimal"),
    (Variant.byte(200), Byte(200), "Byte"),
    (Variant.double(Integer(3)), 3.0, "Double"),
    (Variant.empty(), None, "Empty"),
    (Variant.null(), Null, "Null"),
    (Variant.object(None), None, "Nothing"),
])
def test_exact_types_convert_with_the_library_rules(exact, expected, typename):
    assert dadaz.TypeName(exact) == typename
    back = through_packet(exact)
    assert back == expected and type(back) is type(expected)


@pytest.mark.parametrize("value,error", [
    (2**31, OverflowError),
    (-(2**31) - 1, OverflowError),
    (10**40, OverflowError),
    (Integer(32768), OverflowError),
    (Byte(256), OverflowError),
    (Byte(-1), OverflowError),
    (Single(1e39), OverflowError),
    (D(2**96), OverflowError),
    (D("NaN"), ValueError),
    (D("-Infinity"), ValueError),
    (datetime.datetime(99, 12, 31), OverflowError),
    (datetime.datetime(2026, 1, 1, tzinfo=datetime.timezone.utc), ValueError),
    (Variant.integer(40000), OverflowError),
    (Variant.byte("x"), TypeError),
    (Variant.error(2**32), OverflowError),
    (object(), TypeError),
    ({"a": 1}, TypeError),
    ([1, {2}], TypeError),
])
def test_values_the_library_cannot_hold_raise_python_errors(value, error):
    with pytest.raises(error):
        through_packet(value)


def test_a_variant_of_no_type_is_refused_when_made():
    with pytest.raises(ValueError):
        Variant(99, 1)


def test_a_list_that_contains_itself_is_refused_not_followed_forever():
    loop = [1]
    loop.append(loop)
    with pytest.raises(ValueError, match="nest"):
        through_packet(loop)


def test_currency_is_exact_and_bounded():
    assert Currency("0.1").scaled + Currency("0.2").scaled == Currency("0.3").scaled
    assert Currency("922337203685477.5807").to_decimal() == D("922337203685477.5807")
    assert str(Currency("12.50")) == "12.5" and str(Currency(7)) == "7"
    with pytest.raises(OverflowError):
        Currency("922337203685477.5808")
    with pytest.raises(OverflowError):
        Currency.from_scaled(-(2**63) - 1)
    with pytest.raises(TypeError):
        Currency(0.1)


def test_dates_outside_the_date_range_do_not_become_datetimes():
    with pytest.raises(OverflowError):
        through_packet(Variant.date(3e6))
    with pytest.raises(OverflowError):
        through_packet(Variant.date(float("nan")))


def test_matrix_rows_are_the_first_index():
    m = Matrix([[1, 2, 3], [4, 5, 6]])
    assert m.shape == (2, 3) and m[1, 2] == 6
    with pytest.raises(ValueError):
        Matrix([[1, 2], [3]])
    # Element (i, j) of the matrix is element (i, j) of the library's array: in a cursor block
    # (column, row), with the spare column and row of the format.
    cursor = dadaz.Cursor()
    cursor.ICursor([[["A", int(dadaz.DT_Number), 0], ["B", int(dadaz.DT_String), 5], [None, 0, 0]],
                    Matrix([[1, 2, None], ["x", "y", None], [None, None, None]]), [True, True, 0]])
    assert cursor.to_rows() == [[Currency(1), "x"], [Currency(2), "y"]]
