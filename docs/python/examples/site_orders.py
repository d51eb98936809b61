"""A server module for dadaz-appserver: the orders of a small shop, served by Python.

Started by the host as DADAZ_PYTHON_MODULES=site_orders (with this folder on PYTHONPATH); the
host imports it and calls register().
"""

import dadaz

ORDER_COUNT = 1000
COLUMNS = [("ORDER_NO", dadaz.DT_UID, 0), ("ITEM", dadaz.DT_String, 20), ("QTY", dadaz.DT_Number, 0)]
ITEMS = ["Bolt", "Nut", "Washer", "Hinge"]


def order_row(no):
    return [no, ITEMS[no % len(ITEMS)], dadaz.Currency(1 + no % 9)]


def block(first, count, last, method):
    """A cursor transport value: columns, data indexed (column, row) with a spare column and row,
    and the block state (first block, last block, load method)."""
    columns = [[name, int(kind), size] for name, kind, size in COLUMNS]
    columns.append([None, dadaz.Integer(0), dadaz.Integer(0)])
    rows = [order_row(first + j) for j in range(count)]
    data = [[row[c] for row in rows] + [None] for c in range(len(COLUMNS))]
    data.append([None] * (count + 1))
    return [columns, dadaz.Matrix(data), [True, last, int(method)]]


class Orders:
    """Server object "Site.Orders": quotes and blocks of orders."""

    def __init__(self):
        self.Discount = dadaz.Currency(0)  # a property: obj.Discount = v, obj["Discount"]

    def Quote(self, request):
        pack = dadaz.Pack()
        pack.InParam(request)  # the request becomes a reply with its GUID code
        try:
            qty = pack.params["Qty"]
            if qty <= 0:
                raise dadaz.Error(0x80044E10, "Orders.Quote", "a quantity must be positive")
            pack.params["Total"] = dadaz.Currency(qty * 12 - self.Discount.to_decimal())
        except dadaz.Error as e:
            pack.SetErr(e.number, e.description)  # the client shows and logs it
        return pack.OutParam()

    def LoadOrders(self, request):
        pack = dadaz.Pack()
        pack.InParam(request)
        method, size = pack.params["Method"], pack.params["BlockSize"]
        boundary = pack.params.get("Boundary", "")
        first = 1 if method == dadaz.MM_First else int(boundary) + 1
        count = max(0, min(size, ORDER_COUNT - first + 1))
        pack.params["Block"] = block(first, count, first + count > ORDER_COUNT, method)
        return pack.OutParam()


def register():
    dadaz.register_class("Site.Orders", Orders)
