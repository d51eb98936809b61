"""dadaz: the client services of the ERP from Python.

Values cross to and from the library's Variant: None is Empty, dadaz.Null is Null, bool, int
(a 32-bit Long), float, str, decimal.Decimal, datetime (Dates keep milliseconds), bytes (a Byte
array), lists and tuples (arrays), dadaz.Matrix (two dimensions), dadaz.Currency, and dadaz.Integer,
dadaz.Byte and dadaz.Single for the types Python lacks. dadaz.Variant gives any exact type.

Failures raise dadaz.Error (number, source, description, line) or the subclass its number belongs
to: TransportError, LogonError, ProgrammingError, DataError. Client, server objects and Cursor
are context managers that log off, release and close at the end of a with block.
"""

from ._errors import (  # noqa: F401
    Error, TransportError, LogonError, ProgrammingError, DataError,
    ErrNotLoggedOn, ErrTooManyLogons, ErrServerBusy, ErrSessionInUse, ErrObjectNotSet, error_of,
)
from ._types import (  # noqa: F401
    NullType, Null, Integer, Byte, Single, Currency, Matrix, Variant, VarType, CallKind,
    TDataType, TMoveMethod, TFindMethod, TEditMode, TParametersID, TTestBit,
)
from . import _dadaz

_dadaz._register_types(
    Error=Error, ErrorOf=error_of, Null=Null, Integer=Integer, Byte=Byte, Single=Single, Currency=Currency,
    Matrix=Matrix, Variant=Variant, TMoveMethod=TMoveMethod)

from ._dadaz import (  # noqa: E402,F401
    Object, Client, Pack, Cursor, SharedServices, Missing, create_object, call_by_name,
    register_class, unregister_class, is_class_registered, TypeName, DefaultSessionHandle,
    RequestIdCode, ReplyIdCode,
)
from . import _conveniences  # noqa: E402
from ._conveniences import PackParams  # noqa: E402,F401

_conveniences.install()

__version__ = _dadaz.__version__

__all__ = [
    "Error", "TransportError", "LogonError", "ProgrammingError", "DataError", "NullType", "Null", "Integer", "Byte", "Single", "Currency", "Matrix", "Variant", "VarType",
    "CallKind", "TDataType", "TMoveMethod", "TFindMethod", "TEditMode", "TParametersID", "TTestBit",
    "Object", "Client", "Pack", "PackParams", "Cursor", "SharedServices", "Missing", "create_object", "call_by_name",
    "register_class", "unregister_class", "is_class_registered", "TypeName", "DefaultSessionHandle",
    "RequestIdCode", "ReplyIdCode",
    "ErrNotLoggedOn", "ErrTooManyLogons", "ErrServerBusy", "ErrSessionInUse", "ErrObjectNotSet", "error_of",
]

# The error numbers of the library and the transport (ErrParamNotFound, ErrRemoteUnreachable, ...).
for _name in dir(_dadaz):
    if _name.startswith("Err"):
        globals()[_name] = getattr(_dadaz, _name)
        __all__.append(_name)
del _name

# The enumeration members under their own names, as the C++ interface spells them.
for _enum in (TDataType, TMoveMethod, TFindMethod, TEditMode, TParametersID, TTestBit):
    globals().update(_enum.__members__)
    __all__ += list(_enum.__members__)
del _enum
