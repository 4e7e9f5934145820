"""The numbers of the bcrypt hash format that the Python layer works with,
kept in this one module so that nothing else retypes them."""

from __future__ import annotations

MAX_PASSWORD_BYTES = 72  # bcrypt reads no more of a key
MIN_COST = 4
MAX_COST = 31
HASH_LENGTH = 60  # "$2b$" "12" "$" salt checksum
SETTING_LENGTH = 29  # the hash string up to and including the salt
SALT_LENGTH = 22  # radix-64 characters
CHECKSUM_LENGTH = 31  # radix-64 characters
LANES = 4  # hashes a core computes at once in the batch functions
