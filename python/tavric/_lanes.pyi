from collections.abc import Sequence
from typing import Final

__all__ = ["hashpw_many", "checkpw_many", "set_combining", "combining_enabled"]

# A list or tuple of each; other sequences are refused at run time.
def hashpw_many(passwords: Sequence[bytes], salts: Sequence[bytes]) -> list[bytes]: ...
def checkpw_many(passwords: Sequence[bytes], hashed_passwords: Sequence[bytes]) -> list[bool]: ...
def set_combining(enabled: bool) -> None: ...
def combining_enabled() -> bool: ...

INVALID_SALT_MESSAGE: Final[str]
PASSWORD_TOO_LONG_MESSAGE: Final[str]
EMPTY_INPUT_MESSAGE: Final[str]
MAX_PASSWORD_BYTES: Final[int]
MIN_COST: Final[int]
MAX_COST: Final[int]
HASH_LENGTH: Final[int]
SETTING_LENGTH: Final[int]
SALT_LENGTH: Final[int]
CHECKSUM_LENGTH: Final[int]
LANES: Final[int]
DEFAULT_COST: Final[int]
DEFAULT_PREFIX: Final[str]
KDF_MAX_KEY_BYTES: Final[int]
KDF_MIN_ROUNDS: Final[int]
KDF_FEW_ROUNDS: Final[int]

class PanicException(BaseException):
    """The exception raised when native code called from Python fails unrecoverably."""
