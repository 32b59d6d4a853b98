#!/usr/bin/env python3
"""Writes an ID3v2.3 (or 2.4) tag of raw frames in front of MPEG audio: text frames in Latin-1 bytes (any bytes, such
as GBK), UTF-16 or UTF-8, and TXXX and COMM frames, which ffmpeg cannot write in these forms; and an ID3v1 tag of
raw bytes behind it."""
import struct

LATIN1 = 0
UTF16 = 1
UTF8 = 3  # ID3v2.4 only


def encode_text(encoding, text):
    """Bytes of a text in the frame's encoding; bytes pass through unchanged."""
    if isinstance(text, bytes):
        return text
    if encoding == UTF16:
        return b"\xff\xfe" + text.encode("utf-16-le")
    if encoding == UTF8:
        return text.encode("utf-8")
    return text.encode("latin-1")


def terminator(encoding):
    return b"\x00\x00" if encoding == UTF16 else b"\x00"


def frame(frame_id, body):
    assert len(body) < 0x80, "frame sizes are the same in both versions only below 128 bytes"
    return frame_id.encode("ascii") + struct.pack(">I", len(body)) + b"\x00\x00" + body


def text_frame(frame_id, encoding, text):
    return frame(frame_id, bytes([encoding]) + encode_text(encoding, text))


def txxx_frame(encoding, description, text):
    body = bytes([encoding]) + encode_text(encoding, description) + terminator(encoding) + encode_text(encoding, text)
    return frame("TXXX", body)


def comm_frame(encoding, text, language=b"eng", description=""):
    body = bytes([encoding]) + language + encode_text(encoding, description) + terminator(encoding) + encode_text(
        encoding, text)
    return frame("COMM", body)


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def tag(frames, version=3):
    body = b"".join(frames)
    return b"ID3" + bytes([version, 0, 0]) + syncsafe(len(body)) + body


def v1_tag(title=b"", artist=b"", album=b""):
    """An ID3v1 tag of the raw bytes (30 at most each), genre unset."""
    field = lambda data: data[:30].ljust(30, b"\x00")
    return b"TAG" + field(title) + field(artist) + field(album) + b"2012" + field(b"") + b"\xff"


def write(audio_path, out_path, frames, version=3, v1=b""):
    """Copies the audio (which must start without an ID3v2 tag) behind a new tag of the frames (none when there
    are no frames), and the ID3v1 tag bytes behind it."""
    with open(audio_path, "rb") as f:
        audio = f.read()
    with open(out_path, "wb") as f:
        f.write((tag(frames, version) if frames else b"") + audio + v1)
