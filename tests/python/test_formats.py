"""tavric.formats and tavric.exceptions: each stored format writes back what
it reads, writes new hashes that verify, and errors share one root class."""

import pytest

from tavric import PasswordHasher, formats, gensalt
from tavric.exceptions import InvalidHashError, TavricError

SALT = "abcdefghijklmnopqrstuu"
CHECKSUM = "A" * 31


@pytest.mark.parametrize(
    "stored, written",
    [
        (f"$2y$31${SALT}{CHECKSUM}", None),
        (f"$2x$04${SALT}{CHECKSUM}", None),
        (f"$bcrypt-sha256$v=2,t=2b,r=5${SALT}${CHECKSUM}", None),
        # passlib writes the cost without a leading zero, and so does tavric.
        (f"$bcrypt-sha256$v=2,t=2a,r=05${SALT}${CHECKSUM}", f"$bcrypt-sha256$v=2,t=2a,r=5${SALT}${CHECKSUM}"),
        (f"bcrypt$$2b$10${SALT}{CHECKSUM}", None),
        (f"bcrypt_sha256$$2a$12${SALT}{CHECKSUM}", None),
    ],
)
def test_each_format_writes_back_what_it_reads(stored, written):
    parsed = formats.parse(stored)
    assert parsed.text == (written or stored)
    assert formats.format_for(parsed.info.scheme) is parsed.format
    assert parsed.bcrypt_hash.endswith(CHECKSUM.encode()) and parsed.setting == parsed.bcrypt_hash[:29]


@pytest.mark.parametrize("format", formats.FORMATS, ids=lambda format: format.scheme)
def test_each_format_writes_new_hashes_that_verify(format):
    password = "ü" * 40  # 80 bytes: longer than plain bcrypt takes whole
    if format.scheme in ("bcrypt", "django-bcrypt"):
        with pytest.raises(ValueError, match="longer than 72 bytes"):
            formats.write(format, gensalt(4), password.encode())
        password = password[:36]
    stored = formats.write(format, gensalt(4, b"2a"), password.encode())
    parsed = formats.parse(stored)
    assert (parsed.format, parsed.prefix, parsed.rounds) == (format, "2a", 4)
    hasher = PasswordHasher(rounds=4)
    assert hasher.verify(password, stored) and not hasher.verify("!" + password, stored)


def test_a_format_refuses_to_write_a_label_it_does_not_carry():
    setting = f"$2y$04${SALT}".encode()
    with pytest.raises(ValueError, match=r"hashes are written with \$2a\$ or \$2b\$, not \$2y\$"):
        formats.write(formats.format_for("bcrypt-sha256"), setting, b"pw")
    assert formats.write(formats.format_for("bcrypt"), setting, b"pw").startswith("$2y$04$")


def test_unreadable_hash_message_names_every_format():
    with pytest.raises(InvalidHashError) as raised:
        formats.parse("$argon2id$")
    for format in formats.FORMATS:
        assert format.description in str(raised.value)


def test_format_for_an_unknown_scheme():
    with pytest.raises(ValueError, match="no stored format is named 'argon2'"):
        formats.format_for("argon2")


def test_invalid_hash_error_is_one_class_under_the_root():
    import tavric._formats
    import tavric._hasher

    for module in (tavric, tavric.exceptions, tavric.formats, tavric._formats, tavric._hasher):
        assert module.InvalidHashError is InvalidHashError
    assert issubclass(InvalidHashError, TavricError) and issubclass(InvalidHashError, ValueError)
    assert tavric.TavricError is TavricError and not issubclass(TavricError, ValueError)
    with pytest.raises(TavricError):
        PasswordHasher(rounds=4).verify("pw", "not a hash")
