"""tavric.contrib.pwdlib.BcryptHasher inside pwdlib.PasswordHash."""

import pytest

pytest.importorskip("pwdlib")

from pwdlib import PasswordHash  # noqa: E402
from pwdlib.exceptions import HashGenerationError, HashVerificationError, UnknownHashError  # noqa: E402

from independent import libxcrypt  # noqa: E402, F401 (fixture)
from tavric import gensalt, parse_hash  # noqa: E402
from tavric.contrib.pwdlib import BcryptHasher  # noqa: E402

ARGON2 = "$argon2id$v=19$m=65536,t=3,p=4$c29tZXNhbHQ$RdescudvJCsgt3ub+b+dWRWJTmaaJObG"


@pytest.mark.parametrize(
    "stored, known",
    [
        ("$2y$04$abcdefghijklmnopqrstuu" + "A" * 31, True),
        (b"$2b$31$abcdefghijklmnopqrstuu" + b"A" * 31, True),
        ("$bcrypt-sha256$v=2,t=2b,r=12$n79VH.0Q2TMWmt3Oqt9uku$Kq4Noyk3094Y2QlB8NdRT8SvGiI4ft2", True),
        ("bcrypt_sha256$$2b$12$abcdefghijklmnopqrstuu" + "A" * 31, True),
        ("$2b$04$abcdefghijklmnopqrstuu" + "A" * 30, False),
        # Malformed, but bcrypt-like as pwdlib's own hasher takes it: verify
        # then raises HashVerificationError instead of no hasher knowing it.
        ("$2b$99$abcdefghijklmnopqrstuu" + "A" * 31, True),
        (b"$2b$99$abcdefghijklmnopqrstuu" + b"A" * 31, True),
        (ARGON2, False),
        (b"\xff$2b$", False),
        ("", False),
    ],
)
def test_identify(stored, known):
    assert BcryptHasher.identify(stored) is known


@pytest.mark.parametrize("prehash", [False, True])
def test_verify_and_update_through_password_hash(prehash):
    old = PasswordHash((BcryptHasher(rounds=4, prehash=prehash),))
    new = PasswordHash((BcryptHasher(rounds=5, prehash=prehash),))
    stored = old.hash("hunter2")
    assert old.verify("hunter2", stored) is True
    assert old.verify(b"hunter3", stored) is False
    assert old.verify_and_update("hunter2", stored) == (True, None)
    assert new.verify_and_update("hunter3", stored) == (False, None)
    matched, updated = new.verify_and_update("hunter2", stored)
    assert matched and parse_hash(updated).rounds == 5
    assert new.verify_and_update("hunter2", updated) == (True, None)


def test_moving_to_prehash_rehashes_plain_bcrypt(libxcrypt):
    stored = libxcrypt.plain(b"hunter2", "2y", 4)
    password_hash = PasswordHash((BcryptHasher(rounds=4, prehash=True),))
    matched, updated = password_hash.verify_and_update("hunter2", stored)
    assert matched and updated.startswith("$bcrypt-sha256$v=2,t=2b,r=4$")
    assert password_hash.verify("hunter2", updated) is True


@pytest.mark.parametrize("prehash", [False, True])
def test_a_long_password_matched_on_its_first_72_bytes_keeps_its_hash(libxcrypt, prehash):
    # pwdlib rehashes the whole password when check_needs_rehash says so;
    # only 72 bytes of it were checked, so a typo past them would be stored.
    password = b"long passphrase " * 6
    typo = password[:80] + b"typo" + password[84:]
    stored = libxcrypt.plain(password, "2y", 4)
    hasher = BcryptHasher(rounds=5, prehash=prehash)
    password_hash = PasswordHash((hasher,))
    assert password_hash.verify_and_update(typo, stored) == (True, None)
    assert password_hash.verify_and_update(password, stored) == (True, None)
    # What verify saw answers the next question about that hash only.
    assert hasher.check_needs_rehash(stored) is True
    assert password_hash.verify(password, stored) is True
    assert hasher.check_needs_rehash(libxcrypt.plain(b"other", "2y", 4)) is True
    assert hasher.check_needs_rehash(stored) is True
    # A password checked whole still moves.
    matched, updated = password_hash.verify_and_update(password[:72], stored)
    assert matched and parse_hash(updated).rounds == 5


def test_hash_with_a_given_setting():
    setting = gensalt(4, b"2a")
    stored = BcryptHasher(rounds=6).hash("hunter2", salt=setting)
    assert stored.encode().startswith(setting)


MALFORMED = "$2b$99$abcdefghijklmnopqrstuu" + "A" * 31


@pytest.mark.parametrize(
    "call, error, cause",
    [
        (lambda: PasswordHash((BcryptHasher(rounds=4),)).verify("pw", ARGON2), UnknownHashError, None),
        (lambda: BcryptHasher(rounds=4).verify("pw", ARGON2), HashVerificationError, ValueError),
        (lambda: PasswordHash((BcryptHasher(),)).verify("pw", MALFORMED), HashVerificationError, ValueError),
        (lambda: BcryptHasher(rounds=4).hash(None), TypeError, None),
        (lambda: BcryptHasher(rounds=4).hash("x" * 73), HashGenerationError, ValueError),
        (lambda: BcryptHasher(rounds=3).hash("pw"), HashGenerationError, ValueError),
        (lambda: BcryptHasher(prefix="2y").hash("pw"), HashGenerationError, ValueError),
        (lambda: BcryptHasher().hash("pw", salt=b"0123456789abcdef"), HashGenerationError, ValueError),
        (lambda: BcryptHasher(prehash=True).hash("pw", salt=gensalt(4)), HashGenerationError, ValueError),
        (lambda: BcryptHasher().hash("\ud800"), UnicodeEncodeError, None),
    ],
)
def test_errors(call, error, cause):
    with pytest.raises(error) as raised:
        call()
    # pwdlib's contract: the plain ValueError behind the failure is its cause.
    assert type(raised.value.__cause__) is cause or cause is None


@pytest.mark.parametrize(
    "hasher, stored, needs",
    [
        (BcryptHasher(rounds=4), "INVALID_HASH", True),
        (BcryptHasher(rounds=4), MALFORMED, True),
        (BcryptHasher(rounds=4), "$2b$04$abcdefghijklmnopqrstuu" + "A" * 31, False),
        (BcryptHasher(rounds=4), "$2a$04$abcdefghijklmnopqrstuu" + "A" * 31, True),
        (BcryptHasher(rounds=4, prehash=True), "$2b$04$abcdefghijklmnopqrstuu" + "A" * 31, True),
        (BcryptHasher(rounds=3), "$2b$04$abcdefghijklmnopqrstuu" + "A" * 31, True),
    ],
)
def test_check_needs_rehash(hasher, stored, needs):
    assert hasher.check_needs_rehash(stored) is needs
