"""Threads: the GIL is released while a call runs, and each thread has its own session. The tests
wait for conditions the server reports, never for the clock."""

import threading
import uuid

import dadaz
from conftest import set_session

TIMEOUT = 60.0  # generous bounds for conditions that hold at once on an idle machine


def remote_orders(host):
    """Py.Orders on the application server, created from the calling thread's own session."""
    set_session("HostString", host)
    return dadaz.Client.global_().CreateServerObject("Py.Orders")


def test_a_remote_call_in_one_thread_does_not_stop_another(appserver, tmp_path):
    release = tmp_path / "release"
    started, done = threading.Event(), threading.Event()
    results, errors = [], []

    def waiting():
        try:
            orders = remote_orders(appserver.host)
            started.set()
            results.append(orders.WaitForFile(str(release), TIMEOUT * 2))  # stays until the file exists
        except Exception as e:  # reported by the main thread
            errors.append(e)
        finally:
            started.set()
            done.set()

    worker = threading.Thread(target=waiting)
    worker.start()
    assert started.wait(TIMEOUT)
    # While the worker's call waits in the server, this thread runs Python and in-process calls:
    # with the GIL held through the call, these would not run before the file exists.
    for i in range(200):
        pack = dadaz.Pack()
        pack.ClearOutParam("{G}")
        pack.SendOutParam("N", i)
    assert not done.is_set(), "the remote call ended before it was released"
    release.touch()
    worker.join(TIMEOUT * 2)
    assert not errors and results == [True]


def test_parallel_remote_calls_overlap(appserver):
    threads = 4
    key = str(uuid.uuid4())
    idents, errors = [], []

    def call():
        try:
            # Each call returns only once all of them are inside the server at the same time.
            idents.append(remote_orders(appserver.host).Meet(key, threads, TIMEOUT))
        except Exception as e:
            errors.append(e)

    workers = [threading.Thread(target=call) for _ in range(threads)]
    for w in workers:
        w.start()
    for w in workers:
        w.join(TIMEOUT * 2)
    assert not errors
    assert len(set(idents)) == threads  # each server object runs on a thread of its own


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
