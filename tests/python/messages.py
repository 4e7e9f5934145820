"""The error texts callers match byte for byte, written here once for every
test. They are typed out rather than read from the package, so that a test
fails when the package changes one; test_module checks that the texts the
package exports for its own use are these."""

# ValueError messages of the operations.
INVALID_SALT = "Invalid salt"
PASSWORD_TOO_LONG = "password cannot be longer than 72 bytes, truncate manually if necessary (e.g. my_password[:72])"
UNSUPPORTED_PREFIX = "Supported prefixes are b'2a' or b'2b'"
INVALID_ROUNDS = "Invalid rounds"
KDF_EMPTY_INPUT = "password and salt must not be empty"
KDF_BAD_LENGTH = "desired_key_bytes must be 1-512"
KDF_NO_ROUNDS = "rounds must be 1 or more"

# Integer conversion, in the interpreter's own words.
OUT_OF_RANGE = "out of range integral type conversion attempted"
TOO_LARGE_FOR_LONG = "Python int too large to convert to C long"


def few_rounds(rounds):
    """kdf's UserWarning for fewer than 50 rounds."""
    return (
        f"Warning: tavric.kdf() called with only {rounds} round(s). "
        "This few is not secure: the parameter is linear, like PBKDF2."
    )


def not_convertible(argument, type_name, target):
    """The TypeError of an argument of the wrong type."""
    return f"argument '{argument}': '{type_name}' object cannot be converted to '{target}'"
