"""tavric.contrib.flask held to Flask-Bcrypt 1.0.1 itself. The oracle is
Flask-Bcrypt's own module, whose `import bcrypt` is given tavric's gensalt,
hashpw and checkpw (PyPI's bcrypt package is never installed beside it), so
any difference comes from the adapter. Flask and Flask-Bcrypt are not test
dependencies of the suite: these run in scripts/framework-suites, whose
venvs have them (Flask-Bcrypt without its dependencies)."""

import importlib
import importlib.util
import itertools
import sys
import types

import pytest

pytest.importorskip("flask")
if importlib.util.find_spec("flask_bcrypt") is None:
    pytest.skip("needs Flask-Bcrypt, which scripts/framework-suites installs", allow_module_level=True)

import flask  # noqa: E402

import tavric  # noqa: E402
import tavric.contrib.flask as adapter  # noqa: E402
import messages  # noqa: E402
from independent import libxcrypt  # noqa: E402, F401 (fixture)
from tavric.formats import MAX_COST, MAX_PASSWORD_BYTES, MIN_COST, SALT_LENGTH  # noqa: E402


def _flask_bcrypt_on_tavric():
    assert "bcrypt" not in sys.modules and importlib.util.find_spec("bcrypt") is None, "PyPI's bcrypt is installed"
    primitives = types.ModuleType("bcrypt")
    primitives.gensalt, primitives.hashpw, primitives.checkpw = tavric.gensalt, tavric.hashpw, tavric.checkpw
    sys.modules["bcrypt"] = primitives
    try:
        module = importlib.import_module("flask_bcrypt")
    finally:
        del sys.modules["bcrypt"]
    assert module.__version__ == "1.0.1" and module.bcrypt is primitives
    return module


oracle = _flask_bcrypt_on_tavric()


def _app(**config):
    app = flask.Flask(__name__)
    app.config.update(config)
    return app


def _pair(**config):
    """(Flask-Bcrypt's extension, tavric's) on one application."""
    app = _app(**config)
    return oracle.Bcrypt(app), adapter.Bcrypt(app)


def _outcome(call, *args):
    try:
        return "returned", call(*args)
    except Exception as error:  # noqa: BLE001 (the outcome compared)
        return "raised", type(error), str(error)


LONG_PASSWORDS = [True, False]

# Texts and their UTF-8 bytes, each given as str and as bytes.
PASSWORDS = [
    "",
    "hunter2",
    "pässwörd \u2603 東京",
    "nul\x00inside",
    "\x00",
    "x" * 71,
    "x" * 72,
    "x" * 73,
    "x" * 200,
    "é" * 36,  # 72 bytes
    "é" * 37,  # 74 bytes: the 72nd byte ends inside a character
]
PASSWORD_CASES = [p for text in PASSWORDS for p in (text, text.encode())] + [b"\xff\xfe not UTF-8"]


def _utf8(password):
    return password.encode() if isinstance(password, str) else password


def _is_too_long(outcome):
    return outcome == ("raised", ValueError, messages.PASSWORD_TOO_LONG)


FIXED_SALT = b"Tavr1cFlaskDifferenti."
assert len(FIXED_SALT) == SALT_LENGTH


def _fixed_gensalt(rounds, prefix):
    # gensalt's checks and setting, with one salt for both sides.
    return tavric.gensalt(rounds, prefix)[:-SALT_LENGTH] + FIXED_SALT


def _hashpw_at_lowest_cost(password, salt):
    # The hash at cost 4 written under the cost asked for: every cost runs in
    # a millisecond, with hashpw's checks of the password and the setting.
    lowest = tavric.hashpw(password, salt[:4] + b"%02d" % MIN_COST + salt[6:])
    return lowest[:4] + salt[4:6] + lowest[6:]


@pytest.fixture
def same_salt(monkeypatch):
    """Both sides draw the same salt, so their hashes compare byte for byte."""
    monkeypatch.setattr(oracle.bcrypt, "gensalt", _fixed_gensalt)
    monkeypatch.setattr(adapter, "gensalt", _fixed_gensalt)


@pytest.fixture
def cheap_costs(monkeypatch, same_salt):
    monkeypatch.setattr(oracle.bcrypt, "hashpw", _hashpw_at_lowest_cost)
    monkeypatch.setattr(adapter, "hashpw", _hashpw_at_lowest_cost)


@pytest.mark.parametrize("long_passwords", LONG_PASSWORDS)
@pytest.mark.parametrize("password", PASSWORD_CASES, ids=repr)
def test_new_hashes_are_flask_bcrypts(same_salt, long_passwords, password):
    theirs, ours = _pair(BCRYPT_LOG_ROUNDS=4, BCRYPT_HANDLE_LONG_PASSWORDS=long_passwords)
    made = _outcome(ours.generate_password_hash, password)
    assert made == _outcome(theirs.generate_password_hash, password)
    # The cases that make a hash, and the ones refused, are what they should be.
    size = len(_utf8(password))
    if size == 0:
        assert made == ("raised", ValueError, "Password must be non-empty.")
    elif size > MAX_PASSWORD_BYTES and not long_passwords:
        assert _is_too_long(made)
    else:
        assert made[0] == "returned" and made[1].startswith(b"$2b$04$" + FIXED_SALT)


def _stored_hashes(long_passwords):
    """Hashes made by each side, at cost 4, of the passwords each can hash."""
    theirs, ours = _pair(BCRYPT_LOG_ROUNDS=4, BCRYPT_HANDLE_LONG_PASSWORDS=long_passwords)
    passwords = ["hunter2", "pässwörd", "nul\x00inside", "x" * 72, "é" * 36]
    return [(password, maker.generate_password_hash(password)) for password in passwords for maker in (theirs, ours)]


@pytest.mark.parametrize("long_passwords", LONG_PASSWORDS)
def test_either_sides_hashes_check_alike(long_passwords):
    theirs, ours = _pair(BCRYPT_HANDLE_LONG_PASSWORDS=long_passwords)
    for password, stored in _stored_hashes(long_passwords):
        for candidate in [password, password[:-1], password + "!", password + "x" * 100, ""]:
            for pw_hash, attempt in itertools.product([stored, stored.decode()], [candidate, candidate.encode()]):
                expected = _outcome(theirs.check_password_hash, pw_hash, attempt)
                if _is_too_long(expected):
                    # The one difference: a password over 72 bytes is checked
                    # on its first 72, as the hash of a cut password needs.
                    expected = _outcome(theirs.check_password_hash, pw_hash, _utf8(attempt)[:MAX_PASSWORD_BYTES])
                assert _outcome(ours.check_password_hash, pw_hash, attempt) == expected, (pw_hash, attempt)
                assert expected[0] == "returned"
                cut_to_password = len(password.encode()) >= MAX_PASSWORD_BYTES and candidate.startswith(password)
                assert expected[1] is (candidate == password or (cut_to_password and not long_passwords))


PREFIXES = [None, "2a", "2b", b"2a", b"2b", "2y", "2x", b"2y", "", "$2b$", 2]


@pytest.mark.parametrize("rounds", range(MIN_COST - 1, MAX_COST + 2))
def test_every_cost_and_prefix_as_flask_bcrypt(cheap_costs, rounds):
    # The cost and label come from the configuration or the call, and are
    # refused alike where gensalt refuses them.
    for prefix, long_passwords in itertools.product(PREFIXES, LONG_PASSWORDS):
        config = {"BCRYPT_LOG_ROUNDS": rounds, "BCRYPT_HANDLE_LONG_PASSWORDS": long_passwords}
        if prefix is not None:
            config["BCRYPT_HASH_PREFIX"] = prefix
        theirs, ours = _pair(**config)
        made = _outcome(ours.generate_password_hash, "hunter2")
        assert made == _outcome(theirs.generate_password_hash, "hunter2"), config
        plain_theirs, plain_ours = _pair(BCRYPT_HANDLE_LONG_PASSWORDS=long_passwords)
        by_call = _outcome(plain_ours.generate_password_hash, "hunter2", rounds, prefix)
        assert by_call == _outcome(plain_theirs.generate_password_hash, "hunter2", rounds, prefix), (rounds, prefix)
        assert made == by_call
        valid = MIN_COST <= rounds <= MAX_COST and prefix in (None, "2a", "2b", b"2a", b"2b")
        assert (made[0] == "returned") is valid, (rounds, prefix, made)
        if valid:
            label = "2b" if prefix is None else _utf8(prefix).decode()
            assert made[1].startswith(f"${label}${rounds:02d}$".encode())


def test_defaults_and_module_helpers_as_flask_bcrypt(cheap_costs):
    theirs, ours = _pair()
    for name in ["_log_rounds", "_prefix", "_handle_long_passwords"]:
        assert getattr(adapter.Bcrypt, name) == getattr(oracle.Bcrypt, name), name
        assert getattr(ours, name) == getattr(theirs, name), name
    assert adapter.Bcrypt._log_rounds == tavric.PasswordHasher().rounds
    made = adapter.generate_password_hash("hunter2")
    assert made == oracle.generate_password_hash("hunter2") == theirs.generate_password_hash("hunter2")
    assert made.startswith(b"$2b$%02d$" % tavric.PasswordHasher().rounds)
    assert adapter.generate_password_hash("hunter2", 5) == oracle.generate_password_hash("hunter2", 5)
    assert adapter.check_password_hash(made, "hunter2") is oracle.check_password_hash(made, "hunter2") is True
    assert adapter.check_password_hash(made.decode(), "hunter3") is oracle.check_password_hash(made, "hunter3") is False


def test_configuration_is_read_as_flask_bcrypt_reads_it():
    configs = [
        {},
        {"BCRYPT_LOG_ROUNDS": 6},
        {"BCRYPT_HASH_PREFIX": "2a", "BCRYPT_HANDLE_LONG_PASSWORDS": True},
        {"BCRYPT_LOG_ROUNDS": "7", "BCRYPT_HASH_PREFIX": b"2b", "BCRYPT_HANDLE_LONG_PASSWORDS": 1},
    ]
    for config in configs:
        theirs, ours = _pair(**config)
        # The application factory's way: made first, configured later.
        later_theirs, later_ours = oracle.Bcrypt(), adapter.Bcrypt()
        later_theirs.init_app(_app(**config))
        later_ours.init_app(_app(**config))
        for name in ["_log_rounds", "_prefix", "_handle_long_passwords"]:
            assert getattr(ours, name) == getattr(theirs, name) == getattr(later_ours, name), (config, name)
            assert getattr(later_theirs, name) == getattr(theirs, name)


VALID = tavric.hashpw(b"hunter2", tavric.gensalt(4))
# (arguments, what they give without BCRYPT_HANDLE_LONG_PASSWORDS, with it):
# an exception class, or the type of the answer.
BAD_GENERATE = [
    ((None,), ValueError, ValueError),
    ((0,), ValueError, ValueError),
    ((12345,), TypeError, TypeError),
    ((bytearray(b"hunter2"),), TypeError, bytes),  # SHA-256 takes a bytearray
    (("\ud800",), UnicodeEncodeError, UnicodeEncodeError),
    (("hunter2", 3), ValueError, ValueError),
    (("hunter2", 32), ValueError, ValueError),
    (("hunter2", -1), OverflowError, OverflowError),
    (("hunter2", 2**70), OverflowError, OverflowError),
    (("hunter2", "12"), TypeError, TypeError),
    (("hunter2", 12.0), TypeError, TypeError),
    (("hunter2", 4, "2y"), ValueError, ValueError),
    (("hunter2", 4, b""), ValueError, ValueError),
    (("hunter2", 4, 5), TypeError, TypeError),
    (("x" * 73, 99), ValueError, ValueError),
    (("x" * 73, 4, "2y"), ValueError, ValueError),
]
BAD_CHECK = [
    ((None, "hunter2"), TypeError, TypeError),
    (("", "hunter2"), ValueError, ValueError),
    (("garbage", "hunter2"), ValueError, ValueError),
    # A stored value that begins with a setting is read as one: its own
    # checksum, cut, missing or followed by more, matches nothing.
    ((VALID[:40], "hunter2"), bool, bool),
    ((VALID[:29], "hunter2"), bool, bool),
    ((VALID + b"\n", "hunter2"), bool, bool),
    ((VALID.replace(b"$04$", b"$99$"), "hunter2"), ValueError, ValueError),
    ((VALID.replace(b"$2b$", b"$2c$"), "hunter2"), ValueError, ValueError),
    (("ü" * 60, "hunter2"), ValueError, ValueError),
    ((bytearray(VALID), "hunter2"), TypeError, TypeError),
    ((VALID, None), TypeError, TypeError),
    ((VALID, 12345), TypeError, TypeError),
    ((VALID, bytearray(b"hunter2")), TypeError, bool),
    ((VALID, "\ud800"), UnicodeEncodeError, UnicodeEncodeError),
]


@pytest.mark.parametrize("long_passwords", LONG_PASSWORDS)
def test_bad_input_raises_as_flask_bcrypt(same_salt, long_passwords):
    theirs, ours = _pair(BCRYPT_LOG_ROUNDS=4, BCRYPT_HANDLE_LONG_PASSWORDS=long_passwords)
    for method, cases in [("generate_password_hash", BAD_GENERATE), ("check_password_hash", BAD_CHECK)]:
        for args, *kinds in cases:
            expected = _outcome(getattr(theirs, method), *args)
            assert _outcome(getattr(ours, method), *args) == expected, (method, args)
            kind = expected[1] if expected[0] == "raised" else type(expected[1])
            assert kind is kinds[long_passwords], (method, args, expected)
            if kind is bool:
                assert expected[1] is False


@pytest.mark.parametrize("long_passwords", LONG_PASSWORDS)
def test_flask_bcrypt_suite_expectations(long_passwords):
    # What Flask-Bcrypt's own test suite asks of its extension.
    bcrypt = adapter.Bcrypt(_app(BCRYPT_LOG_ROUNDS=6, BCRYPT_HANDLE_LONG_PASSWORDS=long_passwords))
    assert bcrypt._log_rounds == 6
    stored = bcrypt.generate_password_hash("secret")
    assert isinstance(stored, bytes) and stored.startswith(b"$2b$06$")
    assert bcrypt.check_password_hash(stored, "secret") is True
    assert bcrypt.check_password_hash(stored, "hunter2") is False
    snowman = bcrypt.generate_password_hash("\u2603")
    assert bcrypt.check_password_hash(snowman, b"\xe2\x98\x83") is True
    assert bcrypt.check_password_hash(snowman.decode(), "\u2603") is True
    # bcrypt reads 72 bytes: a longer password matches on them, unless each
    # is hashed with SHA-256 first.
    assert bcrypt.check_password_hash(bcrypt.generate_password_hash("A" * 72), "A" * 80) is not long_passwords


@pytest.mark.parametrize("prefix", ["2a", "2b", "2y"])
def test_hashes_made_by_crypt_verify(libxcrypt, prefix):
    # Rows written by other systems sharing the database, at the 72-byte cut.
    bcrypt = adapter.Bcrypt()
    for password in [b"hunter2", "pässwörd".encode(), b"x" * 100]:
        stored = libxcrypt.plain(password, prefix, 4)
        assert bcrypt.check_password_hash(stored, password) is True
        shorter = password[: min(len(password), MAX_PASSWORD_BYTES) - 1]
        assert bcrypt.check_password_hash(stored.encode(), shorter) is False
