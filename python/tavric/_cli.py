"""The command line behind `python -m tavric`."""

from __future__ import annotations

import argparse
import getpass
import os
import sys
import threading
import time
import warnings
from collections.abc import Callable, Sequence
from concurrent.futures import Future
from typing import Any, TypeVar

from ._limits import (
    CHECKSUM_LENGTH,
    DEFAULT_COST,
    DEFAULT_PREFIX,
    EMPTY_INPUT_MESSAGE,
    HASH_LENGTH,
    INVALID_SALT_MESSAGE,
    KDF_FEW_ROUNDS,
    KDF_MAX_KEY_BYTES,
    KDF_MIN_ROUNDS,
    MAX_COST,
    MAX_LONG_SECRET_BYTES,
    MAX_PASSWORD_BYTES,
    MIN_COST,
    PASSWORD_TOO_LONG_MESSAGE,
    SALT_LENGTH,
)
from ._formats import GENSALT_PREFIXES
from ._tavric import checkpw, gensalt, hashpw, kdf
from .exceptions import PanicException

PROG = "python -m tavric"

_Result = TypeVar("_Result")

# The module's messages speak to Python callers; these speak to a shell user.
_MESSAGES = {
    INVALID_SALT_MESSAGE: "HASH is not a bcrypt hash: expected $2a$, $2b$, $2x$ or $2y$, "
    f"a cost of {MIN_COST:02} to {MAX_COST}, '$' and {SALT_LENGTH + CHECKSUM_LENGTH} radix-64 characters",
    PASSWORD_TOO_LONG_MESSAGE: f"password is longer than {MAX_PASSWORD_BYTES} bytes",
    EMPTY_INPUT_MESSAGE: "the password and the salt must not be empty",
}


class CommandError(Exception):
    """A failure met after parsing that is not a wrong password: reported in
    one line, exit status 2."""


def read_password() -> bytes:
    """A typed password without echo, or the first line of piped input as raw
    bytes; either at most MAX_LONG_SECRET_BYTES long."""
    if sys.stdin is None:
        raise CommandError("standard input is closed: no password to read")
    try:
        password = _typed_password() if sys.stdin.isatty() else _piped_password()
    except OSError as error:
        raise CommandError(f"cannot read the password: {error.strerror or error}") from None
    if len(password) > MAX_LONG_SECRET_BYTES:
        raise CommandError(f"the password is longer than {MAX_LONG_SECRET_BYTES} bytes")
    return password


def _typed_password() -> bytes:
    try:
        return getpass.getpass("Password: ").encode()
    except EOFError:
        raise CommandError("no password given") from None


def _piped_password() -> bytes:
    # Bounded, so that endless input (< /dev/zero) is refused, not read until
    # memory runs out; the two bytes more are room for a "\r\n" ending.
    line = sys.stdin.buffer.readline(MAX_LONG_SECRET_BYTES + 2)
    if not line:
        # Empty input is more likely a mistake than a wish to hash "".
        raise CommandError("no password on standard input")
    return line.removesuffix(b"\n").removesuffix(b"\r")


def _interruptible(call: Callable[..., _Result], *args: Any) -> _Result:
    """call(*args) on a thread of its own while this one waits, so that Ctrl-C
    is handled at once: the native call cannot be stopped, but it runs with
    the interpreter released and the process leaves without waiting for it."""
    outcome: Future[_Result] = Future()

    def run() -> None:
        try:
            outcome.set_result(call(*args))
        except BaseException as error:  # noqa: BLE001 - handed to the waiting thread
            outcome.set_exception(error)

    worker = threading.Thread(target=run, name="tavric-cli", daemon=True)
    worker.start()
    # Waits in short steps: a wait without a timeout is not interrupted by
    # Ctrl-C everywhere.
    while worker.is_alive():
        worker.join(0.1)
    return outcome.result()


def _int_in(low: int, high: int) -> Callable[[str], int]:
    def parse(text: str) -> int:
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
        if not low <= value <= high:
            raise argparse.ArgumentTypeError(f"must be {low} to {high}, not {value}")
        return value

    return parse


def _hex(text: str) -> bytes:
    try:
        return bytes.fromhex(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not hexadecimal: {text!r}") from None


def _positive(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not value > 0:
        raise argparse.ArgumentTypeError(f"must be more than 0, not {text}")
    return value


_cost = _int_in(MIN_COST, MAX_COST)


def run_hash(args: argparse.Namespace) -> int:
    password = read_password()
    print(_interruptible(hashpw, password, gensalt(args.rounds, args.prefix.encode())).decode())
    return 0


def run_check(args: argparse.Namespace) -> int:
    hashed = os.fsencode(args.hash)
    # Checked before asking for the password; a setting string or a cut-off
    # hash could never match, so it is an error rather than a plain "no".
    if len(hashed) != HASH_LENGTH:
        raise CommandError(f"HASH must be {HASH_LENGTH} characters long, not {len(hashed)}")
    matches = _interruptible(checkpw, read_password(), hashed)
    print("match" if matches else "no match")
    return 0 if matches else 1


def run_gensalt(args: argparse.Namespace) -> int:
    print(gensalt(args.rounds, args.prefix.encode()).decode())
    return 0


def derive_key(password: bytes, salt: bytes, length: int, rounds: int) -> tuple[bytes, list[warnings.WarningMessage]]:
    """The key, and the warnings given while deriving it, caught on the
    thread that derives it."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        return kdf(password, salt, length, rounds), caught


def run_kdf(args: argparse.Namespace) -> int:
    salt = args.salt_hex if args.salt is None else args.salt.encode()
    password = read_password()
    key, caught = _interruptible(derive_key, password, salt, args.length, args.rounds)
    for warning in caught:
        print(f"{PROG}: warning: {str(warning.message).removeprefix('Warning: ')}", file=sys.stderr)
    print(key.hex())
    return 0


def time_one_hash(cost: int) -> float:
    """Wall time of one hash at this cost, in milliseconds."""
    salt = gensalt(cost)
    start = time.perf_counter()
    hashpw(b"calibration", salt)
    return (time.perf_counter() - start) * 1000


def calibrate(target_ms: float, measure_limit_ms: float) -> int:
    """The lowest cost whose hash takes at least target_ms.

    Each cost doubles the work, so once the next hash is expected to take
    longer than measure_limit_ms, later costs are estimated by doubling
    instead of being timed."""
    print(f"timing one hash per cost, up to the first that takes {target_ms:g} ms", file=sys.stderr)
    expected = 0.0
    for cost in range(MIN_COST, MAX_COST + 1):
        if expected > measure_limit_ms:
            took, how = expected, "estimated"
        else:
            took, how = _interruptible(time_one_hash, cost), "measured"
        print(f"cost {cost:2}: {took:12.1f} ms ({how})", file=sys.stderr)
        if took >= target_ms:
            return cost
        expected = 2 * took
    raise CommandError(f"no cost up to {MAX_COST} takes {target_ms:g} ms on this machine")


def run_calibrate(args: argparse.Namespace) -> int:
    print(calibrate(args.target_ms, args.measure_limit_ms))
    return 0


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROG,
        description="bcrypt password hashing and bcrypt_pbkdf key derivation. "
        "Passwords are read from the terminal without echo, "
        "or as the first line of standard input when it is piped.",
    )
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    def add(name: str, run: Callable[[argparse.Namespace], int], text: str) -> argparse.ArgumentParser:
        command = commands.add_parser(name, help=text, description=text)
        command.set_defaults(run=run)
        return command

    def add_cost_and_prefix(command: argparse.ArgumentParser) -> None:
        command.add_argument(
            "--rounds",
            type=_cost,
            default=DEFAULT_COST,
            metavar="COST",
            help=f"cost, {MIN_COST} to {MAX_COST}: each step doubles the time (default {DEFAULT_COST})",
        )
        command.add_argument(
            "--prefix",
            choices=GENSALT_PREFIXES,
            default=DEFAULT_PREFIX,
            help=f"revision label of the hash (default {DEFAULT_PREFIX})",
        )

    add_cost_and_prefix(add("hash", run_hash, "hash a password under a fresh salt and print the hash"))

    check = add("check", run_check, "check a password against HASH: exit status 0 if it matches, 1 if not")
    check.add_argument("hash", metavar="HASH", help="a stored hash: $2a$, $2b$, $2x$ or $2y$")

    add_cost_and_prefix(add("gensalt", run_gensalt, "print a fresh setting string (salt) for hashing"))

    derive = add("kdf", run_kdf, "derive a key from a password with bcrypt_pbkdf and print it in hexadecimal")
    salt = derive.add_mutually_exclusive_group(required=True)
    salt.add_argument("--salt", help="salt as text (encoded as UTF-8)")
    salt.add_argument("--salt-hex", type=_hex, metavar="HEX", help="salt as hexadecimal bytes")
    derive.add_argument(
        "--length",
        type=_int_in(1, KDF_MAX_KEY_BYTES),
        default=32,
        metavar="BYTES",
        help=f"key length in bytes, 1 to {KDF_MAX_KEY_BYTES} (default 32)",
    )
    derive.add_argument(
        "--rounds",
        type=_int_in(KDF_MIN_ROUNDS, 2**32 - 1),
        default=100,
        help=f"rounds; fewer than {KDF_FEW_ROUNDS} is warned about (default 100)",
    )

    measure = add(
        "calibrate",
        run_calibrate,
        "time hashing on this machine and print the lowest cost that takes at least --target-ms",
    )
    measure.add_argument(
        "--target-ms",
        type=_positive,
        required=True,
        metavar="MS",
        help="the time one hash should take at least, in milliseconds",
    )
    measure.add_argument(
        "--measure-limit-ms",
        type=_positive,
        default=2000.0,
        metavar="MS",
        help="costs expected to take longer than this are estimated by doubling, not timed (default 2000)",
    )
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    """The exit status: 0 done (for check: a match), 1 no match, 2 any
    failure, 130 interrupted. An uncaught exception would exit with 1, which
    for check means "no match", so every failure is caught here."""
    try:
        status = _run(argv)
        if sys.stdout is not None:
            sys.stdout.flush()
        return status
    except CommandError as error:
        message = str(error)
    except ValueError as error:
        text = str(error)
        message = _MESSAGES.get(text, text)
    except OSError as error:
        # Reading errors became CommandError: this one is writing the result.
        _discard_standard_output()
        message = f"cannot write to standard output: {error.strerror or error}"
    except MemoryError:
        message = "out of memory"
    except KeyboardInterrupt:
        _report("")
        return 130
    except PanicException as error:
        message = f"internal fault: {error}"
    except Exception as error:  # noqa: BLE001 - still status 2, not "no match"
        message = f"{type(error).__name__}: {error}"
    _report(f"{PROG}: error: {message}")
    return 2


def _run(argv: Sequence[str] | None) -> int:
    try:
        args = build_parser().parse_args(argv)
    except SystemExit as stop:
        # --help printed, or argparse reported a usage error itself.
        return 0 if stop.code is None else int(stop.code)
    if sys.stdout is None:
        raise CommandError("standard output is closed: nowhere to print the result")
    return int(args.run(args))


def _report(line: str) -> None:
    if sys.stderr is None:
        return
    try:
        print(line, file=sys.stderr)
    except OSError:  # noqa: S110 - nowhere left to say it; the status still does
        pass


def _discard_standard_output() -> None:
    # What stayed in the buffer goes nowhere: the interpreter flushes it again
    # at exit, and would report the same failure with a traceback.
    try:
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, sys.stdout.fileno())
        os.close(null)
    except (OSError, AttributeError, ValueError):  # noqa: S110 - no descriptor, so nothing to flush at exit
        pass
