"""The threads behind PasswordHasher's awaitable methods.

As many worker threads as the process may use CPUs take jobs from one queue.
A worker takes whatever is queued, up to the lanes a core runs at once,
and computes it with checkpw_many or hashpw_many: a flood of logins costs a
core about a third of what checking them one by one would.

The workers run at normal priority: at a lower one, any other busy process
on the machine would take their cores and the awaiting tasks would starve.
A job whose task was cancelled before a worker took it is dropped, not
computed. Whatever a job raises, PanicException included, goes to its task
and the worker goes on. A forked child starts a pool of its own on first
use; the jobs the parent's pool had stay the parent's (asyncio gives a child
no running loop of the parent's to answer them on).
"""

from __future__ import annotations

import asyncio
import os
import queue
import threading
from collections.abc import Callable, Sequence
from typing import Any, NamedTuple

from ._lanes import checkpw_many, hashpw_many
from ._limits import LANES
from ._tavric import checkpw, hashpw


def usable_cpu_count() -> int:
    """The CPUs this process may run on: its affinity mask, where the system
    has one, as os.process_cpu_count (3.13 and later) reads it."""
    if hasattr(os, "process_cpu_count"):
        return os.process_cpu_count() or 1
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0)) or 1
    return os.cpu_count() or 1


class _Job(NamedTuple):
    loop: asyncio.AbstractEventLoop
    future: asyncio.Future[Any]
    batch: Callable[[Sequence[bytes], Sequence[bytes]], list[Any]]
    single: Callable[[bytes, bytes], Any]
    key: bytes
    hashed: bytes  # the stored hash string to check, or the setting to hash under


def _settle(future: asyncio.Future[Any], outcome: Any, failed: bool) -> None:
    if future.done():  # cancelled while it waited
        return
    if failed:
        future.set_exception(outcome)
    else:
        future.set_result(outcome)


def _deliver(job: _Job, outcome: Any, failed: bool = False) -> None:
    try:
        job.loop.call_soon_threadsafe(_settle, job.future, outcome, failed)
    except RuntimeError:  # the loop was closed meanwhile; nobody is waiting
        pass


def _fail(jobs: Sequence[_Job], error: BaseException) -> None:
    for job in jobs:
        try:
            _deliver(job, error, failed=True)
        except BaseException:  # noqa: BLE001, S110 - a worker must outlive any fault
            pass


def _run(jobs: list[_Job]) -> None:
    """Jobs of one kind, in lanes; when one of them is bad, each on its own,
    so that each task gets its own answer or its own error."""
    try:
        results = jobs[0].batch([job.key for job in jobs], [job.hashed for job in jobs])
    except BaseException:  # noqa: BLE001 - PanicException and MemoryError too
        for job in jobs:
            try:
                outcome = job.single(job.key, job.hashed)
            except BaseException as error:  # noqa: BLE001
                _fail([job], error)
            else:
                _deliver(job, outcome)
        return
    for job, result in zip(jobs, results):
        _deliver(job, result)


def _wanted(job: _Job) -> bool:
    # Read without the loop's thread: a task cancelled just now may still be
    # computed, which only costs the time.
    return not job.future.done()


class _Pool:
    def __init__(self, workers: int) -> None:
        self._queue: queue.SimpleQueue[_Job] = queue.SimpleQueue()
        for number in range(workers):
            threading.Thread(target=self._work, name=f"tavric-{number}", daemon=True).start()

    def submit(self, job: _Job) -> None:
        self._queue.put(job)

    def _take(self, jobs: list[_Job]) -> None:
        while not jobs:
            job = self._queue.get()
            if _wanted(job):
                jobs.append(job)
        while len(jobs) < LANES:
            try:
                job = self._queue.get_nowait()
            except queue.Empty:
                return
            if _wanted(job):
                jobs.append(job)

    def _work(self) -> None:
        while True:
            try:
                self._serve()
            except BaseException:  # noqa: BLE001, S110 - the worker goes on, whatever failed
                pass

    def _serve(self) -> None:
        jobs: list[_Job] = []
        try:
            self._take(jobs)
            # Checks and hashes go into lanes apart.
            kinds: dict[Callable[..., list[Any]], list[_Job]] = {}
            for job in jobs:
                kinds.setdefault(job.batch, []).append(job)
            for group in kinds.values():
                _run(group)
        except BaseException as error:  # noqa: BLE001 - answers every job taken, whatever failed
            _fail(jobs, error)


_pool: _Pool | None = None
_pool_lock = threading.Lock()


def shared_pool() -> _Pool:
    """The pool, started on first use."""
    global _pool
    pool = _pool
    if pool is None:
        with _pool_lock:
            if _pool is None:
                _pool = _Pool(usable_cpu_count())
            pool = _pool
    return pool


def _forget_pool_in_child() -> None:
    # The parent's worker threads do not exist in a forked child.
    global _pool, _pool_lock
    _pool = None
    _pool_lock = threading.Lock()


if hasattr(os, "register_at_fork"):  # Windows has no fork
    os.register_at_fork(after_in_child=_forget_pool_in_child)


async def _submit(
    batch: Callable[..., list[Any]], single: Callable[[bytes, bytes], Any], key: bytes, hashed: bytes
) -> Any:
    loop = asyncio.get_running_loop()
    future: asyncio.Future[Any] = loop.create_future()
    shared_pool().submit(_Job(loop, future, batch, single, key, hashed))
    return await future


async def check(key: bytes, stored: bytes) -> bool:
    """checkpw(key, stored) on the pool."""
    result: bool = await _submit(checkpw_many, checkpw, key, stored)
    return result


async def hash(key: bytes, setting: bytes) -> bytes:
    """hashpw(key, setting) on the pool."""
    result: bytes = await _submit(hashpw_many, hashpw, key, setting)
    return result
