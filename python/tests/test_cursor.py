"""A cursor paged from Python: events as Python methods, iteration, to_rows and to_dicts."""

import pytest

import dadaz
import py_orders
from dadaz import MM_First, MM_Last, MM_Next, TMoveMethod


class Pager:
    """Loads the blocks of the cursor from the order server through the parameter channel."""

    def __init__(self, client, orders, cursor, block_size=py_orders.BLOCK_SIZE):
        self.client, self.orders, self.cursor, self.block_size = client, orders, cursor, block_size
        self.loads, self.changes = [], []

    def LoadNextBlock(self, method, block):
        assert block is None  # the by-reference argument arrives Empty; the answer is returned
        self.loads.append(method)
        c = self.client
        c.ClientInitilize()
        c.SendParam("Method", int(method))
        c.SendParam("BlockSize", self.block_size)
        c.SendParam("Boundary", self.cursor.GetValueList("ORDER_NO", method))
        c.GetParams(self.orders.LoadOrders(c.SendParams()))
        if not c.IsSuccess(1):
            raise dadaz.Error(c.ErrorCode(), "Pager", c.ErrorMsg())
        return c.GetParam("Block")

    def CursorChange(self, method):
        self.changes.append(method)


@pytest.fixture
def orders():
    dadaz.register_class("Py.Orders", py_orders.Orders)
    yield dadaz.Client.global_().CreateServerObject("Py.Orders")
    dadaz.unregister_class("Py.Orders")


def test_one_hundred_thousand_rows_paged_through_python_events(orders):
    client = dadaz.Client.global_()
    cursor = dadaz.Cursor()
    pager = Pager(client, orders, cursor)
    with cursor.advised(pager):
        count = 0
        for row in cursor:
            count += 1
            if count in (1, 2001, 54321, py_orders.ORDER_COUNT):
                assert row == py_orders.order_row(count)
            assert row[0] == count
    assert count == py_orders.ORDER_COUNT
    blocks = py_orders.ORDER_COUNT // py_orders.BLOCK_SIZE
    assert pager.loads == [MM_First] + [MM_Next] * (blocks - 1)
    assert all(type(m) is TMoveMethod for m in pager.loads)
    assert pager.changes == pager.loads
    assert cursor.LoadedRowCount() == py_orders.ORDER_COUNT
    assert cursor.IsLoadOK()


def test_rows_as_lists_and_dicts_and_moves_from_the_end(orders):
    client = dadaz.Client.global_()
    cursor = dadaz.Cursor()
    with cursor.advised(Pager(client, orders, cursor, block_size=20000)):
        cursor.DBMove(MM_Last)
        assert cursor.Value("ORDER_NO") == py_orders.ORDER_COUNT
        rows = cursor.to_rows()
        dicts = cursor.to_dicts()
    assert len(rows) == len(dicts) == py_orders.ORDER_COUNT
    assert cursor.columns() == [name for name, _, _ in py_orders.COLUMNS]
    assert dicts[6]["CUSTOMER"] == rows[6][1] == py_orders.order_row(7)[1]
    assert [r[0] for r in rows[:3]] == [1, 2, 3]


def test_a_sink_that_answers_none_ends_the_rows_and_one_without_events_is_ignored():
    class NoRows:
        def LoadNextBlock(self, method, block):
            return None

    cursor = dadaz.Cursor()
    cursor.Advise(object())  # handles no event
    cookie = cursor.Advise(NoRows())
    assert list(cursor) == []
    cursor.Unadvise(cookie)


def test_an_exception_in_an_event_reaches_the_moving_call_with_each_source():
    class Broken:
        def LoadNextBlock(self, method, block):
            raise KeyError("block store")

    cursor = dadaz.Cursor()
    with cursor.advised(Broken()):
        with pytest.raises(dadaz.Error) as caught:
            cursor.DBMove(MM_First)
    e = caught.value
    assert e.number == 51 and e.source == "Cursor.DBMove"
    assert "KeyError: 'block store'" in e.description and "(LoadNextBlock)" in e.description
    # Unadvised when the with block ended: no event reaches the sink any more.
    cursor.DBMove(MM_First)


def test_rows_stay_in_the_cycle_collector_and_their_currency_cells_need_not():
    import gc
    import weakref

    cursor = dadaz.Cursor()
    cursor.ICursor(py_orders.order_block(1, 50, 1, True, MM_First))
    rows = cursor.to_rows()
    assert rows[4] == py_orders.order_row(5)
    qty = rows[4][3]
    assert type(qty) is dadaz.Currency and qty.scaled == py_orders.order_row(5)[3].scaled
    assert not gc.is_tracked(qty)  # holds an int only: the collector never walks the result's Currency cells

    # A row is the program's own list: a cycle closed through it is still found and freed.
    class Note:
        pass

    note = Note()
    note.row = rows[4]
    rows[4].append(note)
    gone = weakref.ref(note)
    del note, qty, rows
    gc.collect()
    assert gone() is None
