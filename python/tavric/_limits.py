"""The numbers of the bcrypt hash format, the defaults and the native
messages that the Python layer works with. They come from the batch module, which exports the
constants the native code itself uses, so Python never retypes them; the one
number of the Python layer's own is written here too."""

from __future__ import annotations

from ._lanes import (
    CHECKSUM_LENGTH,  # radix-64 characters of the hash
    DEFAULT_COST,  # of new hashes when none is named
    DEFAULT_PREFIX,  # the label of new hashes when none is named, as str
    EMPTY_INPUT_MESSAGE,  # kdf's ValueError for an empty password or salt
    HASH_LENGTH,  # "$2b$" "12" "$" salt checksum
    INVALID_SALT_MESSAGE,  # the ValueError for a malformed setting or hash
    KDF_FEW_ROUNDS,  # kdf warns below this many rounds
    KDF_MAX_KEY_BYTES,
    KDF_MIN_ROUNDS,
    LANES,  # hashes a core computes at once in the batch functions
    MAX_COST,
    MAX_PASSWORD_BYTES,  # bcrypt reads no more of a key
    MIN_COST,
    PASSWORD_TOO_LONG_MESSAGE,  # the ValueError for a password over MAX_PASSWORD_BYTES
    SALT_LENGTH,  # radix-64 characters
    SETTING_LENGTH,  # the hash string up to and including the salt
)

# The longest password the command line reads: bcrypt's 72 bytes, and room
# for a long passphrase, which $bcrypt-sha256$ hashes and bcrypt_pbkdf take
# whole; passlib caps passwords at the same 4096 bytes.
MAX_LONG_SECRET_BYTES = 4096

__all__ = [
    "MAX_PASSWORD_BYTES",
    "MAX_LONG_SECRET_BYTES",
    "MIN_COST",
    "MAX_COST",
    "HASH_LENGTH",
    "SETTING_LENGTH",
    "SALT_LENGTH",
    "CHECKSUM_LENGTH",
    "LANES",
    "DEFAULT_COST",
    "DEFAULT_PREFIX",
    "KDF_MAX_KEY_BYTES",
    "KDF_MIN_ROUNDS",
    "KDF_FEW_ROUNDS",
    "INVALID_SALT_MESSAGE",
    "PASSWORD_TOO_LONG_MESSAGE",
    "EMPTY_INPUT_MESSAGE",
]
