#!/usr/bin/env python3
"""Writes an ID3v2.3 tag of raw frames in front of MPEG audio: text frames in Latin-1 bytes (any bytes, such as
GBK) or UTF-16, and TXXX and COMM frames, which ffmpeg cannot write in these forms."""
import struct

LATIN1 = 0
UTF16 = 1


def encode_text(encoding, text):
    """Bytes of a text in the frame's encoding; bytes pass through unchanged."""
    if isinstance(text, bytes):
        return text
    if encoding == UTF16:
        return b"\xff\xfe" + text.encode("utf-16-le")
    return text.encode("latin-1")


def terminator(encoding):
    return b"\x00\x00" if encoding == UTF16 else b"\x00"


def frame(frame_id, body):
    return frame_id.encode("ascii") + struct.pack(">I", len(body)) + b"\x00\x00" + body


def text_frame(frame_id, encoding, text):
    return frame(frame_id, bytes([encoding]) + encode_text(encoding, text))


def txxx_frame(encoding, description, text):
    body = bytes([encoding]) + encode_text(encoding, description) + terminator(encoding) + encode_text(encoding, text)
    return frame("TXXX", body)


def comm_frame(encoding, text, language=b"eng"):
    body = bytes([encoding]) + language + terminator(encoding) + encode_text(encoding, text)
    return frame("COMM", body)


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def tag(frames):
    body = b"".join(frames)
    return b"ID3\x03\x00\x00" + syncsafe(len(body)) + body


def write(audio_path, out_path, frames):
    """Copies the audio (which must start without an ID3v2 tag) behind a new tag of the frames."""
    with open(audio_path, "rb") as f:
        audio = f.read()
    with open(out_path, "wb") as f:
        f.write(tag(frames) + audio)
