"""Thread stress for the race detector (scripts/tsan runs it under
ThreadSanitizer): every function of both extension modules and the hasher
from many threads at once, on success and error paths, singly and in batches;
combining switched on and off while calls are in flight; first imports racing
in fresh processes; faults and resumed panics on many threads at once.

Every answer is checked against one computed on a single thread, so the run
fails on a wrong result as well as on a sanitizer report.

    python tests/stress/stress.py [--threads N] [--rounds N]
"""

import argparse
import asyncio
import random
import sys
import tempfile
import threading
from pathlib import Path

import tavric
from tavric import _lanes, _tavric

# The suite's helpers for children and the fault shims they preload.
sys.path.insert(0, str(Path(__file__).parents[1] / "python"))
from conftest import compile_shim, preload, run_python  # noqa: E402

SETTING = b"$2b$04$abcdefghijklmnopqrstuu"


def outcome(call):
    try:
        return call()
    except Exception as error:  # noqa: BLE001 - an error is an answer here
        return (type(error), error.args)


def on_threads(threads, work):
    """Runs work(index) on that many threads released at one moment; returns
    what they raised, if anything."""
    barrier = threading.Barrier(threads)
    errors = []

    def run(index):
        barrier.wait()
        try:
            work(index)
        except BaseException as error:  # noqa: BLE001 - reported by the caller
            errors.append(error)

    workers = [threading.Thread(target=run, args=(n,)) for n in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    return errors


def every_call():
    """A call of each entry point on its success and error paths. Some give
    a fresh answer each time (salts); for those the answer's shape is checked."""
    rng = random.Random(7)
    passwords = [rng.randbytes(rng.randrange(0, 80)) for _ in range(6)]
    settings = [_tavric.gensalt(4, rng.choice([b"2a", b"2b"])) for _ in passwords]
    hashes = [_tavric.hashpw(p, s) for p, s in zip(passwords, settings)]
    hasher = tavric.PasswordHasher(rounds=4)
    prehashing = tavric.PasswordHasher(rounds=4, prehash=True)
    stored, stored_long = hasher.hash("pässword"), prehashing.hash("x" * 100)
    calls = [
        lambda: len(_tavric.gensalt()),
        lambda: _tavric.gensalt(5, b"2a")[:7],
        lambda: _tavric.gensalt(3),
        lambda: _tavric.gensalt(4, b"2x"),
        lambda: _tavric.hashpw(passwords[0], settings[0]),
        lambda: _tavric.hashpw(b"pw", b"$2y$04$abcdefghijklmnopqrstuu"),
        lambda: _tavric.hashpw(b"pw", b"$2b$04$short"),
        lambda: _tavric.hashpw("text", SETTING),
        lambda: _tavric.checkpw(passwords[1], hashes[1]),
        lambda: _tavric.checkpw(passwords[1] + b"!", hashes[1]),
        lambda: _tavric.checkpw(b"pw", b"$2b$99$" + SETTING[7:]),
        lambda: _tavric.kdf(b"secret", b"salt", 40, 2, True),
        lambda: _tavric.kdf(b"secret", b"", 40, 2, True),
        lambda: _tavric.kdf(b"secret", b"salt", 40, 0, True),
        lambda: _tavric.kdf(b"secret", b"salt", 40, 60, False),
        lambda: _lanes.hashpw_many(passwords, settings),
        lambda: _lanes.hashpw_many(passwords[:2], settings[:2] + [b"bad"]),
        lambda: _lanes.hashpw_many(passwords, settings[:-1] + [b"$2b$04$short"]),
        lambda: _lanes.checkpw_many(passwords, hashes),
        lambda: _lanes.checkpw_many(passwords[:3], hashes[1:4]),
        lambda: _lanes.checkpw_many([], []),
        lambda: _lanes.checkpw_many((b"x" * 73,), (hashes[0],)),
        lambda: _lanes.hashpw_many({b"a"}, {SETTING}),
        lambda: hasher.verify("pässword", stored),
        lambda: hasher.verify("wrong", stored),
        lambda: prehashing.verify("x" * 100, stored_long),
        lambda: hasher.verify_and_update("x" * 100, stored_long),
        lambda: hasher.needs_rehash(stored_long),
        lambda: hasher.dummy_verify("nobody"),
        lambda: hasher.verify("pw", "$2b$04$not a hash"),
        lambda: tavric.parse_hash(stored).rounds,
        lambda: hasher.verify(passwords[2], hasher.hash(passwords[2])),
    ]
    return [(call, outcome(call)) for call in calls]


def check_answers(cases, threads, rounds, toggle_combining):
    """All calls on every thread, each thread starting at another case; one
    extra thread flips combining on and off throughout when asked."""
    failures = []
    done = threading.Event()

    def work(index):
        for step in range(rounds * len(cases)):
            call, want = cases[(index + step) % len(cases)]
            got = outcome(call)
            if got != want:
                failures.append((index, step, want, got))

    def toggle():
        while not done.is_set():
            _lanes.set_combining(not _lanes.combining_enabled())
        _lanes.set_combining(True)

    toggler = threading.Thread(target=toggle) if toggle_combining else None
    if toggler:
        toggler.start()
    errors = on_threads(threads, work)
    done.set()
    if toggler:
        toggler.join()
    assert not errors, errors
    assert not failures, failures[:5]


def combining_under_load(threads, rounds):
    """More single hashes in flight than cores, so they share lanes."""
    rng = random.Random(11)
    pairs = [(rng.randbytes(rng.randrange(0, 73)), _tavric.gensalt(4)) for _ in range(threads * 2)]
    expected = [_tavric.hashpw(p, s) for p, s in pairs]
    _lanes.set_combining(True)

    def work(index):
        for step in range(rounds * 2):
            i = (index * 2 + step) % len(pairs)
            assert _tavric.hashpw(*pairs[i]) == expected[i]
            assert _tavric.checkpw(pairs[i][0], expected[i])

    errors = on_threads(threads, work)
    assert not errors, errors


def awaitable_methods(threads):
    """Event loops on several threads sharing the hashing pool."""
    hasher = tavric.PasswordHasher(rounds=4)

    async def logins(index):
        stored = await hasher.ahash(f"user {index}")
        answers = await asyncio.gather(
            hasher.averify(f"user {index}", stored),
            hasher.averify("intruder", stored),
            hasher.adummy_verify("nobody"),
            hasher.averify_and_update(f"user {index}", stored),
        )
        assert answers == [True, False, False, (True, None)], answers

    errors = on_threads(threads, lambda index: asyncio.run(logins(index)))
    assert not errors, errors


def run_child(code, env=None):
    # Instrumented children with eight threads take minutes, not seconds.
    return run_python(code, env, timeout=600)


def racing_imports(processes):
    """In each fresh process, 8 threads import one of the modules at once;
    every process takes the other module than the one before. The threads of
    one process use one import statement: a thread that imports a submodule
    holds its import lock while it imports the package, whose __init__ then
    wants that lock, and the interpreter reports that order reversed as an
    import deadlock for any package that imports its submodules."""
    code = """
    import threading
    barrier = threading.Barrier(8)
    loaded = []
    def load():
        barrier.wait()
        {statement}
        loaded.append(module)
    threads = [threading.Thread(target=load) for n in range(8)]
    for t in threads: t.start()
    for t in threads: t.join()
    assert len(loaded) == 8 and all(module is loaded[0] for module in loaded)
    import tavric
    print(tavric.checkpw_many([b"x"], [tavric.hashpw(b"x", tavric.gensalt(4))]))
    """
    statements = ["import tavric._tavric as module", "from tavric import _lanes as module"]
    for n in range(processes):
        assert run_child(code.format(statement=statements[n % 2])).stdout.strip() == "[True]"


def preloaded(name, folder):
    library = compile_shim(name, folder)
    assert library is not None, "the fault steps need a C compiler"
    return {"LD_PRELOAD": preload(str(library))}


CONCURRENT_PANICS = """
import threading, tavric
barrier = threading.Barrier(8)
panics, resumed = [], []

class Index:
    def __init__(self, error):
        self.error = error
    def __index__(self):
        raise self.error

def work():
    barrier.wait()
    try:
        tavric.gensalt()
    except BaseException as caught:
        panic = caught
    panics.append(panic)
    # Raised back into the module: each thread prints the resume banner. Each
    # raises its own panic; one exception object raised on two threads at
    # once is a race in the interpreter, whatever the module does.
    for _ in range(5):
        try:
            tavric.gensalt(Index(panic.with_traceback(None)))
        except BaseException as again:
            resumed.append(str(again) == str(panic))

threads = [threading.Thread(target=work) for _ in range(8)]
for t in threads: t.start()
for t in threads: t.join()
print(len(panics), resumed.count(True))
"""

CONCURRENT_DERIVATION_FAULTS = """
import threading, tavric
barrier = threading.Barrier(8)
outcomes = []

def work():
    barrier.wait()
    try:
        tavric.kdf(b"p", b"s", 32, 4)
    except BaseException as panic:
        outcomes.append(type(panic).__name__)
    outcomes.append(tavric.checkpw(b"pw", tavric.hashpw(b"pw", tavric.gensalt(4))))

threads = [threading.Thread(target=work) for _ in range(8)]
for t in threads: t.start()
for t in threads: t.join()
print(outcomes.count("PanicException"), outcomes.count(True))
"""


def concurrent_faults(folder):
    result = run_child(CONCURRENT_PANICS, {**preloaded("getrandom", folder), "TAVRIC_SHIM": "zero"})
    assert result.stdout.split() == ["8", "40"], result.stdout
    assert result.stderr.count("--- PyO3 is resuming a panic") == 40
    if b"tavric_seam_sha512_fails" not in Path(_tavric.__file__).read_bytes():
        print("   (this build has no fault seams: the derivation's faults are left out)")
        return
    result = run_child(CONCURRENT_DERIVATION_FAULTS, preloaded("sha512_fails", folder))
    assert result.stdout.split() == ["8", "8"], result.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--processes", type=int, default=5, help="fresh processes racing their first imports")
    options = parser.parse_args()
    cases = every_call()
    steps = [
        ("every call, combining on", lambda: check_answers(cases, options.threads, options.rounds, False)),
        (
            "every call, combining flipped throughout",
            lambda: check_answers(cases, options.threads, options.rounds, True),
        ),
        ("single hashes combined under load", lambda: combining_under_load(options.threads, options.rounds)),
        ("awaitable methods on several event loops", lambda: awaitable_methods(options.threads // 2)),
        ("first imports racing in fresh processes", lambda: racing_imports(options.processes)),
    ]
    with tempfile.TemporaryDirectory() as folder:
        steps.append(("faults and resumed panics on many threads", lambda: concurrent_faults(folder)))
        for name, step in steps:
            print(f"== {name}", flush=True)
            step()
    print("stress: every answer as expected")


if __name__ == "__main__":
    main()
