"""Fork, interpreter exit and faults on the hashing pool, each in a
subprocess with a timeout, so that a regression fails instead of hanging."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

import tavric._tavric
from conftest import run_python

needs_fork = pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
THREAD_SANITIZED = b"__tsan_init" in Path(tavric._tavric.__file__).read_bytes()

# Threads that keep the shared state busy: single calls crowding the
# combiner, batches, and an event loop awaiting the hashing pool.
LOAD = """
import asyncio, os, sys, threading, time, warnings
import tavric
from tavric import _lanes

warnings.simplefilter("ignore", DeprecationWarning)  # fork of a threaded process
COST = 6
stored = tavric.hashpw(b"pw", tavric.gensalt(COST))
hasher = tavric.PasswordHasher(rounds=COST)
started = threading.Barrier(7)

def single():
    started.wait()
    while True:
        assert tavric.checkpw(b"pw", stored)

def batch():
    started.wait()
    while True:
        assert _lanes.checkpw_many([b"pw"] * 4, [stored] * 4) == [True] * 4

async def awaiting():
    started.wait()
    while True:
        assert all(await asyncio.gather(*(hasher.averify("pw", stored) for _ in range(6))))

for target in [single] * 4 + [batch, lambda: asyncio.run(awaiting())]:
    threading.Thread(target=target, daemon=True).start()
started.wait()
time.sleep(0.05)

def works():
    ok = tavric.checkpw(b"pw", stored) and not tavric.checkpw(b"no", stored)
    _lanes.set_combining(False)
    _lanes.set_combining(True)
    ok = ok and tavric.checkpw(b"pw", stored)
    ok = ok and _lanes.checkpw_many([b"pw", b"no"], [stored] * 2) == [True, False]
    return ok and asyncio.run(hasher.averify("pw", stored))

def exit_code(pid, seconds=60):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.01)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    return "hung"
"""

FORKS = (
    LOAD
    + """
outcomes = []
for _ in range(20):
    pid = os.fork()
    if pid == 0:
        ok = works()
        grandchild = os.fork()
        if grandchild == 0:
            os._exit(0 if works() else 1)
        os._exit(0 if ok and exit_code(grandchild) == 0 else 1)
    outcomes.append(exit_code(pid))
print(outcomes)
"""
)

MULTIPROCESSING = (
    LOAD
    + """
import multiprocessing

def check(password):
    return tavric.checkpw(password, stored)

context = multiprocessing.get_context("fork")
outcomes = []
for _ in range(4):
    with context.Pool(3) as pool:
        outcomes.append(pool.map_async(check, [b"pw", b"no"] * 4).get(timeout=60))
print(outcomes)
"""
)


@needs_fork
@pytest.mark.parametrize(
    "script, expected",
    [
        (FORKS, [0] * 20),
        (MULTIPROCESSING, [[True, False] * 4] * 4),
    ],
    ids=["fork-child-and-grandchild", "multiprocessing-fork"],
)
def test_forked_children_work_whatever_the_parent_threads_were_doing(script, expected):
    result = run_python(script, timeout=600)
    assert result.stdout.strip() == str(expected), result.stderr


@needs_fork
def test_fork_after_a_creation_that_failed_and_was_tried_again():
    # The first creation fails late, with nothing to register the exit
    # callback with; the next import makes the module. Its fork hooks must
    # be there once: twice, the fork would take the same lock twice.
    result = run_python(
        """
        import os, sys
        sys.modules["atexit"] = None
        try:
            import tavric
        except ImportError:
            print("failed")
        del sys.modules["atexit"]
        import tavric
        pid = os.fork()
        if pid == 0:
            os._exit(0 if tavric.checkpw(b"pw", tavric.hashpw(b"pw", tavric.gensalt(4))) else 1)
        print(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
        """,
        timeout=60,
    )
    assert result.stdout.split() == ["failed", "0"], result.stderr


# Daemon threads inside every kind of call, and awaited jobs on the pool,
# when the main thread leaves with its own exit status; {before_exit}.
EXIT = """
import asyncio, sys, threading
import tavric
from tavric import _lanes

# Short calls, so that some thread is always about to attach again.
stored = tavric.hashpw(b"pw", tavric.gensalt(4))
hasher = tavric.PasswordHasher(rounds=4)

def forever(call):
    def run():
        call()
        busy.wait()
        while True:
            call()
    return run

async def pending():
    await asyncio.gather(*(hasher.averify("pw", stored) for _ in range(2)))
    busy.wait()
    await asyncio.gather(*(hasher.averify("pw", stored) for _ in range(64)))

calls = [
    *[lambda: tavric.checkpw(b"pw", stored)] * 4,
    lambda: _lanes.checkpw_many([b"pw"] * 3, [stored] * 3),
    lambda: tavric.kdf(b"pw", b"salt", 32, 2),
    lambda: tavric.hashpw(b"pw", stored),
]
busy = threading.Barrier(len(calls) + 2)
for call in calls:
    threading.Thread(target=forever(call), daemon=True).start()
threading.Thread(target=lambda: asyncio.run(pending()), daemon=True).start()
busy.wait()
{before_exit}
sys.exit(3)
"""

# Some servers run the exit callbacks themselves before they shut down,
# which takes the module's callback away.
BY_HAND = "import atexit; atexit._run_exitfuncs()"


@pytest.mark.parametrize("before_exit", ["", BY_HAND], ids=["exit", "callbacks-run-by-hand-first"])
def test_exit_with_daemon_threads_inside_every_call(before_exit):
    script = EXIT.replace("{before_exit}", before_exit)
    # faulthandler: a crash before finalisation shows every thread's stack.
    command = [sys.executable, "-X", "faulthandler", "-c", script]
    runs = 30
    batch = 6
    codes = []
    for _ in range(runs // batch):
        children = [
            subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) for _ in range(batch)
        ]
        for child in children:
            _, errors = child.communicate(timeout=300)
            codes.append(child.returncode)
            assert child.returncode == 3, errors
    assert codes == [3] * runs


def test_exit_callbacks_run_by_hand_leave_calls_working():
    # Some servers run the exit callbacks themselves and go on; threads
    # calling in afterwards must not take that for the interpreter's exit.
    result = run_python("""
        import atexit, threading
        import tavric
        from tavric import _lanes

        stored = tavric.hashpw(b"pw", tavric.gensalt(4))
        atexit._run_exitfuncs()
        answers = []
        calls = [lambda: tavric.checkpw(b"pw", stored),
                 lambda: _lanes.checkpw_many([b"pw"], [stored]) == [True]]
        threads = [threading.Thread(target=lambda call=call: answers.append(call()), daemon=True)
                   for call in calls]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(timeout=30)
        print(answers)
    """)
    assert result.stdout.strip() == "[True, True]", result.stderr


# Calls from the thread that finalises the interpreter, after the exit
# callbacks: the __del__ of a global, and a weakref callback run by the last
# garbage collection (the callback lives outside this module's globals,
# which are garbage by then, and its reference in sys, which is not).
FINALISING = """
import functools, os, sys, weakref
import tavric

stored = tavric.hashpw(b"pw", tavric.gensalt(4))
names = {"write": os.write, "checkpw": tavric.checkpw, "stored": stored, "end": b"\\n"}
exec('''
def answer(what, *_):
    write(1, what.encode() + (b" True" if checkpw(b"pw", stored) else b" False") + end)
''', names)
answer = names.pop("answer")

class Checks:
    def __del__(self, answer=answer):
        answer("__del__")

class Target:
    pass

checks = Checks()
target = Target()
target.cycle = target
sys.tavric_reference = weakref.ref(target, functools.partial(answer, "weakref"))
{before_exit}
"""


@pytest.mark.parametrize("before_exit", ["", BY_HAND], ids=["exit", "callbacks-run-by-hand-first"])
def test_calls_from_the_finalising_thread_return(before_exit):
    result = run_python(FINALISING.replace("{before_exit}", before_exit), timeout=60)
    assert sorted(result.stdout.split("\n")) == ["", "__del__ True", "weakref True"], result.stderr


FAULTY_POOL = """
import asyncio, threading
import _testcapi
import tavric
from tavric import _pool

hasher = tavric.PasswordHasher(rounds=4)
stored = hasher.hash("pw")
faults = {"left": 6}
# The failures are armed for the whole process: one worker, and the loop's
# thread waits on a plain lock (no allocation) until they are used, so that
# each falls on the call it is meant for.
_pool._pool = _pool._Pool(1)
gate, used = threading.Lock(), threading.Lock()
gate.acquire()
used.acquire()

def failing_next_allocation(real):
    # The call's first allocation fails: the batch's copy of its lists, or
    # the single call's result (a PanicException).
    def call(*args):
        if faults["left"] == 0:
            return real(*args)
        with gate:
            faults["left"] -= 1
            last = faults["left"] == 0
            _testcapi.set_nomemory(0, 1)
            try:
                return real(*args)
            finally:
                if last:
                    used.release()
    return call

_pool.checkpw_many = failing_next_allocation(_pool.checkpw_many)
_pool.checkpw = failing_next_allocation(_pool.checkpw)

async def main():
    calls = asyncio.gather(*(hasher.averify("pw", stored) for _ in range(24)), return_exceptions=True)
    await asyncio.sleep(0.1)  # every call is queued
    gate.release()
    assert used.acquire(timeout=120)
    first = await asyncio.wait_for(calls, 120)
    kinds = sorted({type(outcome).__name__ for outcome in first})
    then = await asyncio.wait_for(asyncio.gather(*(hasher.averify("pw", stored) for _ in range(24))), 120)
    return kinds, then

kinds, then = asyncio.run(main())
print(faults["left"], kinds, all(then))
print(sorted(thread.name for thread in threading.enumerate() if thread.name.startswith("tavric")))
"""


@pytest.mark.skipif(
    THREAD_SANITIZED,
    reason="_testcapi.set_nomemory counts allocations in a plain global, "
    "which this test sets on one thread while others allocate: a race inside _testcapi",
)
def test_pool_answers_every_call_after_faults():
    pytest.importorskip("_testcapi")
    result = run_python(FAULTY_POOL, timeout=300)
    injected, workers = result.stdout.strip().splitlines()
    # Every fault was used: the batches that met one were checked one by one,
    # and the single checks that met one got its PanicException. Every other
    # call, and every later one, was answered by the same worker.
    assert injected == "0 ['PanicException', 'bool'] True", result.stderr
    assert workers == "['tavric-0']"
