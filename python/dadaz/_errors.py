"""The exceptions of the dadaz package: dadaz.Error and the classes a program can act on.

Every failure of the library, of the way to the application server and of a server object
arrives as a dadaz.Error (or a subclass) with four fields: number, source, description, line.
The class follows from the number alone, so an error raised by a server object with one of these
numbers is caught the same way as the library's own.
"""

from __future__ import annotations

from . import _dadaz  # type: ignore[attr-defined]  # the extension module

__all__ = [
    "Error", "TransportError", "LogonError", "ProgrammingError", "DataError",
    "ErrNotLoggedOn", "ErrTooManyLogons", "ErrServerBusy", "ErrSessionInUse", "ErrObjectNotSet",
]

ErrObjectNotSet = 91  # a call of an object that was released (or never set)

# Refusals of the private server that concern the log-on itself (its own error numbers).
ErrNotLoggedOn = 0x80044D03     # the caller's session is not logged on as that user
ErrTooManyLogons = 0x80044D05   # log-ons of this user id or client are being slowed down
ErrServerBusy = 0x80044D09      # every password check place stayed taken
ErrSessionInUse = 0x80044D0A    # the session GUID is a live session of another log-on


def _unsigned32(number: int) -> int:
    """The unsigned form of a 32-bit error number: 0x80044001 and -2147205119 are one number."""
    number = int(number)
    if not -(2**31) <= number < 2**32:
        raise ValueError(f"an error number is a 32-bit value, not {number}")
    return number & 0xFFFFFFFF


class Error(Exception):
    """An error of the library, of the transport or of a server object.

    Args:
        number: the error number, as the unsigned 32-bit value (0x80045001) or its signed form
            (-2147201023); it is kept unsigned.
        source: where the error was raised ("Pack.GetInParam", a ProgID, ...).
        description: the error's text.
        line: the label of the failing step, 0 when there is none.

    Raises:
        ValueError: number does not fit 32 bits.
    """

    number: int
    source: str
    description: str
    line: int

    def __init__(self, number: int, source: str = "", description: str = "", line: int = 0):
        number = _unsigned32(number)
        super().__init__(number, source, description, line)
        self.number = number
        self.source = source
        self.description = description
        self.line = line

    @property
    def signed_number(self) -> int:
        """The number as a signed 32-bit value, as C++ and Pack.ErrCode() report it."""
        return self.number - 2**32 if self.number >= 2**31 else self.number

    def __str__(self) -> str:
        where = f" in {self.source}" if self.source else ""
        return f"{self.description} (error {self.number:#x}{where})"

    def __repr__(self) -> str:
        return (f"dadaz.{type(self).__name__}({self.number:#x}, {self.source!r}, "
                f"{self.description!r}, {self.line})")


class TransportError(Error):
    """The way to the application server failed (numbers 0x80045001 to 0x8004500A: no
    connection, deadline, host restarted, message too large, object gone, refused message, value
    without a wire form, unreadable host string, other transport failure, host full). A call
    that may have reached the server is never sent again, so the program decides whether to
    retry."""


class LogonError(Error):
    """A log-on was refused or the session is not logged on: raised by Client.logged_on, and
    for the private server's ErrNotLoggedOn, ErrTooManyLogons, ErrServerBusy and
    ErrSessionInUse."""


class ProgrammingError(Error):
    """The call itself is wrong: an unknown class (429) or member (438), a missing or surplus
    argument (449, 450), an invalid call (5) or index (9), a released object (91), a parameter the packet does not hold
    (ErrParamNotFound), a packet or cursor declaration that is refused (ErrInvalidInParam), an
    unknown column (ErrCursorValue)."""


class DataError(Error):
    """A value cannot be converted: overflow (6), type mismatch (13), invalid use of Null (94)."""


_TRANSPORT = range(_dadaz.ErrRemoteUnreachable, _dadaz.ErrRemoteHostFull + 1)
_CLASS_OF_NUMBER: dict[int, type[Error]] = {
    **{n: LogonError for n in (ErrNotLoggedOn, ErrTooManyLogons, ErrServerBusy, ErrSessionInUse)},
    **{n: ProgrammingError for n in (
        _dadaz.ErrInvalidCall, _dadaz.ErrSubscript, ErrObjectNotSet, _dadaz.ErrCantCreate, _dadaz.ErrNotSupported,
        _dadaz.ErrArgNotOptional, _dadaz.ErrWrongArgCount, _dadaz.ErrParamNotFound,
        _dadaz.ErrInvalidInParam, _dadaz.ErrCodeUndefined, _dadaz.ErrCursorValue,
        _dadaz.ErrCursorNoColumns)},
    **{n: DataError for n in (_dadaz.ErrOverflow, _dadaz.ErrTypeMismatch, _dadaz.ErrInvalidNull)},
}


def error_class(number: int) -> type[Error]:
    """The class of the errors with this number: a subclass of Error, or Error itself."""
    number = _unsigned32(number)
    if number in _TRANSPORT:
        return TransportError
    return _CLASS_OF_NUMBER.get(number, Error)


def error_of(number: int, source: str = "", description: str = "", line: int = 0) -> Error:
    """The exception the library raises for an error: of the class its number belongs to."""
    return error_class(number)(number, source, description, line)


for _cls in (Error, TransportError, LogonError, ProgrammingError, DataError):
    _cls.__module__ = "dadaz"  # as a program names them, also in tracebacks and pickles
del _cls
