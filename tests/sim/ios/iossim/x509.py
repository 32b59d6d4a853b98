"""Just enough X.509 for pairing checks: a certificate's RSA key and whether another key signed it (PKCS#1 v1.5)."""
import base64
import hashlib
import re

# DigestInfo algorithm identifiers of the hashes certificates are signed with.
_DIGESTS = {
    bytes.fromhex("2b0e03021a"): hashlib.sha1,
    bytes.fromhex("608648016503040201"): hashlib.sha256,
    bytes.fromhex("608648016503040202"): hashlib.sha384,
    bytes.fromhex("608648016503040203"): hashlib.sha512,
}


class BadCertificate(ValueError):
    """Not a certificate or key this module can read."""


def _item(data, at):
    """(tag, start of content, end of content) of the DER item at `at`."""
    if at + 2 > len(data):
        raise BadCertificate("short item")
    tag, length = data[at], data[at + 1]
    at += 2
    if length & 0x80:
        count = length & 0x7F
        if count == 0 or count > 4 or at + count > len(data):
            raise BadCertificate("bad length")
        length = int.from_bytes(data[at:at + count], "big")
        at += count
    if at + length > len(data):
        raise BadCertificate("item past the end")
    return tag, at, at + length


def _children(data, start, end):
    items = []
    while start < end:
        tag, body, after = _item(data, start)
        items.append((tag, start, body, after))
        start = after
    return items


def pem_body(pem):
    """The DER bytes of the first PEM block."""
    text = pem.decode("ascii", "replace") if isinstance(pem, (bytes, bytearray)) else pem
    match = re.search(r"-----BEGIN [A-Z ]+-----(.*?)-----END [A-Z ]+-----", text, re.S)
    if not match:
        raise BadCertificate("no PEM block")
    try:
        return base64.b64decode("".join(match.group(1).split()), validate=True)
    except ValueError as exc:
        raise BadCertificate("bad base64") from exc


def _rsa_numbers(data, start, end):
    """(n, e) of an RSAPublicKey SEQUENCE {n, e}."""
    ints = [c for c in _children(data, start, end) if c[0] == 0x02]
    if len(ints) < 2:
        raise BadCertificate("no RSA key")
    return tuple(int.from_bytes(data[c[2]:c[3]], "big") for c in ints[:2])


def rsa_public_key(pem):
    """(n, e) of a PEM "RSA PUBLIC KEY" (PKCS#1), as a phone hands out its DevicePublicKey."""
    der = pem_body(pem)
    tag, body, end = _item(der, 0)
    if tag != 0x30:
        raise BadCertificate("not a key")
    return _rsa_numbers(der, body, end)


class Certificate:
    def __init__(self, pem):
        self.der = pem_body(pem)
        tag, body, end = _item(self.der, 0)
        parts = _children(self.der, body, end) if tag == 0x30 else []
        if len(parts) != 3 or parts[0][0] != 0x30 or parts[2][0] != 0x03:
            raise BadCertificate("not a certificate")
        self.tbs = self.der[parts[0][1]:parts[0][3]]
        self.signature = self.der[parts[2][2] + 1:parts[2][3]]  # the bit string's first byte counts unused bits
        fields = _children(self.der, parts[0][2], parts[0][3])
        if fields and fields[0][0] == 0xA0:  # an explicit version
            fields = fields[1:]
        if len(fields) < 6:
            raise BadCertificate("short certificate")
        spki = _children(self.der, fields[5][2], fields[5][3])
        if len(spki) != 2 or spki[1][0] != 0x03:
            raise BadCertificate("no public key")
        key_bits = self.der[spki[1][2] + 1:spki[1][3]]
        tag, body, end = _item(key_bits, 0)
        self.public_key = _rsa_numbers(key_bits, body, end)

    def SignedBy(self, key):
        """True when the RSA key (n, e) made this certificate's signature."""
        n, e = key
        size = (n.bit_length() + 7) // 8
        if len(self.signature) != size:
            return False
        block = pow(int.from_bytes(self.signature, "big"), e, n).to_bytes(size, "big")
        match = re.fullmatch(rb"\x00\x01\xff{8,}\x00(.*)", block, re.S)
        if not match:
            return False
        info = match.group(1)
        try:
            tag, body, end = _item(info, 0)
            algorithm, digest = _children(info, body, end)[:2]
            oid = _children(info, algorithm[2], algorithm[3])[0]
        except (BadCertificate, ValueError):
            return False
        make = _DIGESTS.get(info[oid[2]:oid[3]])
        return make is not None and digest[0] == 0x04 and info[digest[2]:digest[3]] == make(self.tbs).digest()
