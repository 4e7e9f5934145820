"""PasswordHasher: hashing, checking and rehashing stored passwords, in
threads or from asyncio."""

from __future__ import annotations

import asyncio
import codecs
import concurrent.futures
import functools
import os
from collections.abc import Callable
from concurrent.futures import ThreadPoolExecutor
from typing import Any, NoReturn, TypeVar, final

from . import _pool, formats
from ._limits import DEFAULT_COST, DEFAULT_PREFIX
from ._formats import GENSALT_PREFIXES, format_for_new_hashes
from ._tavric import gensalt
from .exceptions import InvalidHashError
from .formats import MAX_COST, MIN_COST, HashInfo, StoredFormat, StoredHash

__all__ = ["HashInfo", "InvalidHashError", "PasswordHasher", "parse_hash"]

_Result = TypeVar("_Result")


def _check_encoding(encoding: object) -> None:
    if not isinstance(encoding, str):
        raise TypeError(f"encoding must be a str, not {type(encoding).__name__}")
    # str.encode refuses codecs such as "hex" or "rot13" with a LookupError
    # when it is called; the same error, here, at once.
    if not codecs.lookup(encoding)._is_text_encoding:
        raise LookupError(f"{encoding!r} is not a text encoding, so it cannot encode str passwords")


# In another interpreter or process, a call would run without this
# interpreter's module and pool, and its arguments would have to be pickled.
_ELSEWHERE = tuple(
    getattr(concurrent.futures, name)
    for name in ("ProcessPoolExecutor", "InterpreterPoolExecutor")
    if hasattr(concurrent.futures, name)
)


def _check_executor(executor: object) -> None:
    wanted = "executor must be a concurrent.futures.ThreadPoolExecutor"
    if isinstance(executor, _ELSEWHERE):
        raise TypeError(
            f"{wanted}, not a {type(executor).__name__}, which runs calls in another process or interpreter"
        )
    if not isinstance(executor, ThreadPoolExecutor):
        raise TypeError(f"{wanted}, whose threads run the calls in this interpreter, not {type(executor).__name__}")


def parse_hash(hash: str | bytes) -> HashInfo:
    """The format, label, cost and salt of a stored hash.

    Raises InvalidHashError for anything tavric cannot verify."""
    return formats.parse(hash).info


@final
class PasswordHasher:
    """Hashes passwords for storage and checks them at login.

    Immutable, so one instance serves every thread and task of a process.
    `rounds` is the bcrypt cost (4 to 31), `prefix` the label of new hashes
    ("2a" or "2b"), `encoding` the one used for `str` passwords. With
    `prehash=True`, new hashes use the $bcrypt-sha256$ format, which takes
    passwords of any length. The awaitable methods run on `executor`, or on a
    pool shared by every hasher with as many threads as the process may use
    CPUs, where concurrent calls share interleaved lanes.
    """

    __slots__ = ("_rounds", "_prefix", "_encoding", "_prehash", "_executor", "_format", "_dummy_hash")

    _rounds: int
    _prefix: str
    _encoding: str
    _prehash: bool
    _executor: ThreadPoolExecutor | None
    _format: StoredFormat
    _dummy_hash: str

    def __init__(
        self,
        rounds: int = DEFAULT_COST,
        prefix: str = DEFAULT_PREFIX,
        encoding: str = "utf-8",
        *,
        prehash: bool = False,
        executor: ThreadPoolExecutor | None = None,
    ) -> None:
        if not isinstance(rounds, int) or isinstance(rounds, bool):
            raise TypeError(f"rounds must be an int, not {type(rounds).__name__}")
        if not MIN_COST <= rounds <= MAX_COST:
            raise ValueError(f"rounds must be {MIN_COST} to {MAX_COST}, not {rounds}")
        if prefix not in GENSALT_PREFIXES:
            raise ValueError(f"prefix must be {' or '.join(map(repr, GENSALT_PREFIXES))}, not {prefix!r}")
        _check_encoding(encoding)
        if not isinstance(prehash, bool):
            raise TypeError(f"prehash must be True or False, not {prehash!r}")
        if executor is not None:
            _check_executor(executor)
        initial = {
            "_rounds": rounds,
            "_prefix": prefix,
            "_encoding": encoding,
            "_prehash": prehash,
            "_executor": executor,
            "_format": format_for_new_hashes(prehash),
        }
        for name, value in initial.items():
            object.__setattr__(self, name, value)
        # A hash of the hasher's own format and cost with a random checksum:
        # checking against it costs what a failed login costs, and making it
        # costs no bcrypt work, so construction stays cheap.
        checksum = formats.radix64(os.urandom(formats.CHECKSUM_LENGTH * 6 // 8)).encode("ascii")
        dummy = formats.assemble(self._format, self._new_setting() + checksum)
        object.__setattr__(self, "_dummy_hash", dummy)

    def __setattr__(self, name: str, value: object) -> NoReturn:
        raise AttributeError(f"PasswordHasher is immutable: cannot set {name!r}")

    def __delattr__(self, name: str) -> NoReturn:
        raise AttributeError(f"PasswordHasher is immutable: cannot delete {name!r}")

    def __repr__(self) -> str:
        return (
            f"PasswordHasher(rounds={self._rounds}, prefix={self._prefix!r}, "
            f"encoding={self._encoding!r}, prehash={self._prehash})"
        )

    def _settings(self) -> tuple[object, ...]:
        # What the hasher does, so "utf8" and "UTF-8" are one encoding; the
        # dummy hash is random and says nothing about it.
        return (self._rounds, self._prefix, codecs.lookup(self._encoding).name, self._prehash, self._executor)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, PasswordHasher):
            return NotImplemented
        return self._settings() == other._settings()

    def __hash__(self) -> int:
        return hash(self._settings())

    # Immutable, so a copy is the hasher itself, sharing its executor as
    # any copy should: an executor is a running resource, not a value.
    def __copy__(self) -> PasswordHasher:
        return self

    def __deepcopy__(self, memo: dict[int, object]) -> PasswordHasher:
        return self

    def __reduce__(self) -> tuple[object, ...]:
        if self._executor is not None:
            raise TypeError("cannot pickle a PasswordHasher with an executor: its threads belong to this process")
        # Rebuilt through the constructor, which checks the settings again and
        # makes the new hasher its own dummy hash.
        make = functools.partial(PasswordHasher, prehash=self._prehash)
        return make, (self._rounds, self._prefix, self._encoding)

    @property
    def rounds(self) -> int:
        return self._rounds

    @property
    def prefix(self) -> str:
        return self._prefix

    @property
    def encoding(self) -> str:
        return self._encoding

    @property
    def prehash(self) -> bool:
        return self._prehash

    def _new_setting(self) -> bytes:
        return gensalt(self._rounds, self._prefix.encode("ascii"))

    def _secret(self, password: str | bytes) -> bytes:
        if isinstance(password, str):
            return password.encode(self._encoding)
        if isinstance(password, bytes):
            return password
        raise TypeError(f"password must be str or bytes, not {type(password).__name__}")

    def _hash_secret(self, secret: bytes) -> str:
        return formats.write(self._format, self._new_setting(), secret)

    def _is_current(self, stored: StoredHash) -> bool:
        return formats.is_current(stored, self._format, self._prefix, self._rounds)

    def _rehashes(self, stored: StoredHash, secret: bytes) -> bool:
        # A new hash stores exactly what the match checked. A password over
        # 72 bytes that matched a plain hash on its first 72 keeps that hash:
        # hashed whole, a typo past byte 72 would become the password; and a
        # plain hasher cannot hash it whole anyway.
        return (
            not self._is_current(stored)
            and formats.checks_all_of(stored.format, secret)
            and formats.checks_all_of(self._format, secret)
        )

    def hash(self, password: str | bytes) -> str:
        """A new hash of the password under a fresh salt, to store.

        Without prehash, a password over 72 bytes raises ValueError, as
        hashpw does."""
        return self._hash_secret(self._secret(password))

    def verify(self, password: str | bytes, hash: str | bytes) -> bool:
        """Whether the password matches the stored hash.

        A wrong password gives False; a hash that tavric cannot read raises
        InvalidHashError. For plain bcrypt hashes only the first 72 bytes of
        the password count, as in every other bcrypt verifier."""
        return formats.parse(hash).matches(self._secret(password))

    def needs_rehash(self, hash: str | bytes) -> bool:
        """Whether hash() would now write the stored hash differently: another
        format, label or cost."""
        return not self._is_current(formats.parse(hash))

    def verify_and_update(self, password: str | bytes, hash: str | bytes) -> tuple[bool, str | None]:
        """Whether the password matches, and a new hash to store when it does
        and the stored one needs rehashing (else None).

        A password over 72 bytes that matches a plain bcrypt hash on its first
        72 bytes gets no new hash: the rest of it was never checked, and a new
        hash would store it."""
        stored = formats.parse(hash)
        secret = self._secret(password)
        if not stored.matches(secret):
            return False, None
        return True, self._hash_secret(secret) if self._rehashes(stored, secret) else None

    def dummy_verify(self, password: str | bytes) -> bool:
        """False, after as much work as a failed verify: for a login whose
        user does not exist, so its timing does not tell that apart."""
        self.verify(password, self._dummy_hash)
        return False

    # The awaitable methods read the stored hash and make the bcrypt key on
    # the event loop (microseconds), and leave only the bcrypt work to the
    # pool, where concurrent calls share interleaved lanes.

    async def ahash(self, password: str | bytes) -> str:
        """hash() on the hashing pool."""
        if self._executor is not None:
            return await self._in_executor(self.hash, password)
        setting = self._new_setting()
        key = formats.new_key(self._format, setting, self._secret(password))
        return formats.assemble(self._format, await _pool.hash(key, setting))

    async def averify(self, password: str | bytes, hash: str | bytes) -> bool:
        """verify() on the hashing pool."""
        if self._executor is not None:
            return await self._in_executor(self.verify, password, hash)
        stored = formats.parse(hash)
        return await _pool.check(stored.key(self._secret(password)), stored.bcrypt_hash)

    async def averify_and_update(self, password: str | bytes, hash: str | bytes) -> tuple[bool, str | None]:
        """verify_and_update() on the hashing pool."""
        if self._executor is not None:
            return await self._in_executor(self.verify_and_update, password, hash)
        stored = formats.parse(hash)
        secret = self._secret(password)
        if not await _pool.check(stored.key(secret), stored.bcrypt_hash):
            return False, None
        return True, await self.ahash(secret) if self._rehashes(stored, secret) else None

    async def adummy_verify(self, password: str | bytes) -> bool:
        """dummy_verify() on the hashing pool."""
        await self.averify(password, self._dummy_hash)
        return False

    async def _in_executor(self, function: Callable[..., _Result], *args: Any) -> _Result:
        return await asyncio.get_running_loop().run_in_executor(self._executor, function, *args)
