"""passlib handlers computed by tavric, for applications that keep a
`passlib.context.CryptContext`:

    from passlib.context import CryptContext
    from tavric.contrib.passlib import bcrypt, bcrypt_sha256

    context = CryptContext(schemes=[bcrypt_sha256, bcrypt], deprecated="auto")

`bcrypt` and `bcrypt_sha256` are passlib's own handlers of those names (same
strings read and written, same options, same errors) whose bcrypt work is done
by tavric.hashpw, as their one backend, "tavric".
"""

from __future__ import annotations

from typing import Any

from passlib.handlers.bcrypt import (  # type: ignore[import-untyped, import-not-found, unused-ignore]
    IDENT_2A,
    _BcryptCommon,
)
from passlib.handlers.bcrypt import (  # type: ignore[import-untyped, import-not-found, unused-ignore]
    bcrypt as _passlib_bcrypt,
)
from passlib.handlers.bcrypt import (  # type: ignore[import-untyped, import-not-found, unused-ignore]
    bcrypt_sha256 as _passlib_bcrypt_sha256,
)

from .. import formats, hashpw
from ..exceptions import InvalidHashError
from ..formats import CHECKSUM_LENGTH, MAX_PASSWORD_BYTES

__all__ = ["bcrypt", "bcrypt_sha256"]


class _TavricBackend(_BcryptCommon):  # type: ignore[misc, unused-ignore]
    """The bcrypt computation, by tavric."""

    # What passlib's handlers learn by probing a backend, stated: tavric
    # computes $2a$, $2b$ and $2y$ alike and correctly, and does not take
    # the first revision's $2$, which passlib then computes as $2a$ over the
    # password repeated to 72 bytes. Set here, not inherited, so that a
    # backend passlib loads for its own classes cannot change them.
    _workrounds_initialized = True
    _has_2a_wraparound_bug = False
    _lacks_20_support = True
    _lacks_2y_support = False
    _lacks_2b_support = False
    _fallback_ident = IDENT_2A
    _require_valid_utf8_bytes = False

    @classmethod
    def _load_backend_mixin(cls, name: str, dryrun: bool) -> bool:
        return True

    @classmethod
    def needs_update(cls, hash: str | bytes, secret: str | bytes | None = None, **kwds: Any) -> bool:
        # CryptContext.verify_and_update hashes the secret whole when this
        # says so. One over 72 bytes that matched a plain hash was checked on
        # its first 72 only: rehashed, a typo past them would become the
        # password (and plain bcrypt would refuse it at the login).
        if secret is not None and _checked_on_a_prefix(hash, secret):
            return False
        return bool(super().needs_update(hash, secret=secret, **kwds))

    def _calc_checksum(self, secret: str | bytes) -> str:
        key: bytes
        key, ident = self._prepare_digest_args(secret)
        if not self.use_defaults:
            # Checking a stored hash: only the first 72 bytes count, as in
            # every bcrypt verifier. A new hash of a longer password is
            # refused by hashpw (ValueError), unless the handler's
            # truncate_error already raised PasswordTruncateError.
            key = key[:MAX_PASSWORD_BYTES]
        setting = self._get_config(ident).encode("ascii")
        return hashpw(key, setting)[-CHECKSUM_LENGTH:].decode("ascii")


def _checked_on_a_prefix(hash: str | bytes, secret: str | bytes) -> bool:
    try:
        stored = formats.parse(hash)
    except InvalidHashError:
        return False  # passlib's to judge: a form tavric does not read
    password = secret.encode("utf-8") if isinstance(secret, str) else secret
    return not formats.checks_all_of(stored.format, password)


class bcrypt(_TavricBackend, _passlib_bcrypt):  # type: ignore[misc, unused-ignore]
    """passlib's `bcrypt` handler, computed by tavric."""

    backends = ("tavric",)
    _backend_mixin_target = True
    _backend_mixin_map: dict[str | None, Any] = {None: _TavricBackend, "tavric": _TavricBackend}
    _no_backend_suggestion = ""


class bcrypt_sha256(_passlib_bcrypt_sha256, bcrypt):  # type: ignore[misc, unused-ignore]
    """passlib's `bcrypt_sha256` handler, computed by tavric: its HMAC-SHA256
    key goes to this module's `bcrypt`."""


# Loaded now, so that no backend passlib loads for its own handlers is ever
# seen through these classes.
bcrypt.set_backend("tavric")
