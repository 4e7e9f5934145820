"""The threads behind PasswordHasher's awaitable methods.

Jobs are grouped by what can run together: the same kind (checks or hashes)
and the same cost. As many worker threads as the process may use CPUs take
the oldest job with the others of its group, up to the lanes a core runs at
once, compute them with checkpw_many or hashpw_many, and answer them as soon
as that group is done: a flood of logins costs a core about a third of what
checking them one by one would.

A job only ever waits for a group of its own kind and cost. One that comes
while every worker is busy and none computes its group gets a thread of its
own, which ends when no job of that group is left and no other worker takes
it: a cheap check never waits behind an expensive one, and a cost-31 hash
holds up no other cost. A worker that finished a group takes, first, a group
that nobody computes, then more of its own, then the oldest.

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
import collections
import functools
import itertools
import os
import queue
import threading
from collections.abc import Callable, Sequence
from typing import Any, NamedTuple

from ._lanes import checkpw_many, hashpw_many
from ._limits import LANES, MAX_COST, MIN_COST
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


# Jobs that can share lanes: the batch function (the kind) and the cost.
_Group = tuple[Callable[..., list[Any]], int | None]


def _cost(hashed: bytes) -> int | None:
    """The cost a setting or stored hash names, for grouping only: the batch
    checks every job as the single call would, so a malformed one gets its
    own error whatever group it is in."""
    pieces = [piece for piece in hashed.split(b"$") if piece]
    if len(pieces) < 2 or not pieces[1].isdigit() or not MIN_COST <= int(pieces[1]) <= MAX_COST:
        return None
    return int(pieces[1])


def _group(job: _Job) -> _Group:
    return job.batch, _cost(job.hashed)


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
    """Jobs of one group, in lanes; when one of them is bad, each on its own,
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


def _serve(jobs: list[_Job]) -> None:
    try:
        _run(jobs)
    except BaseException as error:  # noqa: BLE001 - answers every job taken, whatever failed
        _fail(jobs, error)


def _wanted(job: _Job) -> bool:
    # Read without the loop's thread: a task cancelled just now may still be
    # computed, which only costs the time.
    return not job.future.done()


class _Worker:
    def __init__(self) -> None:
        # The group it is given while idle. A queue, not a condition: on the
        # free-threaded 3.13, a thread waiting on a condition took about
        # 20 ms to wake while others computed, on a queue about 3 ms.
        self.given: queue.SimpleQueue[_Group] = queue.SimpleQueue()


class _Pool:
    def __init__(self, workers: int) -> None:
        # Everything below is guarded by _lock, held only to look at or
        # change it, never while a job computes.
        self._lock = threading.Lock()
        self._queued: dict[_Group, collections.deque[_Job]] = {}  # oldest group first
        self._computing: collections.Counter[_Group] = collections.Counter()  # threads on each group
        # Idle from the start, so that the first job finds them.
        self._idle: list[_Worker] = [_Worker() for _ in range(workers)]
        self._numbers = itertools.count()
        for number, worker in enumerate(self._idle):
            threading.Thread(target=self._work, args=(worker,), name=f"tavric-{number}", daemon=True).start()

    def submit(self, job: _Job) -> None:
        group = _group(job)
        with self._lock:
            self._queued.setdefault(group, collections.deque()).append(job)
            if self._idle:
                self._give(self._idle.pop(), group)
            elif not self._computing[group]:
                self._start_own_thread(group)

    def _give(self, worker: _Worker, group: _Group) -> None:
        self._computing[group] += 1
        worker.given.put(group)

    def _start_own_thread(self, group: _Group) -> None:
        """A thread for a group that every worker is too busy for; it ends
        once no job is left that nobody else computes."""
        self._computing[group] += 1
        name = f"tavric-group-{next(self._numbers)}"
        try:
            threading.Thread(target=self._work_alone, args=(group,), name=name, daemon=True).start()
        except BaseException:  # noqa: BLE001 - no thread now: the job waits for the next free worker
            self._leave(group)

    def _leave(self, group: _Group) -> None:
        self._computing[group] -= 1
        if not self._computing[group]:
            del self._computing[group]

    def _take(self, group: _Group) -> list[_Job]:
        queued = self._queued.get(group)
        jobs: list[_Job] = []
        while queued and len(jobs) < LANES:
            job = queued.popleft()
            if _wanted(job):
                jobs.append(job)
        if queued is not None and not queued:
            del self._queued[group]
        return jobs

    def _unserved(self) -> _Group | None:
        """The oldest group that no thread computes."""
        return next((group for group in self._queued if not self._computing[group]), None)

    def _next(self, done: _Group) -> _Group | None:
        """For a worker that finished a group (no longer counted on it): a
        group nobody computes, then more of its own, then the oldest."""
        group = self._unserved()
        if group is None:
            group = done if done in self._queued else next(iter(self._queued), None)
        if group is not None:
            self._computing[group] += 1
        return group

    def _next_or_idle(self, worker: _Worker, done: _Group) -> _Group | None:
        group = self._next(done)
        if group is None:
            self._idle.append(worker)
        return group

    def _unserved_counted(self, done: _Group) -> _Group | None:
        group = self._unserved()
        if group is not None:
            self._computing[group] += 1
        return group

    def _serve_groups(self, group: _Group | None, following: Callable[[_Group], _Group | None]) -> None:
        """Computes a group's jobs, then each group `following` picks (under
        the lock, already counted on), until it picks none."""
        while group is not None:
            try:
                with self._lock:
                    jobs = self._take(group)
                if jobs:
                    _serve(jobs)
                with self._lock:
                    self._leave(group)
                    group = following(group)
            except BaseException:  # noqa: BLE001, S110 - the thread goes on, whatever failed
                pass

    def _work(self, worker: _Worker) -> None:
        while True:  # idle at first, in _idle
            self._serve_groups(worker.given.get(), functools.partial(self._next_or_idle, worker))

    def _work_alone(self, group: _Group | None) -> None:
        self._serve_groups(group, self._unserved_counted)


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
