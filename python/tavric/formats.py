"""The stored hash formats: reading a stored hash, writing one in a given
format, and the numbers of the bcrypt hash string.

Each format is one object behind the StoredFormat protocol, listed in
FORMATS; `format_for(scheme)` finds one by the name `parse_hash` reports.
"""

from ._formats import (
    FORMATS,
    HashInfo,
    Scheme,
    StoredFormat,
    StoredHash,
    assemble,
    checks_all_of,
    format_for,
    is_current,
    new_key,
    parse,
    parse_setting,
    radix64,
    write,
)
from ._limits import (
    CHECKSUM_LENGTH,
    DEFAULT_COST,
    DEFAULT_PREFIX,
    HASH_LENGTH,
    MAX_COST,
    MAX_PASSWORD_BYTES,
    MIN_COST,
    SALT_LENGTH,
    SETTING_LENGTH,
)
from .exceptions import InvalidHashError

__all__ = [
    "CHECKSUM_LENGTH",
    "DEFAULT_COST",
    "DEFAULT_PREFIX",
    "FORMATS",
    "HASH_LENGTH",
    "MAX_COST",
    "MAX_PASSWORD_BYTES",
    "MIN_COST",
    "SALT_LENGTH",
    "SETTING_LENGTH",
    "HashInfo",
    "InvalidHashError",
    "Scheme",
    "StoredFormat",
    "StoredHash",
    "assemble",
    "checks_all_of",
    "format_for",
    "is_current",
    "new_key",
    "parse",
    "parse_setting",
    "radix64",
    "write",
]
