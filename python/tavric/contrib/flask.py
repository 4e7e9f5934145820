"""Flask-Bcrypt's extension computed by tavric. Change the import, keep the
rest of the application and its database:

    from tavric.contrib.flask import Bcrypt   # was: from flask_bcrypt import Bcrypt

    bcrypt = Bcrypt(app)                      # or Bcrypt() and bcrypt.init_app(app)
    pw_hash = bcrypt.generate_password_hash("hunter2")
    bcrypt.check_password_hash(pw_hash, "hunter2")   # True

The configuration (BCRYPT_LOG_ROUNDS, BCRYPT_HASH_PREFIX,
BCRYPT_HANDLE_LONG_PASSWORDS), the values returned and the errors raised are
Flask-Bcrypt 1.0.1's. One thing differs on purpose: checking a password over
72 bytes against a plain bcrypt hash compares its first 72 bytes, as the
hashes stored by Flask-Bcrypt over older bcrypt releases need, where those
releases now raise ValueError.
"""

from __future__ import annotations

import hashlib
import hmac
from collections.abc import Mapping
from typing import Any, Protocol, TypeVar

from .. import gensalt, hashpw
from .._limits import DEFAULT_COST, DEFAULT_PREFIX
from ..formats import MAX_PASSWORD_BYTES

__all__ = ["Bcrypt", "check_password_hash", "generate_password_hash"]

_Other = TypeVar("_Other")


class _App(Protocol):
    """What the extension reads of a Flask application: its configuration."""

    @property
    def config(self) -> Mapping[str, Any]: ...


class Bcrypt:
    """Flask-Bcrypt's extension, computed by tavric.

    It hashes passwords for a Flask application as its BCRYPT_* settings
    say: BCRYPT_LOG_ROUNDS is the cost of new hashes, BCRYPT_HASH_PREFIX
    their label ("2a" or "2b"). With BCRYPT_HANDLE_LONG_PASSWORDS true,
    bcrypt works on the hex SHA-256 of the password, so every byte of a long
    one counts; hashes stored with it and without it do not mix, so it is
    never changed on an application that has stored hashes.
    """

    # New hashes get the cost and label tavric's own hasher uses by default.
    _log_rounds: int = DEFAULT_COST
    _prefix: str | bytes | None = DEFAULT_PREFIX
    _handle_long_passwords: bool = False

    def __init__(self, app: _App | None = None) -> None:
        if app is not None:
            self.init_app(app)

    def init_app(self, app: _App) -> None:
        """Reads the application's BCRYPT_* settings; those it lacks keep
        their defaults."""
        self._log_rounds = app.config.get("BCRYPT_LOG_ROUNDS", Bcrypt._log_rounds)
        self._prefix = app.config.get("BCRYPT_HASH_PREFIX", Bcrypt._prefix)
        self._handle_long_passwords = app.config.get("BCRYPT_HANDLE_LONG_PASSWORDS", Bcrypt._handle_long_passwords)

    def _unicode_to_bytes(self, unicode_string: str | _Other) -> bytes | _Other:
        # Anything but text passes through, for hashpw to accept or refuse.
        return unicode_string.encode("utf-8") if isinstance(unicode_string, str) else unicode_string

    def _key(self, password: str | bytes) -> bytes:
        key = self._unicode_to_bytes(password)
        if self._handle_long_passwords:
            key = hashlib.sha256(key).hexdigest().encode("ascii")
        return key

    def generate_password_hash(
        self, password: str | bytes, rounds: int | None = None, prefix: str | bytes | None = None
    ) -> bytes:
        """A new bcrypt hash of the password, as bytes (b"$2b$12$..."), at
        `rounds` and under `prefix` if given, else the configured ones.

        An empty password raises ValueError, and so does one over 72 bytes
        (UTF-8 for text) unless BCRYPT_HANDLE_LONG_PASSWORDS is set."""
        if not password:
            raise ValueError("Password must be non-empty.")
        # The order of the steps is Flask-Bcrypt's, so that a call with more
        # than one fault reports the same one.
        key = self._key(password)
        rounds = self._log_rounds if rounds is None else rounds
        prefix = self._unicode_to_bytes(self._prefix if prefix is None else prefix)
        return hashpw(key, gensalt(rounds=rounds, prefix=prefix))

    def check_password_hash(self, pw_hash: str | bytes, password: str | bytes) -> bool:
        """Whether the password matches the stored hash (str or bytes), in
        constant time. A malformed hash raises ValueError."""
        stored = self._unicode_to_bytes(pw_hash)
        key = self._key(password)
        if isinstance(key, bytes) and len(key) > MAX_PASSWORD_BYTES:
            # bcrypt reads no more: hashes made by releases that cut long
            # passwords were made of these bytes.
            key = key[:MAX_PASSWORD_BYTES]
        return hmac.compare_digest(hashpw(key, stored), stored)


def generate_password_hash(password: str | bytes, rounds: int | None = None) -> bytes:
    """Bcrypt().generate_password_hash: the defaults, not an application's
    configuration."""
    return Bcrypt().generate_password_hash(password, rounds)


def check_password_hash(pw_hash: str | bytes, password: str | bytes) -> bool:
    """Bcrypt().check_password_hash: the defaults, not an application's
    configuration."""
    return Bcrypt().check_password_hash(pw_hash, password)
