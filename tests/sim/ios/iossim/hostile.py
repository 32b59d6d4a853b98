"""Hostile phones: replies that drip, stop half way, announce a huge length or never come.

The flag "Hostile" is a list of rules, each spoiling the replies it matches:
{"Where": "lockdown" or a service name, "Request": a lockdown request name or an AFC operation number (any
reply when absent), "Mode": "slow" | "half" | "huge" | "silent" | "twice" | "body", "Skip": matching replies
sent sound first (default 0), "Count": replies to spoil (every one when absent), "DripMs": the pause between
the bytes of a slow reply (default 500), "BodyHex": the bytes a "body" reply frames instead of the list}.
A spoiled reply ends the phone's side of the connection: it reads on until the computer hangs up; only "twice"
(the reply sent two times over) keeps the connection going.
"""
import struct
import time

HUGE_LENGTH = 0x7FFFFFF0  # a 2 GiB announcement


def _take_mode(phone, where, request):
    with phone.lock:
        for rule in phone.flags.get("Hostile", []):
            if rule.get("Where") != where or rule.get("Request", request) != request:
                continue
            seen = phone.hostile_used.get(id(rule), 0)
            phone.hostile_used[id(rule)] = seen + 1
            spoiled = seen - rule.get("Skip", 0)
            if spoiled < 0 or ("Count" in rule and spoiled >= rule["Count"]):
                continue
            return rule
    return None


def _wait_for_hang_up(sock):
    try:
        while sock.recv(65536):
            pass
    except OSError:
        pass


def send_frame(phone, where, request, sock, frame, length_bytes):
    """Sends one reply frame as the phone's rules say; False when it was spoiled (the connection is over).
    length_bytes: offset and size of the frame's length field, rewritten for a huge announcement."""
    rule = _take_mode(phone, where, request)
    if rule is None:
        try:
            sock.sendall(frame)
        except OSError:  # the computer hung up first
            return False
        return True
    mode = rule.get("Mode")
    phone.LogRequest("hostile", {"Where": where, "Request": request, "Mode": mode})
    try:
        if mode == "twice":
            sock.sendall(frame + frame)
            return True
        if mode == "slow":
            pause = rule.get("DripMs", 500) / 1000.0
            for i in range(len(frame)):
                sock.sendall(frame[i:i + 1])
                time.sleep(pause)
        elif mode == "half":
            sock.sendall(frame[:max(1, len(frame) // 2)])
        elif mode == "body":
            body = bytes.fromhex(rule["BodyHex"])
            offset, size = length_bytes
            sock.sendall(frame[:offset] + struct.pack({4: ">I", 8: "<Q"}[size], len(body)) + body)
        elif mode == "huge":
            offset, size = length_bytes
            fmt = {4: ">I", 8: "<Q"}[size]
            sock.sendall(frame[:offset] + struct.pack(fmt, HUGE_LENGTH) + frame[offset + size:][:64])
    except OSError:
        return False
    _wait_for_hang_up(sock)
    return False
