"""Server object classes written in Python, for the tests: served in-process and by dadaz-appserver
(DADAZ_PYTHON_MODULES=py_orders runs register())."""

import datetime
import os
import threading
import time

import dadaz
from dadaz import DT_Date, DT_Number, DT_String, DT_UID, MM_First, MM_Last, MM_Next, MM_Previous

ERR_ORDER = 0x80044E10
ORDER_COUNT = 100_000
BLOCK_SIZE = 2000
ITEMS = ["Bolt M6", "Nut M6", "Washer 6mm", "Hinge", "Bracket", "Gasket", "Spring", "Bearing 608"]
PRICES = [1200, 450, 90, 38500, 12750, 6300, 2100, 41900]  # x 10,000
STATUSES = ["OPEN", "SHIPPED", "INVOICED"]
COLUMNS = [("ORDER_NO", DT_UID, 0), ("CUSTOMER", DT_String, 24), ("ITEM", DT_String, 20),
           ("QTY", DT_Number, 0), ("AMOUNT", DT_Number, 0), ("STATUS", DT_String, 10),
           ("DUE", DT_Date, 0), ("NOTE", DT_String, 40)]
BASE_DAY = datetime.datetime(2026, 1, 1)
_meetings: dict = {}
_meetings_lock = threading.Lock()


def order_row(no: int) -> list:
    """The cells of order no, in column order."""
    item = no * 31 % len(ITEMS)
    qty = 1 + no * 17 % 40
    return [no, f"Customer {1000 + no * 7919 % 997}", ITEMS[item], dadaz.Currency(qty),
            dadaz.Currency.from_scaled(qty * PRICES[item]), STATUSES[no % 3],
            (BASE_DAY + datetime.timedelta(days=no % 365)).strftime("%Y-%m-%d"),  # date columns hold text
            "" if no % 10 else f"note {no}"]


def order_block(first: int, count: int, step: int, last: bool, method: int) -> list:
    """A cursor transport value of the orders first, first + step, ... (count of them): the column
    list, the data indexed (column, row) with a spare column and row, and the block state."""
    columns = [[name, int(kind), size] for name, kind, size in COLUMNS] + [[None, dadaz.Integer(0), dadaz.Integer(0)]]
    rows = [order_row(first + j * step) for j in range(count)]
    data = [[row[c] for row in rows] + [None] for c in range(len(COLUMNS))]
    data.append([None] * (count + 1))
    return [columns, dadaz.Matrix(data), [True, last, int(method)]]


class Orders:
    """Sales orders: quotes, blocks of orders for a cursor, and a slow call."""

    live = 0  # instances not yet released, in this process

    def __init__(self):
        self.Discount = dadaz.Currency(0)
        Orders.live += 1

    def __del__(self):
        Orders.live -= 1

    def Live(self):
        return Orders.live

    def Quote(self, request):
        pack = dadaz.Pack()
        pack.InParam(request)  # the request becomes a reply with its GUID code
        try:
            qty = pack.params["Qty"]
            if qty <= 0:
                raise dadaz.Error(ERR_ORDER, "Orders.Quote", "a quantity must be positive", 20)
            total = dadaz.Currency(qty * 12 - self.Discount.to_decimal())
            pack.params["Total"] = total
            pack.params["Item"] = pack.params.get("Item", "")
        except dadaz.Error as e:
            pack.SetErr(e.number, e.description)  # the client shows and logs it
        return pack.OutParam()

    def LoadOrders(self, request):
        pack = dadaz.Pack()
        pack.InParam(request)
        method = pack.params["Method"]
        size = max(1, min(int(pack.GetInParam("BlockSize", "Auto", BLOCK_SIZE)), 20000))
        boundary = pack.GetInParam("Boundary", "Auto", "")
        if method == MM_First:
            n = min(size, ORDER_COUNT)
            block = order_block(1, n, 1, n == ORDER_COUNT, MM_First)
        elif method == MM_Last:
            n = min(size, ORDER_COUNT)
            block = order_block(ORDER_COUNT, n, -1, n == ORDER_COUNT, MM_Last)
        elif method == MM_Next:
            first = max(int(boundary) + 1, 1)
            n = max(0, min(ORDER_COUNT - first + 1, size))
            block = order_block(first, n, 1, first + n > ORDER_COUNT, MM_Next)
        elif method == MM_Previous:
            first = min(int(boundary) - 1, ORDER_COUNT)
            n = max(0, min(first, size))
            block = order_block(first, n, -1, first - n < 1, MM_Previous)
        else:
            pack.SetErr(ERR_ORDER, f"no blocks for the load method {method}")
            return pack.OutParam()
        pack.params["Block"] = block
        return pack.OutParam()

    def Sleep(self, seconds):
        time.sleep(seconds)
        return str(threading.get_ident())  # the server thread that ran the call

    def WaitForFile(self, path, timeout):
        """Returns once path exists (True), or False after timeout seconds: a call that stays in
        the server for as long as the caller wants."""
        deadline = time.monotonic() + timeout
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                return False
            time.sleep(0.01)
        return True

    def Meet(self, key, parties, timeout):
        """Returns the server thread's id once parties calls of key are inside the server at the
        same time; raises when they do not all arrive within timeout seconds."""
        with _meetings_lock:
            barrier = _meetings.setdefault(key, threading.Barrier(parties))
        barrier.wait(timeout)
        return str(threading.get_ident())

    def Fail(self):
        raise ValueError("no such order")


class PrivateServer:
    """An in-process stand-in of the private server: one user, rights by key."""

    USERS = {"alice": ("s3cret", "Alice Example")}
    RIGHTS = {("alice", "SALES"): ["VIEW", "EDIT"]}
    NAMES = ["NONE", "VIEW", "EDIT", "DELETE"]  # column 0 grants nothing

    def ServerCheck(self, request):
        pack = dadaz.Pack()
        pack.InParam(request)
        user = self.USERS.get(pack.params["USERID"].lower())
        ok = user is not None and user[0] == pack.params["Password"]
        pack.params["FullUserName"] = user[1] if ok else ""
        pack.params["result"] = ok
        return pack.OutParam()

    def UserRight2(self, request):
        pack = dadaz.Pack()
        pack.InParam(request)
        key, user = pack.params["ProjectName"], pack.params["UserName"]
        granted = self.RIGHTS.get((user.lower(), key.upper()), [])
        mask = sum(1 << i for i, name in enumerate(self.NAMES) if name in granted)
        table = dadaz.Matrix([self.NAMES, list(range(len(self.NAMES)))])
        pack.params["ResultArray"] = [key, "", mask, table]
        return pack.OutParam()


def register():
    dadaz.register_class("Py.Orders", Orders)
