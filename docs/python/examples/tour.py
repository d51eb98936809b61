"""The tutorial's client: log on, call a server object, page a cursor, release everything.

Usage: python3 tour.py grpc://127.0.0.1:48100 PASSWORD
"""

import sys

import dadaz


class Pager:
    """Loads a cursor's blocks from Site.Orders through the Client's parameter channel."""

    def __init__(self, client, orders, cursor):
        self.client, self.orders, self.cursor = client, orders, cursor

    def LoadNextBlock(self, method, block):
        c = self.client
        c.ClientInitilize()
        c.SendParam("Method", int(method))
        c.SendParam("BlockSize", 100)
        c.SendParam("Boundary", self.cursor.GetValueList("ORDER_NO", method))  # edge row that way
        c.GetParams(self.orders.LoadOrders(c.SendParams()))
        if not c.IsSuccess(1):
            raise dadaz.Error(c.ErrorCode(), "Pager", c.ErrorMsg())
        return c.GetParam("Block")


def main(host, password):
    services = dadaz.SharedServices.instance()
    services.SetSessionValue(dadaz.DefaultSessionHandle, "HostString", host)

    with dadaz.Client() as client:  # logs off and releases its objects at the end
        # Log on, and ask a right.
        with client.logged_on("erp01", "alice", password):
            print("may edit:", client.GetUserRight("SALES.EDIT"))

            # Call: a late-bound method of a server object, with a packet.
            orders = client.CreateServerObject("Site.Orders")
            request = dadaz.Pack()
            request.ClearOutParam(client.CreateGUID())
            request.SendOutParam("Qty", 120)
            request.InParam(orders.Quote(request.OutParam()))
            print("total:", request.params["Total"])

            # Page a cursor whose blocks the server sends.
            with dadaz.Cursor() as cursor, cursor.advised(Pager(client, orders, cursor)):
                rows = cursor.to_rows()
            print("rows:", len(rows), "last:", rows[-1])


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
