"""Reference-leak hunt, the way CPython's regrtest does it (-R 3:6), for a
debug build (scripts/leaks): each case runs for warm-up rounds and then
counted rounds of CALLS calls each. After every round the hunt reads the
interpreter's total reference count, its allocated memory blocks, the open
file descriptors and the bytes in use from malloc. A case leaks when every
counted round raised the references, the blocks or malloc's bytes, or any
round changed the descriptors.

Controls that leak on purpose come first: one reference, one object, one
malloc'd buffer and one descriptor per round. A hunt that misses one of them fails, so a
clean result is one that could have been otherwise.

    python tests/leaks/hunt.py            every call, success and error paths
    python tests/leaks/hunt.py --faults   the panic paths (under the getrandom
                                          shim of tests/shims, in mode "zero")
"""

import argparse
import asyncio
import ctypes
import gc
import itertools
import os
import sys
import warnings

import tavric
from tavric import _lanes, _tavric

WARM_UPS, COUNTED, CALLS = 3, 6, 200
SETTING = b"$2b$04$abcdefghijklmnopqrstuu"
STORED = _tavric.hashpw(b"password", SETTING)


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        if isinstance(self.value, BaseException):
            raise self.value
        return self.value


def calls():
    """(name, call) for every entry point on its success and error paths."""
    pairs = ([b"pw%d" % n for n in range(5)], [SETTING] * 5)
    hasher = tavric.PasswordHasher(rounds=4)
    stored_text = hasher.hash("pässword")
    prehashed = tavric.PasswordHasher(rounds=4, prehash=True).hash("x" * 100)
    return [
        ("gensalt()", lambda: _tavric.gensalt()),
        ("gensalt(4, b'2a')", lambda: _tavric.gensalt(4, b"2a")),
        ("gensalt(Index(5), prefix=b'2b')", lambda: _tavric.gensalt(Index(5), prefix=b"2b")),
        ("gensalt(3): invalid rounds", lambda: _tavric.gensalt(3)),
        ("gensalt(4, b'2y'): bad prefix", lambda: _tavric.gensalt(4, b"2y")),
        ("gensalt(2**70): overflow", lambda: _tavric.gensalt(2**70)),
        ("gensalt(-1): out of range", lambda: _tavric.gensalt(-1)),
        ("gensalt(12.0): not an int", lambda: _tavric.gensalt(12.0)),
        ("gensalt(Index raising KeyError)", lambda: _tavric.gensalt(Index(KeyError("k")))),
        ("gensalt(12, '2b'): str prefix", lambda: _tavric.gensalt(12, "2b")),
        ("gensalt(1, 2, 3): too many", lambda: _tavric.gensalt(1, 2, 3)),
        ("gensalt(Rounds=1): unknown keyword", lambda: _tavric.gensalt(Rounds=1)),
        ("hashpw", lambda: _tavric.hashpw(b"password", SETTING)),
        ("hashpw(keywords)", lambda: _tavric.hashpw(password=b"password", salt=SETTING)),
        ("hashpw $2y$", lambda: _tavric.hashpw(b"pw", b"$2y$04$abcdefghijklmnopqrstuu")),
        ("hashpw 72 bytes with NULs", lambda: _tavric.hashpw(b"\0a" * 36, SETTING)),
        ("hashpw: invalid salt", lambda: _tavric.hashpw(b"pw", b"$2b$04$short")),
        ("hashpw: cost 99", lambda: _tavric.hashpw(b"pw", b"$2b$99$" + SETTING[7:])),
        ("hashpw: str password", lambda: _tavric.hashpw("pw", SETTING)),
        ("hashpw: bytearray salt", lambda: _tavric.hashpw(b"pw", bytearray(SETTING))),
        ("hashpw: missing salt", lambda: _tavric.hashpw(b"pw")),
        ("hashpw: password twice", lambda: _tavric.hashpw(b"pw", password=b"x")),
        ("hashpw: non-ASCII keyword", lambda: _tavric.hashpw(b"pw", SETTING, **{"sa\udc80lt": 1})),
        ("checkpw: match", lambda: _tavric.checkpw(b"password", STORED)),
        ("checkpw: mismatch", lambda: _tavric.checkpw(b"wrong", STORED)),
        ("checkpw: invalid hash", lambda: _tavric.checkpw(b"pw", b"$2b$04$")),
        ("checkpw: None hash", lambda: _tavric.checkpw(b"pw", None)),
        ("kdf", lambda: _tavric.kdf(b"secret", b"salt", 40, 1, True)),
        (
            "kdf(keywords)",
            lambda: _tavric.kdf(
                password=b"secret", salt=b"salt", desired_key_bytes=8, rounds=1, ignore_few_rounds=True
            ),
        ),
        ("kdf: few rounds warning", lambda: _tavric.kdf(b"secret", b"salt", 16, 1)),
        ("kdf: empty salt", lambda: _tavric.kdf(b"secret", b"", 40, 2, True)),
        ("kdf: zero rounds", lambda: _tavric.kdf(b"secret", b"salt", 40, 0, True)),
        ("kdf: key too long", lambda: _tavric.kdf(b"secret", b"salt", 1025, 2, True)),
        ("kdf: int flag", lambda: _tavric.kdf(b"p", b"s", 32, 50, 1)),
        ("kdf: float length", lambda: _tavric.kdf(b"p", b"s", 32.0, 50)),
        ("kdf: rounds 2**32", lambda: _tavric.kdf(b"p", b"s", 32, 2**32)),
        ("kdf: missing arguments", lambda: _tavric.kdf(b"p")),
        ("hashpw_many", lambda: _lanes.hashpw_many(*pairs)),
        ("hashpw_many tuples", lambda: _lanes.hashpw_many(tuple(pairs[0]), tuple(pairs[1]))),
        ("hashpw_many: bad salt in the middle", lambda: _lanes.hashpw_many(pairs[0], [SETTING, b"bad", SETTING])),
        ("hashpw_many: lengths differ", lambda: _lanes.hashpw_many(pairs[0], pairs[1][:2])),
        ("hashpw_many: str item", lambda: _lanes.hashpw_many([b"a", "b"], [SETTING, SETTING])),
        ("hashpw_many: set", lambda: _lanes.hashpw_many({b"a"}, {SETTING})),
        ("checkpw_many", lambda: _lanes.checkpw_many([b"password", b"wrong"], [STORED, STORED])),
        ("checkpw_many: empty", lambda: _lanes.checkpw_many([], [])),
        ("checkpw_many: 73 bytes", lambda: _lanes.checkpw_many([b"x" * 73], [STORED])),
        (
            "set_combining / combining_enabled",
            lambda: (_lanes.set_combining(False), _lanes.set_combining(True), _lanes.combining_enabled()),
        ),
        ("set_combining(None)", lambda: _lanes.set_combining(None)),
        ("PasswordHasher.hash", lambda: hasher.hash("pässword")),
        ("PasswordHasher.verify", lambda: hasher.verify("pässword", stored_text)),
        ("PasswordHasher.verify prehashed", lambda: hasher.verify("x" * 100, prehashed)),
        ("PasswordHasher.verify_and_update", lambda: hasher.verify_and_update("x" * 100, prehashed)),
        ("PasswordHasher.dummy_verify", lambda: hasher.dummy_verify("nobody")),
        ("PasswordHasher.verify: not a hash", lambda: hasher.verify("pw", "$2b$04$not a hash")),
        ("parse_hash", lambda: tavric.parse_hash(stored_text)),
        ("PasswordHasher.averify", lambda: LOOP.run_until_complete(hasher.averify("pässword", stored_text))),
    ]


PANIC = None
# What a call may raise without ending the hunt; the panic's class joins it
# when the panic paths are hunted.
EXPECTED_ERRORS: tuple[type[BaseException], ...] = (Exception,)


def fault_calls():
    """The panic paths: a random source that fails, and a PanicException
    raised back into the module (the resume banner and traceback go to
    standard error, which scripts/leaks discards)."""
    global PANIC, EXPECTED_ERRORS
    try:
        _tavric.gensalt()
    except BaseException as panic:  # noqa: BLE001 - PanicException is a BaseException
        PANIC = panic
    assert type(PANIC).__name__ == "PanicException", "run --faults under the getrandom shim, mode zero"
    EXPECTED_ERRORS = (Exception, type(PANIC))
    return [
        ("gensalt: random source fails", lambda: _tavric.gensalt()),
        ("hashpw still works", lambda: _tavric.hashpw(b"pw", SETTING)),
        # Raised again and again, one exception keeps every traceback it
        # passed through (plain Python does the same), so it starts bare.
        ("gensalt(Index raising the panic): resumed", lambda: _tavric.gensalt(Index(PANIC.with_traceback(None)))),
        ("kdf(Index raising a fresh panic): resumed", lambda: _tavric.kdf(b"p", b"s", 8, Index(type(PANIC)("x")))),
        ("PasswordHasher() needs a salt", lambda: tavric.PasswordHasher(rounds=4)),
    ]


# The controls, each leaking one thing once a round. The reference goes to a
# list of the hunt's: constants and other immortal objects keep no count.
LEAKED = []
HELD_TOO_OFTEN: list[int] = []
libc = ctypes.CDLL(None)
libc.malloc.restype = ctypes.c_void_p
libc.malloc.argtypes = [ctypes.c_size_t]


def once_a_round(leak):
    counter = itertools.count()
    return lambda: leak() if next(counter) % CALLS == 0 else None


CONTROLS = [
    ("control: one reference", once_a_round(lambda: ctypes.pythonapi.Py_IncRef(ctypes.py_object(HELD_TOO_OFTEN)))),
    ("control: one object", once_a_round(lambda: ctypes.pythonapi.Py_IncRef(ctypes.py_object(object())))),
    ("control: 64 bytes of malloc", once_a_round(lambda: libc.malloc(64))),
    ("control: one descriptor", once_a_round(lambda: LEAKED.append(os.dup(0)))),
]


class MallInfo2(ctypes.Structure):
    _fields_ = [
        (name, ctypes.c_size_t)
        for name in (
            "arena",
            "ordblks",
            "smblks",
            "hblks",
            "hblkhd",
            "usmblks",
            "fsmblks",
            "uordblks",
            "fordblks",
            "keepcost",
        )
    ]


libc.mallinfo2.restype = MallInfo2


MEASURES = ("references", "blocks", "descriptors", "malloc")
POOLED: dict[int, int] = {}


def snapshot():
    gc.collect()
    sys._clear_internal_caches()
    info = libc.mallinfo2()
    return (
        sys.gettotalrefcount(),
        sys.getallocatedblocks(),
        len(os.listdir("/proc/self/fd")),
        info.uordblks + info.hblkhd,
    )


def hunt(call):
    """The counted rounds' deltas of each measure. The hunt's own objects are
    made before the first round, as regrtest does, so that it does not count
    them; small deltas are the interpreter's shared small ints."""
    rounds = WARM_UPS + COUNTED
    deltas = [[0] * rounds for _ in MEASURES]
    before = snapshot()
    for round_ in range(rounds):
        for _ in range(CALLS):
            try:
                call()
            except EXPECTED_ERRORS:  # noqa: S110 - error paths are hunted as well
                pass
        after = snapshot()
        for measure in range(len(MEASURES)):
            deltas[measure][round_] = POOLED.setdefault(
                after[measure] - before[measure], after[measure] - before[measure]
            )
        before = after
    return [measure[WARM_UPS:] for measure in deltas]


def leaks(deltas):
    references, blocks, descriptors, malloced = deltas
    found = []
    if all(d >= 1 for d in references):
        found.append("references")
    if all(d >= 1 for d in blocks):
        found.append("blocks")
    if any(descriptors):
        found.append("descriptors")
    if all(d >= 1 for d in malloced):
        found.append("malloc")
    return found


def answer(call):
    try:
        result = call()
    except EXPECTED_ERRORS as error:  # the kind of answer is shown
        return type(error).__name__
    return type(result).__name__


LOOP = asyncio.new_event_loop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--faults", action="store_true", help="hunt the panic paths")
    options = parser.parse_args()
    assert hasattr(sys, "gettotalrefcount"), "needs a debug build of CPython"
    warnings.simplefilter("ignore")
    cases = fault_calls() if options.faults else calls()
    failures = []
    print(f"{'case':46} {'answer':18} refs/round  blocks/round  fds  malloc B/round")
    for name, call in CONTROLS + cases:
        shown = "-" if name.startswith("control") else answer(call)
        deltas = hunt(call)
        found = leaks(deltas)
        print(
            f"{name[:46]:46} {shown[:18]:18} {str(list(deltas[0])):>10}  {max(deltas[1]):>12}  "
            f"{max(deltas[2], key=abs):>3}  {max(deltas[3]):>14}  {'LEAK: ' + ', '.join(found) if found else ''}",
            flush=True,
        )
        if name.startswith("control"):
            if not found:
                failures.append(f"{name}: the hunt did not see it")
        elif found:
            failures.append(f"{name}: leaks {', '.join(found)}")
    for descriptor in LEAKED:
        os.close(descriptor)
    LOOP.close()
    if failures:
        # On standard output: the panic paths' run discards standard error.
        print("\n".join(["leak hunt failed:", *failures]))
        sys.exit(1)
    print(f"no leak in {len(cases)} cases; all {len(CONTROLS)} controls seen")


if __name__ == "__main__":
    main()
