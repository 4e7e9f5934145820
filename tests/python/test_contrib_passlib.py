"""tavric.contrib.passlib inside passlib's CryptContext, against hashes built
without tavric. passlib is not a test dependency of the suite: these run in
scripts/framework-suites, whose venvs have it (without extras)."""

import pytest

pytest.importorskip("passlib")

from passlib.context import CryptContext  # noqa: E402
from passlib.exc import PasswordTruncateError  # noqa: E402

from independent import libxcrypt  # noqa: E402, F401 (fixture)
from tavric import PasswordHasher, parse_hash  # noqa: E402
from tavric.contrib.passlib import bcrypt, bcrypt_sha256  # noqa: E402

PASSWORDS = [b"hunter2", "pässwörd ключ".encode(), ("long passphrase " * 8).encode()]


@pytest.fixture
def context():
    # An application's context as it stood, with the handlers swapped.
    return CryptContext(schemes=[bcrypt_sha256, bcrypt], deprecated="auto", bcrypt_sha256__rounds=5, bcrypt__rounds=5)


@pytest.mark.parametrize("prefix", ["2a", "2b", "2y"])
@pytest.mark.parametrize("password", PASSWORDS)
def test_plain_hashes_built_independently_verify(libxcrypt, context, prefix, password):
    stored = libxcrypt.plain(password[:72], prefix, 4)
    assert context.identify(stored) == "bcrypt"
    # Only the first 72 bytes count, as in the system that made the hash.
    assert context.verify(password, stored) is True
    assert context.verify(password[: min(len(password), 72) - 1], stored) is False


@pytest.mark.parametrize("password", PASSWORDS)
def test_bcrypt_sha256_both_ways(libxcrypt, context, password):
    stored = libxcrypt.passlib_bcrypt_sha256(password, "2b", 5)
    assert context.verify(password, stored) is True
    assert context.verify(password + b"!", stored) is False
    written = context.hash(password)
    assert written.startswith("$bcrypt-sha256$v=2,t=2b,r=5$")
    # tavric's own reader of the format agrees with what the handler wrote.
    assert PasswordHasher(5, prehash=True).verify(password, written) is True


def test_login_upgrades_an_old_hash(libxcrypt, context):
    stored = libxcrypt.plain(b"hunter2", "2a", 4)
    assert context.verify_and_update(b"hunter3", stored) == (False, None)
    matched, new_hash = context.verify_and_update(b"hunter2", stored)
    info = parse_hash(new_hash)
    assert matched and (info.scheme, info.prefix, info.rounds) == ("bcrypt-sha256", "2b", 5)
    assert context.verify_and_update(b"hunter2", new_hash) == (True, None)


def test_a_long_password_matched_on_its_first_72_bytes_keeps_its_hash(libxcrypt):
    # The context hashes the secret whole when needs_update says so; only 72
    # bytes of it were checked, so a typo past them would be stored (and
    # plain bcrypt refuses to hash it: the login would fail).
    password = ("long passphrase " * 6).encode()
    typo = password[:80] + b"typo" + password[84:]
    stored = libxcrypt.plain(password, "2b", 4)
    context = CryptContext(schemes=[bcrypt], bcrypt__rounds=5)
    assert context.needs_update(stored) is True
    assert context.verify_and_update(typo, stored) == (True, None)
    assert context.verify_and_update(password, stored) == (True, None)
    matched, new_hash = context.verify_and_update(password[:72], stored)
    assert matched and parse_hash(new_hash).rounds == 5


@pytest.mark.parametrize(
    "handler, error",
    [
        (bcrypt.using(rounds=4), ValueError),  # tavric refuses to hash a cut password
        (bcrypt.using(rounds=4, truncate_error=True), PasswordTruncateError),
    ],
)
def test_long_passwords_are_refused_when_hashing(handler, error):
    with pytest.raises(error):
        handler.hash("x" * 73)


def test_handlers_keep_their_own_backend():
    assert (bcrypt.get_backend(), bcrypt_sha256.get_backend()) == ("tavric", "tavric")
    assert bcrypt_sha256.using(rounds=4).hash("pw").startswith("$bcrypt-sha256$v=2,t=2b,r=4$")
