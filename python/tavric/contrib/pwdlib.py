"""A pwdlib hasher computed by tavric, for FastAPI and other users of
`pwdlib.PasswordHash`:

    from pwdlib import PasswordHash
    from tavric.contrib.pwdlib import BcryptHasher

    password_hash = PasswordHash((BcryptHasher(),))

It keeps pwdlib's contract: failures to hash raise HashGenerationError and
failures to read a hash it identified raise HashVerificationError, each with
the ValueError behind it as its cause.
"""

from __future__ import annotations

import re
from contextvars import ContextVar
from functools import cached_property

from pwdlib.exceptions import HashGenerationError, HashVerificationError
from pwdlib.hashers.base import HasherProtocol, ensure_bytes, validate_str_or_bytes

from .. import PasswordHasher, formats, hashpw, parse_hash
from .._formats import format_for_new_hashes
from .._limits import DEFAULT_COST, DEFAULT_PREFIX
from ..exceptions import InvalidHashError
from ..formats import StoredFormat, StoredHash

__all__ = ["BcryptHasher"]

# What pwdlib's own hasher takes for bcrypt: a malformed one such as
# $2b$99$... is then this hasher's to refuse, with HashVerificationError,
# rather than a hash no hasher knows.
_SALT_AND_CHECKSUM = formats.SALT_LENGTH + formats.CHECKSUM_LENGTH
_BCRYPT_LIKE = re.compile(rf"\$2[abxy]\$\d{{2}}\$[A-Za-z0-9+/.]{{{_SALT_AND_CHECKSUM}}}")

# pwdlib's verify_and_update asks verify, then check_needs_rehash of the
# same hash, then hashes the password whole. The hash that verify last matched
# on a prefix only (a password over 72 bytes against plain bcrypt) is kept
# here, per thread and task, for the next check_needs_rehash alone, which
# answers False for it: rehashed, a typo past byte 72 would become the
# password.
_MATCHED_ON_A_PREFIX: ContextVar[StoredHash | None] = ContextVar("tavric_matched_on_a_prefix", default=None)


def _plain_value_error(error: InvalidHashError) -> ValueError:
    # pwdlib's own hasher chains the plain ValueError its backend raises.
    plain = ValueError(*error.args)
    plain.__cause__ = error
    return plain


class BcryptHasher(HasherProtocol):
    """bcrypt hashes, or with `prehash=True` $bcrypt-sha256$ ones for
    passwords of any length; reads every format tavric reads.

    `rounds` and `prefix` are checked when hashing, as pwdlib's own hasher
    does, so a wrong one raises HashGenerationError there."""

    def __init__(self, rounds: int = DEFAULT_COST, prefix: str = DEFAULT_PREFIX, *, prehash: bool = False) -> None:
        self.rounds = rounds
        self.prefix = prefix
        self.prehash = prehash

    @cached_property
    def _hasher(self) -> PasswordHasher:
        return PasswordHasher(self.rounds, self.prefix, prehash=self.prehash)

    @property
    def _format(self) -> StoredFormat:
        return format_for_new_hashes(self.prehash)

    @classmethod
    def identify(cls, hash: str | bytes) -> bool:
        validate_str_or_bytes(hash, "hash")
        try:
            parse_hash(hash)
        except InvalidHashError:
            text = hash if isinstance(hash, str) else hash.decode("ascii", "replace")
            return _BCRYPT_LIKE.fullmatch(text) is not None
        return True

    def hash(self, password: str | bytes, *, salt: bytes | None = None) -> str:
        """A new hash; `salt`, if given, is a bcrypt setting string such as
        tavric.gensalt() returns, whose cost and label the hash takes (plain
        bcrypt only)."""
        validate_str_or_bytes(password, "password")
        # Outside the try: a str that UTF-8 cannot encode raises
        # UnicodeEncodeError as it is, as in pwdlib's own hasher.
        secret = ensure_bytes(password)
        try:
            if salt is None:
                return self._hasher.hash(secret)
            return self._hash_with_setting(secret, salt)
        except ValueError as error:
            raise HashGenerationError() from error

    def _hash_with_setting(self, secret: bytes, setting: str | bytes) -> str:
        if self.prehash:
            raise ValueError("a given salt makes plain bcrypt hashes only, not $bcrypt-sha256$ ones")
        return hashpw(secret, ensure_bytes(setting)).decode("ascii")

    def verify(self, password: str | bytes, hash: str | bytes) -> bool:
        validate_str_or_bytes(password, "password")
        validate_str_or_bytes(hash, "hash")
        secret = ensure_bytes(password)
        try:
            stored = formats.parse(hash)
        except InvalidHashError as error:
            raise HashVerificationError() from _plain_value_error(error)
        matched = stored.matches(secret)
        on_a_prefix = matched and not formats.checks_all_of(stored.format, secret)
        _MATCHED_ON_A_PREFIX.set(stored if on_a_prefix else None)
        return matched

    def check_needs_rehash(self, hash: str | bytes) -> bool:
        validate_str_or_bytes(hash, "hash")
        matched_on_a_prefix = _MATCHED_ON_A_PREFIX.get()
        _MATCHED_ON_A_PREFIX.set(None)
        try:
            stored = formats.parse(hash)
        except InvalidHashError:
            return True
        if stored == matched_on_a_prefix:
            return False
        # Compared here, not by PasswordHasher.needs_rehash: a rounds or
        # prefix that hashing refuses gets an answer here, not an error.
        return not formats.is_current(stored, self._format, self.prefix, self.rounds)
