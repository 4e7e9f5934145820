"""The exceptions tavric raises for its own errors, under one root class,
TavricError, so that `except tavric.exceptions.TavricError` catches each of
them and nothing else.

Misuse raises Python's own exceptions as any library does: TypeError for a
wrong type, ValueError for a wrong value (a cost out of range, a password
over 72 bytes for plain bcrypt), UnicodeEncodeError for text the encoding
cannot encode.

An internal fault raises PanicException, a BaseException, deliberately
outside TavricError and Exception: code that catches errors to carry on
should not carry on past a fault in the hashing itself. Both native modules
raise this one class.
"""

from __future__ import annotations

from ._lanes import PanicException

__all__ = ["InvalidHashError", "PanicException", "TavricError"]


class TavricError(Exception):
    """The root of tavric's own errors."""


class InvalidHashError(TavricError, ValueError):
    """The value is not a hash that tavric can read."""
