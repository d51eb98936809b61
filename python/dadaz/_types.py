"""Value types of the dadaz package: what Python lacks of the library's Variant types."""

from __future__ import annotations

import builtins
import decimal
import enum

__all__ = [
    "NullType", "Null", "Integer", "Byte", "Single", "Currency", "Matrix", "Variant",
    "VarType", "CallKind", "TDataType", "TMoveMethod", "TFindMethod", "TEditMode", "TParametersID",
    "TTestBit",
]


def _signed32(number: int) -> int:
    """The signed form of a 32-bit number, as a Variant of type Error holds it."""
    return number - 2**32 if 2**31 <= number < 2**32 else number


class NullType:
    """The type of dadaz.Null, the Variant Null (a missing value in data)."""

    _instance: "NullType | None" = None

    def __new__(cls) -> "NullType":
        if cls._instance is None:
            cls._instance = super().__new__(cls)
        return cls._instance

    def __repr__(self) -> str:
        return "dadaz.Null"

    def __bool__(self) -> bool:
        return False

    def __reduce__(self):
        return (NullType, ())


Null = NullType()


class Integer(int):
    """A 16-bit Integer: an int that converts back to an Integer, not a Long."""

    __slots__ = ()

    def __repr__(self) -> str:
        return f"dadaz.Integer({int(self)})"


class Byte(int):
    """A Byte (0 to 255): an int that converts back to a Byte."""

    __slots__ = ()

    def __repr__(self) -> str:
        return f"dadaz.Byte({int(self)})"


class Single(float):
    """A Single: a float that converts back to a 32-bit Single."""

    __slots__ = ()

    def __repr__(self) -> str:
        return f"dadaz.Single({float(self)!r})"


_CURRENCY_MIN = -(2**63)
_CURRENCY_MAX = 2**63 - 1


class Currency:
    """An exact Currency: a 64-bit count of ten-thousandths (scaled)."""

    __slots__ = ("_scaled",)

    def __init__(self, value: "int | str | decimal.Decimal | Currency" = 0):
        if isinstance(value, Currency):
            scaled = value.scaled
        elif isinstance(value, bool) or isinstance(value, float):
            raise TypeError("a Currency is made from an int, a str or a Decimal (a float is inexact)")
        elif isinstance(value, int):
            scaled = value * 10000
        else:
            d = decimal.Decimal(value)
            if not d.is_finite():
                raise ValueError("a Currency holds no NaN or infinity")
            # Four decimal places, halves to even as the library rounds.
            scaled = int((d * 10000).to_integral_value(rounding=decimal.ROUND_HALF_EVEN))
        if not _CURRENCY_MIN <= scaled <= _CURRENCY_MAX:
            raise OverflowError("the value lies outside the range of a Currency")
        self._scaled = scaled

    @classmethod
    def from_scaled(cls, scaled: int) -> "Currency":
        """The Currency whose value times 10,000 is scaled."""
        if not _CURRENCY_MIN <= scaled <= _CURRENCY_MAX:
            raise OverflowError("the value lies outside the range of a Currency")
        c = cls.__new__(cls)
        c._scaled = int(scaled)
        return c

    @property
    def scaled(self) -> int:
        """The value times 10,000, as an int."""
        return self._scaled

    def to_decimal(self) -> decimal.Decimal:
        """The exact value as a Decimal with four places."""
        return decimal.Decimal(self._scaled).scaleb(-4)

    def __eq__(self, other: object) -> bool:
        if isinstance(other, Currency):
            return self._scaled == other._scaled
        if isinstance(other, (int, decimal.Decimal)) and not isinstance(other, bool):
            return self.to_decimal() == other
        return NotImplemented

    def __hash__(self) -> int:
        return hash(self.to_decimal())

    def __lt__(self, other: "Currency") -> bool:
        return self._scaled < Currency(other)._scaled

    def __repr__(self) -> str:
        return f"dadaz.Currency('{self}')"

    def __str__(self) -> str:
        return str(self.to_decimal().normalize() if self._scaled % 10000 else self._scaled // 10000)

    def __float__(self) -> float:
        return self._scaled / 10000


class Matrix:
    """A two-dimensional array: rows[i][j] is element (i, j), lower bounds 0."""

    __slots__ = ("rows", "_columns")

    def __init__(self, rows=(), columns: "int | None" = None):
        self.rows = [list(r) for r in rows]
        widths = {len(r) for r in self.rows}
        if len(widths) > 1:
            raise ValueError("every row of a Matrix has the same length")
        width = widths.pop() if widths else (columns or 0)
        if columns is not None and columns != width:
            raise ValueError("columns does not match the rows")
        self._columns = width

    @property
    def shape(self) -> "tuple[int, int]":
        """(rows, columns)."""
        return (len(self.rows), self._columns)

    def __getitem__(self, index: "tuple[int, int]"):
        i, j = index
        return self.rows[i][j]

    def __setitem__(self, index: "tuple[int, int]", value) -> None:
        i, j = index
        self.rows[i][j] = value

    def tolist(self) -> list:
        """The rows as a new list of lists."""
        return [list(r) for r in self.rows]

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Matrix):
            return NotImplemented
        return self.shape == other.shape and self.rows == other.rows

    def __repr__(self) -> str:
        return f"dadaz.Matrix({self.rows!r}, columns={self._columns})"


class VarType(enum.IntEnum):
    """The Variant types, numbered as the library numbers them (Variant.vartype)."""

    Empty = 0
    Null = 1
    Integer = 2
    Long = 3
    Single = 4
    Double = 5
    Currency = 6
    Date = 7
    String = 8
    Object = 9
    Error = 10
    Boolean = 11
    Variant = 12
    Decimal = 14
    Byte = 17


class Variant:
    """A value of an exact Variant type: Variant.integer(5) crosses as an Integer, not a Long.

    The value is converted with the library's own conversion (halves round to even, overflow raises
    OverflowError)."""

    __slots__ = ("vartype", "value")

    def __init__(self, vartype: int, value=None):
        self.vartype = VarType(vartype)
        self.value = value

    @classmethod
    def empty(cls) -> "Variant":
        """A value of type Empty."""
        return cls(VarType.Empty)

    @classmethod
    def null(cls) -> "Variant":
        """A value of type Null."""
        return cls(VarType.Null)

    @classmethod
    def integer(cls, v) -> "Variant":
        """A value of type Integer (16-bit): v converted by the library's own conversion."""
        return cls(VarType.Integer, v)

    @classmethod
    def long(cls, v) -> "Variant":
        """A value of type Long (32-bit): v converted by the library's own conversion."""
        return cls(VarType.Long, v)

    @classmethod
    def single(cls, v) -> "Variant":
        """A value of type Single: v converted by the library's own conversion."""
        return cls(VarType.Single, v)

    @classmethod
    def double(cls, v) -> "Variant":
        """A value of type Double: v converted by the library's own conversion."""
        return cls(VarType.Double, v)

    @classmethod
    def currency(cls, v) -> "Variant":
        """A value of type Currency: v converted by the library's own conversion."""
        return cls(VarType.Currency, v)

    @classmethod
    def date(cls, v) -> "Variant":
        """A value of type Date: v converted by the library's own conversion."""
        return cls(VarType.Date, v)

    @classmethod
    def string(cls, v) -> "Variant":
        """A value of type String: v converted by the library's own conversion."""
        return cls(VarType.String, v)

    @classmethod
    def object(cls, v) -> "Variant":
        """A value of type Object (a dadaz.Object or None for Nothing): v converted by the library's own conversion."""
        return cls(VarType.Object, v)

    @classmethod
    def error(cls, code: int) -> "Variant":
        """A value of type Error with the 32-bit code (signed or unsigned)."""
        return cls(VarType.Error, _signed32(int(code)))

    @classmethod
    def boolean(cls, v) -> "Variant":
        """A value of type Boolean: v converted by the library's own conversion."""
        return cls(VarType.Boolean, v)

    @classmethod
    def decimal(cls, v) -> "Variant":
        """A value of type Decimal: v converted by the library's own conversion."""
        return cls(VarType.Decimal, v)

    @classmethod
    def byte(cls, v) -> "Variant":
        """A value of type Byte: v converted by the library's own conversion."""
        return cls(VarType.Byte, v)

    def __eq__(self, other: builtins.object) -> bool:  # "object" is the constructor below
        if not isinstance(other, Variant):
            return NotImplemented
        return self.vartype == other.vartype and self.value == other.value

    def __hash__(self) -> int:
        return hash((self.vartype, self.value))

    def __repr__(self) -> str:
        if self.vartype == VarType.Error:
            return f"dadaz.Variant.error({self.value & 0xFFFFFFFF:#x})"
        return f"dadaz.Variant.{self.vartype.name.lower()}({self.value!r})"


class CallKind(enum.IntEnum):
    """How a late-bound call reaches a member: a method, a property get or a property let."""

    Method = 0
    PropertyGet = 1
    PropertyLet = 2


class TDataType(enum.IntEnum):
    """Column types of a cursor (Cursor.ColumnType)."""

    DT_String = 0
    DT_Number = 1
    DT_Date = 2
    DT_Time = 3
    DT_CurrencyRate = 4
    DT_UID = 5
    DT_Blob = 10
    DT_LongBlob = 11


class TMoveMethod(enum.IntEnum):
    """Moves of Cursor.DBMove and load methods of blocks and cursor events."""

    MM_First = 0
    MM_Next = 1
    MM_Previous = 2
    MM_Last = 3
    MM_Absolute = 4


class TFindMethod(enum.IntEnum):
    """Search directions of Cursor.Find."""

    FM_First = 0
    FM_Next = 1
    FM_Previous = 2
    FM_Last = 3


class TEditMode(enum.IntEnum):
    """The pending edit of a cursor (Cursor.EditMode)."""

    EM_None = 0
    EM_Insert = 1
    EM_Update = 2


class TParametersID(enum.IntEnum):
    """Properties of a cursor transport value (Client.SetCursorProperty, GetCursorProperty)."""

    CP_LastBlock = 0x10001
    CP_FirstBlock = 0x10002
    CP_LoadMethod = 0x10003
    CP_ColumnCount = 0x20001
    CP_RowCount = 0x20002
    CP_ColumnName = 0x30000
    CP_Cmd_AddColumn = 0x40000
    CP_Cmd_CreateCursor = 0x40001


class TTestBit(enum.IntEnum):
    """Which end of the data Cursor.IsLoadOK tests; any other value tests both."""

    TB_TestUpper = 0
    TB_TestLower = 1
    TB_TestAll = 2


for _cls in (NullType, Integer, Byte, Single, Currency, Matrix, VarType, Variant, CallKind, TDataType, TMoveMethod,
             TFindMethod, TEditMode, TParametersID, TTestBit):
    _cls.__module__ = "dadaz"  # as a program names them
del _cls
