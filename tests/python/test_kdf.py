"""Tests for tavric.kdf (bcrypt_pbkdf).

The expected outputs come from three places that share no code with the
extension: the published bcrypt_pbkdf vector, a slow pure-Python bcrypt_pbkdf
written below from the OpenBSD algorithm, and OpenSSH, whose encrypted
private keys are keyed with bcrypt_pbkdf.
"""

import base64
import functools
import hashlib
import os
import shutil
import subprocess
import sys
import warnings

import pytest

import tavric

PUBLISHED_VECTOR = (
    b"password",
    b"salt",
    32,
    4,
    "5bbf0cc293587f1c3635555c27796598d47e579071bf427e9d8fbe842aba34d9",
)


def few_rounds_text(rounds):
    return (
        f"Warning: tavric.kdf() called with only {rounds} round(s). "
        "This few is not secure: the parameter is linear, like PBKDF2."
    )


# --- pure-Python bcrypt_pbkdf ------------------------------------------------

MASK = 0xFFFFFFFF


@functools.cache
def blowfish_initial_state():
    """P-array (18 words) then the four S-boxes (4 x 256 words): pi's hex digits.

    Computed with Machin's formula in fixed point rather than pasted, so a
    typo in a 1042-word table cannot hide in the reference.
    """
    count = 18 + 4 * 256
    guard = 64
    bits = 32 * count + guard
    one = 1 << bits

    def arctan_inverse(x):
        total = term = one // x
        n, sign = 1, -1
        while term:
            term //= x * x
            n += 2
            total += sign * (term // n)
            sign = -sign
        return total

    pi = 16 * arctan_inverse(5) - 4 * arctan_inverse(239)
    fraction = (pi - 3 * one) >> guard
    state = [(fraction >> (32 * (count - 1 - i))) & MASK for i in range(count)]
    assert (state[0], state[18], state[-1]) == (0x243F6A88, 0xD1310BA6, 0x3AC372E6)
    return tuple(state)


def big_endian_words(data):
    return [int.from_bytes(data[i : i + 4], "big") for i in range(0, len(data), 4)]


def encipher(P, S0, S1, S2, S3, left, right):
    for p in P[:16]:
        left ^= p
        right ^= (((S0[left >> 24] + S1[(left >> 16) & 255]) ^ S2[(left >> 8) & 255]) + S3[left & 255]) & MASK
        left, right = right, left
    return right ^ P[17], left ^ P[16]


def expand_state(P, S, key, data=None):
    """Blowfish_expandstate, or Blowfish_expand0state when data is None.

    key and data are 64-byte digests here, so the byte stream cycles on
    whole words.
    """
    for i in range(18):
        P[i] ^= key[i % len(key)]
    data = data or [0]
    left = right = position = 0
    for box in (P, *S):
        for k in range(0, len(box), 2):
            left ^= data[position % len(data)]
            right ^= data[(position + 1) % len(data)]
            position += 2
            left, right = encipher(P, *S, left, right)
            box[k], box[k + 1] = left, right


def bcrypt_hash(sha2pass, sha2salt):
    initial = blowfish_initial_state()
    P = list(initial[:18])
    S = [list(initial[18 + 256 * i : 18 + 256 * (i + 1)]) for i in range(4)]
    key, salt = big_endian_words(sha2pass), big_endian_words(sha2salt)
    expand_state(P, S, key, salt)
    for _ in range(64):
        expand_state(P, S, salt)
        expand_state(P, S, key)
    cdata = big_endian_words(b"OxychromaticBlowfishSwatDynamite")
    for _ in range(64):
        for k in range(0, len(cdata), 2):
            cdata[k], cdata[k + 1] = encipher(P, *S, cdata[k], cdata[k + 1])
    return b"".join(word.to_bytes(4, "little") for word in cdata)


@functools.cache
def reference_block(password, salt, count, rounds):
    # A block depends only on these, not on the requested length, so sizes
    # sharing a password and salt share the (slow) blocks.
    sha2pass = hashlib.sha512(password).digest()
    tmp = bcrypt_hash(sha2pass, hashlib.sha512(salt + count.to_bytes(4, "big")).digest())
    out = bytearray(tmp)
    for _ in range(rounds - 1):
        tmp = bcrypt_hash(sha2pass, hashlib.sha512(tmp).digest())
        out = bytearray(a ^ b for a, b in zip(out, tmp))
    return bytes(out)


def reference_kdf(password, salt, key_length, rounds):
    stride = (key_length + 31) // 32
    amount = (key_length + stride - 1) // stride
    key = bytearray(key_length)
    remaining, count = key_length, 1
    while remaining > 0:
        block = reference_block(password, salt, count, rounds)
        written = 0
        for i in range(min(amount, remaining)):
            dest = i * stride + count - 1
            if dest >= key_length:
                break
            key[dest] = block[i]
            written += 1
        remaining -= written
        count += 1
    return bytes(key)


# --- derived values ----------------------------------------------------------


def test_published_vector():
    password, salt, length, rounds, expected = PUBLISHED_VECTOR
    assert tavric.kdf(password, salt, length, rounds, ignore_few_rounds=True).hex() == expected


def test_reference_reproduces_published_vector():
    # Four rounds also exercise the XOR chain of the reference.
    password, salt, length, rounds, expected = PUBLISHED_VECTOR
    assert reference_kdf(password, salt, length, rounds).hex() == expected


# NUL bytes in both inputs: the lengths, not a terminator, must bound them.
REFERENCE_PASSWORD = b"pass\x00word \xff\xfe" * 3
REFERENCE_SALT = b"\x00salt\x80" * 4


# 257 bytes takes nine blocks and runs past any fixed 256-byte buffer.
@pytest.mark.parametrize("length", [1, 33, 257])
def test_matches_reference(length):
    got = tavric.kdf(REFERENCE_PASSWORD, REFERENCE_SALT, length, 1, ignore_few_rounds=True)
    assert got == reference_kdf(REFERENCE_PASSWORD, REFERENCE_SALT, length, 1)


@pytest.mark.parametrize(
    ("short", "long", "stride"),
    [
        (16, 32, 1),  # up to 32 bytes there is one block, so a shorter key is a prefix
        (32, 64, 2),
        (32, 512, 16),
    ],
)
def test_output_interleaves_blocks(short, long, stride):
    derive = functools.partial(tavric.kdf, b"password", b"salt", rounds=3, ignore_few_rounds=True)
    short_key, long_key = derive(short), derive(long)
    assert len(short_key) == short and len(long_key) == long
    # Byte j of block 1 lands at j * stride.
    assert long_key[::stride][:short] == short_key
    if stride > 1:
        assert long_key[:short] != short_key


# --- few-rounds warning --------------------------------------------------------


@functools.cache
def quiet_key(rounds):
    return tavric.kdf(b"password", b"salt", 16, rounds, ignore_few_rounds=True)


def derive_recording(*args, **kwargs):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        key = tavric.kdf(*args, **kwargs)
    return key, caught


@pytest.mark.parametrize(
    ("rounds", "options", "warns"),
    [
        (1, {}, True),
        (49, {}, True),
        (49, {"ignore_few_rounds": False}, True),
        (50, {}, False),
        (49, {"ignore_few_rounds": True}, False),
    ],
)
def test_few_rounds_warning(rounds, options, warns):
    key, caught = derive_recording(b"password", b"salt", 16, rounds, **options)
    if warns:
        assert [(w.category, str(w.message)) for w in caught] == [(UserWarning, few_rounds_text(rounds))]
    else:
        assert caught == []
    # The warning changes nothing about the key.
    assert key == quiet_key(rounds)


@pytest.mark.parametrize("ignore", [True, False])
def test_numpy_bool_accepted_for_ignore_few_rounds(ignore):
    numpy = pytest.importorskip("numpy")
    _, caught = derive_recording(b"password", b"salt", 16, 1, ignore_few_rounds=numpy.bool_(ignore))
    assert [str(w.message) for w in caught] == ([] if ignore else [few_rounds_text(1)])


def test_few_rounds_warning_as_error_raises():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning) as raised:
            tavric.kdf(b"password", b"salt", 16, 10)
    assert str(raised.value) == few_rounds_text(10)


def derive_with_few_rounds():
    return tavric.kdf(b"password", b"salt", 16, 10)


def library_entry_point():
    return derive_with_few_rounds()


def test_few_rounds_warning_location():
    # Stack level 3 counted from a C function: level 1 is the Python frame
    # that calls kdf, so the warning lands two frames above it.
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        expected_line = sys._getframe().f_lineno + 1
        library_entry_point()
    assert [(w.filename, w.lineno) for w in caught] == [(__file__, expected_line)]


# --- argument checks -----------------------------------------------------------

EMPTY = "password and salt must not be empty"
BAD_LENGTH = "desired_key_bytes must be 1-512"
BAD_ROUNDS = "rounds must be 1 or more"


@pytest.mark.parametrize(
    ("args", "options", "error", "message"),
    [
        ((b"", b"", 0, 0), {}, ValueError, EMPTY),
        ((b"password", b"", 32, 4), {}, ValueError, EMPTY),
        ((b"", b"salt", 513, 1), {}, ValueError, EMPTY),
        ((b"password", b"salt", 0, 0), {}, ValueError, BAD_LENGTH),
        ((b"password", b"salt", 513, 0), {}, ValueError, BAD_LENGTH),
        ((b"password", b"salt", 32, 0), {}, ValueError, BAD_ROUNDS),
        # Conversion comes before every value check.
        ((b"", b"", -1, 0), {}, OverflowError, None),
        ((b"password", b"salt", 32, 2**32), {}, OverflowError, None),
        (
            (b"", b"", 0, 0),
            {"ignore_few_rounds": 1},
            TypeError,
            "argument 'ignore_few_rounds': 'int' object cannot be converted to 'PyBool'",
        ),
    ],
)
def test_argument_errors(args, options, error, message):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(error) as raised:
            tavric.kdf(*args, **options)
    if message is not None:
        assert str(raised.value) == message
    assert caught == []


# --- OpenSSH encrypted private keys ----------------------------------------------

BEGIN = "-----BEGIN OPENSSH PRIVATE KEY-----"
END = "-----END OPENSSH PRIVATE KEY-----"
MAGIC = b"openssh-key-v1\x00"


class Reader:
    def __init__(self, data):
        self.data, self.position = data, 0

    def uint32(self):
        value = int.from_bytes(self.data[self.position : self.position + 4], "big")
        self.position += 4
        return value

    def string(self):
        length = self.uint32()
        value = self.data[self.position : self.position + length]
        assert len(value) == length, "truncated string"
        self.position += length
        return value

    def rest(self):
        return self.data[self.position :]


def ssh_string(value):
    return len(value).to_bytes(4, "big") + value


def parse_private_key(text):
    lines = text.strip().splitlines()
    assert lines[0] == BEGIN and lines[-1] == END
    blob = base64.b64decode("".join(lines[1:-1]))
    assert blob.startswith(MAGIC)
    reader = Reader(blob[len(MAGIC) :])
    key = {
        "cipher": reader.string(),
        "kdf": reader.string(),
        "kdf_options": reader.string(),
        "count": reader.uint32(),
        "public": reader.string(),
        "encrypted": reader.string(),
    }
    assert reader.rest() == b""
    options = Reader(key["kdf_options"])
    key["salt"], key["rounds"] = options.string(), options.uint32()
    assert options.rest() == b""
    return key


def format_private_key(key):
    blob = (
        MAGIC
        + ssh_string(key["cipher"])
        + ssh_string(key["kdf"])
        + ssh_string(ssh_string(key["salt"]) + key["rounds"].to_bytes(4, "big"))
        + key["count"].to_bytes(4, "big")
        + ssh_string(key["public"])
        + ssh_string(key["encrypted"])
    )
    encoded = base64.b64encode(blob).decode()
    body = [encoded[i : i + 70] for i in range(0, len(encoded), 70)]
    return "\n".join([BEGIN, *body, END]) + "\n"


def aes256_ctr(data, key_and_iv, decrypt):
    key, iv = key_and_iv[:32], key_and_iv[32:]
    command = ["openssl", "enc", "-aes-256-ctr", "-K", key.hex(), "-iv", iv.hex(), "-nopad"]
    if decrypt:
        command.insert(2, "-d")
    return subprocess.run(command, input=data, capture_output=True, check=True).stdout


def ssh_keygen_public(path, passphrase):
    return subprocess.run(
        ["ssh-keygen", "-y", "-P", passphrase, "-f", str(path)],
        capture_output=True,
        text=True,
        stdin=subprocess.DEVNULL,
        timeout=60,
    )


def test_openssh_private_key_round_trip(tmp_path):
    if shutil.which("ssh-keygen") is None or shutil.which("openssl") is None:
        pytest.skip("needs ssh-keygen and openssl")
    passphrase, new_passphrase, comment, rounds = "first passphrase", "a different one", "kdf-test", 16
    original = tmp_path / "id_ed25519"
    subprocess.run(
        ["ssh-keygen", "-q", "-t", "ed25519", "-N", passphrase, "-a", str(rounds)]
        + ["-f", str(original), "-C", comment],
        check=True,
        capture_output=True,
    )
    key = parse_private_key(original.read_text())
    assert (key["cipher"], key["kdf"], key["count"], key["rounds"]) == (b"aes256-ctr", b"bcrypt", 1, rounds)

    derived = tavric.kdf(passphrase.encode(), key["salt"], 48, rounds, ignore_few_rounds=True)
    plain = aes256_ctr(key["encrypted"], derived, decrypt=True)
    private = Reader(plain)
    check1, check2 = private.uint32(), private.uint32()
    assert check1 == check2
    # The private section repeats the public blob, then holds the secret,
    # the comment and 1, 2, 3... padding.
    assert private.rest().startswith(key["public"])
    for _ in ("key type", "public key", "secret"):
        private.string()
    assert private.string() == comment.encode()
    padding = private.rest()
    assert padding == bytes(range(1, len(padding) + 1))

    key["salt"] = os.urandom(16)
    new_derived = tavric.kdf(new_passphrase.encode(), key["salt"], 48, rounds, ignore_few_rounds=True)
    key["encrypted"] = aes256_ctr(plain, new_derived, decrypt=False)
    # A directory of its own, so ssh-keygen cannot pick up the original .pub.
    rekeyed = tmp_path / "rekeyed" / "id_ed25519"
    rekeyed.parent.mkdir()
    rekeyed.write_text(format_private_key(key))
    rekeyed.chmod(0o600)

    shown = ssh_keygen_public(rekeyed, new_passphrase)
    assert shown.returncode == 0, shown.stderr
    expected = original.with_suffix(".pub").read_text().split()[:2]
    assert shown.stdout.split()[:2] == expected
    assert ssh_keygen_public(rekeyed, passphrase).returncode != 0
