"""What a Python program expects of the library's classes beyond their own members."""

from __future__ import annotations

import contextlib
import weakref

from . import _dadaz  # type: ignore[attr-defined]  # the extension module
from ._errors import Error, LogonError


class PackParams:
    """The parameters of a Pack by name (case-insensitive): reading gives the input parameter
    (GetInParam), writing sets an output parameter (SendOutParam), `in` tests the input. Names
    that are not there raise KeyError."""

    __slots__ = ("_pack",)
    __module__ = "dadaz"

    def __init__(self, pack: "_dadaz.Pack"):
        self._pack = pack

    def __getitem__(self, name: str):
        try:
            return self._pack.GetInParam(name)
        except Error as e:
            if e.number == _dadaz.ErrParamNotFound:
                raise KeyError(name) from None
            raise

    def __setitem__(self, name: str, value) -> None:
        self._pack.SendOutParam(name, value)

    def __delitem__(self, name: str) -> None:
        raise TypeError("a parameter cannot be removed from a packet")

    def __contains__(self, name: object) -> bool:
        if not isinstance(name, str):
            return False
        try:
            self._pack.GetInParam(name)
            return True
        except Error as e:
            if e.number == _dadaz.ErrParamNotFound:
                return False
            raise

    def get(self, name: str, default=None):
        """The input parameter name, or default when the packet does not hold it."""
        try:
            return self[name]
        except KeyError:
            return default

    def __repr__(self) -> str:
        return f"<dadaz.PackParams of {self._pack!r}>"


def _params(self) -> PackParams:
    return PackParams(self)


@contextlib.contextmanager
def _advised(self, sink):
    """Connects sink to the cursor for the with block, and disconnects it after."""
    cookie = self.Advise(sink)
    try:
        yield cookie
    finally:
        self.Unadvise(cookie)


@contextlib.contextmanager
def _logged_on(self, server: str, user: str, password: str, flag: int = 0):
    """ERPLogin for the with block (dadaz.LogonError 5 when it fails), ERPLogout after it."""
    if not self.ERPLogin(server, user, password, flag):
        raise LogonError(5, "Client.ERPLogin", f"the user {user} could not log on to {server}")
    try:
        yield self
    finally:
        self.ERPLogout()


# The server objects each Client created, released when its with block ends. Weak on both sides:
# tracking keeps neither a Client nor an object alive.
_created: "weakref.WeakKeyDictionary[_dadaz.Client, weakref.WeakSet[_dadaz.Object]]" = weakref.WeakKeyDictionary()
_create_server_object = _dadaz.Client.CreateServerObject


def _tracked_create(self, ProgID: str):
    obj = _create_server_object(self, ProgID)
    if obj is not None:
        _created.setdefault(self, weakref.WeakSet()).add(obj)
    return obj


_tracked_create.__doc__ = _create_server_object.__doc__
_tracked_create.__name__ = "CreateServerObject"
_tracked_create.__qualname__ = "Client.CreateServerObject"


def _client_enter(self):
    """Returns the Client itself."""
    return self


def _client_exit(self, *exc) -> bool:
    """Logs off (when logged on) and releases the server objects this Client created."""
    try:
        for obj in list(_created.pop(self, ())):
            _dadaz._release(obj)
    finally:
        if self.IsLogin():
            self.ERPLogout()
    return False


def install() -> None:
    _dadaz.Pack.params = property(_params, doc=PackParams.__doc__)
    _dadaz.Cursor.advised = _advised
    _dadaz.Client.logged_on = _logged_on
    _dadaz.Client.CreateServerObject = _tracked_create
    _dadaz.Client.__enter__ = _client_enter
    _dadaz.Client.__exit__ = _client_exit
