"""The stored hash formats tavric reads and writes, one class each behind
the StoredFormat protocol.

Every format wraps one bcrypt hash string, so a check always ends in
`checkpw` and its comparison without an early exit. A new format is one
class here, its instance in FORMATS and its name in Scheme.
"""

from __future__ import annotations

import base64
import binascii
import hashlib
import hmac
import re
from abc import ABC, abstractmethod
from collections.abc import Iterable
from dataclasses import dataclass
from typing import Literal, Protocol

from ._limits import CHECKSUM_LENGTH, MAX_COST, MAX_PASSWORD_BYTES, MIN_COST, SALT_LENGTH, SETTING_LENGTH
from ._tavric import checkpw, hashpw
from .exceptions import InvalidHashError

Scheme = Literal["bcrypt", "bcrypt-sha256", "django-bcrypt", "django-bcrypt-sha256"]

# The labels gensalt writes, so the ones a new hash is made with.
GENSALT_PREFIXES = ("2a", "2b")

_RADIX64_ALPHABET = b"./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
_BASE64_ALPHABET = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
_TO_RADIX64 = bytes.maketrans(_BASE64_ALPHABET, _RADIX64_ALPHABET)


def _costs(leading_zero: str) -> str:
    return "|".join(
        f"{rounds:02d}" if rounds >= 10 else f"{leading_zero}{rounds}" for rounds in range(MIN_COST, MAX_COST + 1)
    )


# The salt's characters carry 132 bits for a 16-byte salt, so the last one
# has four zero bits: one of ".Oeu". hashpw refuses any other.
_SALT = rf"(?P<salt>[./A-Za-z0-9]{{{SALT_LENGTH - 1}}}[.Oeu])"
_CHECKSUM = rf"(?P<checksum>[./A-Za-z0-9]{{{CHECKSUM_LENGTH}}})"
_MODULAR = rf"\$(?P<prefix>2[abxy])\$(?P<rounds>{_costs('0')})\${_SALT}"
_SETTING = re.compile(_MODULAR + f"(?:{_CHECKSUM})?")


@dataclass(frozen=True, slots=True)
class HashInfo:
    """What a stored hash says about how it was made."""

    scheme: Scheme
    prefix: str
    rounds: int
    salt: str


class StoredFormat(Protocol):
    """One way of storing a bcrypt hash: its text, read and written, and the
    key that bcrypt hashes for a password."""

    @property
    def scheme(self) -> Scheme:
        """The name HashInfo gives hashes of this format."""

    @property
    def description(self) -> str:
        """How the format looks, for error messages."""

    @property
    def labels(self) -> tuple[str, ...]:
        """The bcrypt labels ("2b"...) a new hash in this format may carry."""

    @property
    def checked_bytes(self) -> int | None:
        """How many leading bytes of a password its hashes check; None when
        every byte counts."""

    def read(self, text: str) -> StoredHash | None:
        """The stored hash, if the text is one in this format."""

    def write(self, stored: StoredHash) -> str:
        """The stored hash as this format writes it."""

    def key(self, salt: str, password: bytes) -> bytes:
        """The key bcrypt checks the password with."""

    def new_key(self, salt: str, password: bytes) -> bytes:
        """The key bcrypt hashes for a new hash of the password."""


@dataclass(frozen=True, slots=True)
class StoredHash:
    """A stored hash, read: its format and the parts of its bcrypt hash."""

    format: StoredFormat
    prefix: str
    rounds: int
    salt: str
    checksum: str

    @property
    def info(self) -> HashInfo:
        return HashInfo(self.format.scheme, self.prefix, self.rounds, self.salt)

    @property
    def setting(self) -> bytes:
        """The bcrypt setting string the hash was made under."""
        return f"${self.prefix}${self.rounds:02d}${self.salt}".encode("ascii")

    @property
    def bcrypt_hash(self) -> bytes:
        """The bcrypt hash string inside the stored format."""
        return self.setting + self.checksum.encode("ascii")

    @property
    def text(self) -> str:
        """The stored hash as its format writes it."""
        return self.format.write(self)

    def key(self, password: bytes) -> bytes:
        """The bcrypt key for this password under this format."""
        return self.format.key(self.salt, password)

    def matches(self, password: bytes) -> bool:
        return checkpw(self.key(password), self.bcrypt_hash)


def _read(format: StoredFormat, pattern: re.Pattern[str], text: str) -> StoredHash | None:
    match = pattern.fullmatch(text)
    if match is None:
        return None
    return StoredHash(format, match["prefix"], int(match["rounds"]), match["salt"], match["checksum"])


class _ModularCrypt(ABC):
    """bcrypt's own hash string, after a fixed marker."""

    scheme: Scheme
    description: str
    marker: str
    labels: tuple[str, ...] = ("2a", "2b", "2x", "2y")
    checked_bytes: int | None = None

    def __init__(self) -> None:
        self._pattern = re.compile(re.escape(self.marker) + _MODULAR + _CHECKSUM)

    def read(self, text: str) -> StoredHash | None:
        return _read(self, self._pattern, text)

    def write(self, stored: StoredHash) -> str:
        return self.marker + stored.bcrypt_hash.decode("ascii")

    @abstractmethod
    def key(self, salt: str, password: bytes) -> bytes: ...

    @abstractmethod
    def new_key(self, salt: str, password: bytes) -> bytes: ...


class Bcrypt(_ModularCrypt):
    """`$2b$12$<salt><checksum>`: plain bcrypt, also `$2a$`, `$2x$`, `$2y$`."""

    scheme: Scheme = "bcrypt"
    description = "$2a$/$2b$/$2x$/$2y$ bcrypt"
    marker = ""
    checked_bytes = MAX_PASSWORD_BYTES

    def key(self, salt: str, password: bytes) -> bytes:
        # Every other bcrypt verifier reads only the first 72 bytes, so
        # hashes they made from longer passwords still verify.
        return password[:MAX_PASSWORD_BYTES]

    def new_key(self, salt: str, password: bytes) -> bytes:
        # The whole password, so hashpw refuses one over 72 bytes instead of
        # storing a hash of a cut copy.
        return password


class DjangoBcrypt(Bcrypt):
    """Django's `bcrypt$$2b$12$...`: plain bcrypt after Django's name."""

    scheme: Scheme = "django-bcrypt"
    description = "Django's bcrypt$"
    marker = "bcrypt$"


class DjangoBcryptSHA256(_ModularCrypt):
    """Django's `bcrypt_sha256$$2b$12$...`: bcrypt of the hex SHA-256 of the
    password."""

    scheme: Scheme = "django-bcrypt-sha256"
    description = "Django's bcrypt_sha256$"
    marker = "bcrypt_sha256$"

    def key(self, salt: str, password: bytes) -> bytes:
        return binascii.hexlify(hashlib.sha256(password).digest())

    def new_key(self, salt: str, password: bytes) -> bytes:
        return self.key(salt, password)


class BcryptSHA256:
    """passlib's `$bcrypt-sha256$v=2,t=2b,r=12$<salt>$<checksum>`: bcrypt of
    an HMAC-SHA256 of the password."""

    scheme: Scheme = "bcrypt-sha256"
    description = "$bcrypt-sha256$v=2"
    labels = GENSALT_PREFIXES
    checked_bytes: int | None = None
    # passlib writes the cost without a leading zero (r=5); both forms are read.
    _pattern = re.compile(
        rf"\$bcrypt-sha256\$v=2,t=(?P<prefix>2[ab]),r=(?P<rounds>{_costs('0?')})\${_SALT}\${_CHECKSUM}"
    )

    def read(self, text: str) -> StoredHash | None:
        return _read(self, self._pattern, text)

    def write(self, stored: StoredHash) -> str:
        return f"$bcrypt-sha256$v=2,t={stored.prefix},r={stored.rounds}${stored.salt}${stored.checksum}"

    def key(self, salt: str, password: bytes) -> bytes:
        # Keyed by the salt text, so an unsalted SHA-256 of the password
        # leaked elsewhere cannot be tested against the hash.
        return base64.b64encode(hmac.digest(salt.encode("ascii"), password, "sha256"))

    def new_key(self, salt: str, password: bytes) -> bytes:
        return self.key(salt, password)


FORMATS: tuple[StoredFormat, ...] = (Bcrypt(), BcryptSHA256(), DjangoBcrypt(), DjangoBcryptSHA256())
"""The formats tavric reads, each once."""


def format_for(scheme: Scheme) -> StoredFormat:
    """The format HashInfo names `scheme`."""
    for format in FORMATS:
        if format.scheme == scheme:
            return format
    raise ValueError(f"no stored format is named {scheme!r}")


def format_for_new_hashes(prehash: bool) -> StoredFormat:
    """The format a hasher writes: $bcrypt-sha256$ with prehash, else bcrypt."""
    return format_for("bcrypt-sha256" if prehash else "bcrypt")


def checks_all_of(format: StoredFormat, password: bytes) -> bool:
    """Whether the format's hashes check every byte of the password: a match
    then says nothing of bytes past what it checks."""
    checked = format.checked_bytes
    return checked is None or len(password) <= checked


def is_current(stored: StoredHash, format: StoredFormat, prefix: str, rounds: int) -> bool:
    """Whether the stored hash is of the format, label and cost that new
    hashes get, so that rehashing would change nothing but the salt."""
    return (stored.format, stored.prefix, stored.rounds) == (format, prefix, rounds)


def _one_of(names: Iterable[str]) -> str:
    *others, last = names
    return f"{', '.join(others)} or {last}" if others else last


_UNREADABLE = "not a hash tavric can read: expected " + _one_of(format.description for format in FORMATS)


def _text(value: str | bytes, name: str) -> str:
    if isinstance(value, str):
        return value
    if isinstance(value, bytes):
        try:
            return value.decode("ascii")
        except UnicodeDecodeError:
            raise InvalidHashError(f"{name} is not ASCII, so it is not a bcrypt hash") from None
    raise TypeError(f"{name} must be str or bytes, not {type(value).__name__}")


def parse(hash: str | bytes) -> StoredHash:
    """The stored hash in whichever format it is written."""
    text = _text(hash, "hash")
    for format in FORMATS:
        if (stored := format.read(text)) is not None:
            return stored
    raise InvalidHashError(_UNREADABLE)


def parse_setting(salt: str | bytes) -> bytes:
    """The setting of a bcrypt setting string or hash string."""
    match = _SETTING.fullmatch(_text(salt, "salt"))
    if match is None:
        raise ValueError("salt must be a bcrypt setting string such as tavric.gensalt() returns")
    return match.group(0)[:SETTING_LENGTH].encode("ascii")


def radix64(data: bytes) -> str:
    """bcrypt's radix-64: base64's bit order over bcrypt's alphabet, no padding."""
    return base64.b64encode(data).translate(_TO_RADIX64).rstrip(b"=").decode("ascii")


def _at_setting(format: StoredFormat, bcrypt_text: bytes) -> StoredHash:
    """The parts of a bcrypt setting or hash string, under a format that
    must be able to write its label."""
    match = _SETTING.fullmatch(bcrypt_text.decode("ascii"))
    if match is None:
        raise ValueError("not a bcrypt setting string such as tavric.gensalt() returns")
    if match["prefix"] not in format.labels:
        labels = _one_of(f"${label}$" for label in format.labels)
        raise ValueError(f"{format.description} hashes are written with {labels}, not ${match['prefix']}$")
    return StoredHash(format, match["prefix"], int(match["rounds"]), match["salt"], match["checksum"] or "")


def new_key(format: StoredFormat, setting: bytes, password: bytes) -> bytes:
    """The key bcrypt hashes for a new stored hash under a setting string."""
    return format.new_key(_at_setting(format, setting).salt, password)


def assemble(format: StoredFormat, bcrypt_hash: bytes) -> str:
    """The stored hash, in the format, around a bcrypt hash string."""
    return _at_setting(format, bcrypt_hash).text


def write(format: StoredFormat, setting: bytes, password: bytes) -> str:
    """A new stored hash of the password under a setting string."""
    return assemble(format, hashpw(new_key(format, setting, password), setting))
