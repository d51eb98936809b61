"""Threads: the GIL is released while a call runs, and each thread has its own session."""

import threading
import time

import dadaz
from conftest import set_session

SLEEP = 1.0


def remote_orders(host):
    """Py.Orders on the application server, created from the calling thread's own session."""
    set_session("HostString", host)
    orders = dadaz.Client.global_().CreateServerObject("Py.Orders")
    assert orders is not None
    return orders


def test_a_remote_call_in_one_thread_does_not_stop_another(appserver):
    started, done = threading.Event(), threading.Event()
    errors = []

    def slow():
        try:
            orders = remote_orders(appserver.host)
            started.set()
            orders.Sleep(SLEEP * 3)
        except Exception as e:  # reported by the main thread
            errors.append(e)
        finally:
            started.set()
            done.set()

    worker = threading.Thread(target=slow)
    worker.start()
    assert started.wait(60)
    # While the worker waits for the server, this thread runs Python and in-process calls.
    t0 = time.monotonic()
    for i in range(200):
        pack = dadaz.Pack()
        pack.ClearOutParam("{G}")
        pack.SendOutParam("N", i)
    assert not done.is_set(), "the calls waited for the remote call to end"
    assert time.monotonic() - t0 < SLEEP * 3
    worker.join(120)
    assert not errors


def test_parallel_remote_calls_overlap(appserver):
    threads = 4
    barrier = threading.Barrier(threads)
    idents, errors = [], []

    def call():
        try:
            orders = remote_orders(appserver.host)
            barrier.wait(60)
            idents.append(orders.Sleep(SLEEP))
        except Exception as e:
            errors.append(e)

    workers = [threading.Thread(target=call) for _ in range(threads)]
    t0 = time.monotonic()
    for w in workers:
        w.start()
    for w in workers:
        w.join(120)
    elapsed = time.monotonic() - t0
    assert not errors
    assert len(set(idents)) == threads  # each server object runs on a thread of its own
    # One after the other they take threads * SLEEP; overlapping, little more than one SLEEP.
    assert elapsed < SLEEP * (threads - 1.5), elapsed


def test_each_python_thread_has_its_own_client_and_session():
    set_session("ProjectName", "MAIN")
    main_client = dadaz.Client.global_()
    seen = {}

    def other():
        seen["same"] = dadaz.Client.global_() is main_client
        seen["project"] = dadaz.Client.global_().ProjectName()
        dadaz.Client.global_().ProjectName("OTHER")

    t = threading.Thread(target=other)
    t.start()
    t.join()
    assert seen == {"same": False, "project": ""}
    assert main_client.ProjectName() == "MAIN"
    assert dadaz.Client.global_() is main_client


def test_python_server_objects_called_from_many_threads_in_process():
    class Counter:
        def __init__(self):
            self.n = 0

        def Add(self, k):
            self.n += k
            return self.n

    dadaz.register_class("Py.Counter", Counter)
    try:
        counter = dadaz.create_object("Py.Counter")
        workers = [threading.Thread(target=lambda: [counter.Add(1) for _ in range(500)]) for _ in range(4)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        assert counter["n"] == 2000
    finally:
        dadaz.unregister_class("Py.Counter")
