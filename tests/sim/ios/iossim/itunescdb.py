"""The phone's view of an iTunes database written to it: is it signed for this phone with the scenario's key?

The signature (our own signer's) is HMAC-SHA256 of the identifier bytes and the file with its signature field
(32 bytes at offset 192 of the root header) zeroed. The identifier bytes are the phone's UDID read as pairs of
hex digits up to the first character that is not one (a dashed UDID gives its first four bytes), 20 bytes.
"""
import hashlib
import hmac

PATH = "/iTunes_Control/iTunes/iTunesCDB"
FIELD, FIELD_BYTES, ID_BYTES = 192, 32, 20
HEX = "0123456789abcdefABCDEF"


def id_bytes(udid):
    text = udid[2:] if udid[:2] in ("0x", "0X") else udid
    out = bytearray(ID_BYTES)
    if len(text) > 2 * ID_BYTES:
        return bytes(out)
    for i in range(0, len(text) - 1, 2):
        if text[i] not in HEX or text[i + 1] not in HEX:
            break
        out[i // 2] = int(text[i:i + 2], 16)
    return bytes(out)


def verdict(data, udid, key_hex):
    """"signed", "unsigned" (a zero field), "bad signature", "no room" (header too short) or "no key"."""
    if data[:4] != b"mhbd" or len(data) < FIELD + FIELD_BYTES or int.from_bytes(data[4:8], "little") < FIELD + FIELD_BYTES:
        return "no room"
    if not key_hex:
        return "no key"
    field = data[FIELD:FIELD + FIELD_BYTES]
    if field == bytes(FIELD_BYTES):
        return "unsigned"
    zeroed = data[:FIELD] + bytes(FIELD_BYTES) + data[FIELD + FIELD_BYTES:]
    expected = hmac.new(bytes.fromhex(key_hex), id_bytes(udid) + zeroed, hashlib.sha256).digest()
    return "signed" if hmac.compare_digest(expected, field) else "bad signature"


def check(phone, phone_path, host_path):
    """Logs the verdict on the database at the phone path (service "itunescdb")."""
    if phone_path != PATH:
        return
    with open(host_path, "rb") as f:
        data = f.read()
    phone.LogRequest("itunescdb", {"Path": phone_path, "Verdict": verdict(data, phone.udid,
                                                                          phone.flags.get("DatabaseSigningKey"))})
