"""Reading and writing OpenSSH's "openssh-key-v1" private key files, and
AES-256-CTR through the openssl command: enough to decrypt a key that
ssh-keygen encrypted with bcrypt_pbkdf, and to encrypt it again."""

import base64
import subprocess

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
