"""Wi-Fi pairing through the sample host: the pairing QR image decoded by zbarimg, a simulated Wi-Fi phone that
pairs from its own address and is then connected and disconnected, the pairing calls that are ignored (also every
call after the one the code paired), and pairing by code."""
import http.client
import json
import os
import shutil
import struct
import subprocess
import unittest

from androidprobe import FRAME_107, FRAME_44, AndroidTestCase, HostRun, WAIT_PERCENT

PHONE = "127.0.0.9"
QUIET_ZONE = 40  # pixels of white around the image, as a scanner wants


def Calls(lines, name):
    return [line for line in lines if line.get("call") == name and "code" in line]


def Invokes(lines):
    return [line for line in lines if "invoke" in line]


def Decode(bmp_path, work):
    """The text zbarimg reads from the image once it has a quiet zone around it."""
    with open(bmp_path, "rb") as f:
        data = f.read()
    width, height = struct.unpack_from("<ii", data, 18)
    height = -height  # rows stored top row first
    row = (width * 3 + 3) // 4 * 4
    side = width + 2 * QUIET_ZONE
    pixels = bytearray(b"\xff" * side * QUIET_ZONE)
    for y in range(height):
        line = data[54 + y * row:54 + y * row + width * 3:3]  # the blue byte of each pixel
        pixels += b"\xff" * QUIET_ZONE + line + b"\xff" * QUIET_ZONE
    pixels += b"\xff" * side * QUIET_ZONE
    pgm = os.path.join(work, "padded.pgm")
    with open(pgm, "wb") as f:
        f.write(b"P5 %d %d 255\n" % (side, height + 2 * QUIET_ZONE) + bytes(pixels))
    done = subprocess.run(["zbarimg", "--raw", "-q", pgm], capture_output=True, text=True, timeout=60)
    return done.stdout.strip()


def PairingCall(source, port, query):
    """A pairing call sent from the source address; (status, body) of the answer."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10, source_address=(source, 0))
    try:
        conn.request("GET", "/pair?" + query)
        reply = conn.getresponse()
        return reply.status, reply.read().decode()
    finally:
        conn.close()


class AndroidPairingTest(AndroidTestCase):
    def setUp(self):
        super().setUp()
        if not shutil.which("zbarimg"):
            self.skipTest("zbarimg is not installed")
        self.work = os.path.join(self.tmp, "work")
        self.env = dict(self.env, TAVRO_TEST_WAIT_PERCENT=WAIT_PERCENT)

    def Host(self, wait, invokes, *calls):
        args = ["--workdir", self.work, "--wait", str(wait)]
        for invoke in invokes:
            args += ["--invoke", json.dumps(invoke)]
        for call in calls:
            args += ["--call", call]
        host = HostRun(self, self.env, *args)
        host.wait_for(lambda lines: len(Invokes(lines)) == len(invokes) and
                      {"code": 0, "monitor": "StartListen"} in lines)
        return host

    def WifiPhone(self):
        scenario = self.Scenario()
        phone = self.Phone("--wifi", PHONE, scenario=scenario)
        phone.scenario = scenario
        return phone

    def AssertConnectedOnce(self, host, phone):
        lines = host.finish()
        attached = host.events("attached")
        self.assertEqual(len(attached), 1, attached)
        self.assertEqual((attached[0]["mode"], attached[0]["platform"]), (1, 1))
        self.assertEqual(len(attached[0]["id"]), 32)
        self.assertEqual(Calls(lines, "ConnectToDevice"), [{"call": "ConnectToDevice", "code": 0}])
        self.assertEqual(Calls(lines, "DisConnectDevice"), [{"call": "DisConnectDevice", "code": 0}])
        self.assertEqual(self.Frames(phone.scenario), [(22281, FRAME_107), (22283, FRAME_44)])
        self.assertEqual([entry["body"] for entry in self.Log(phone.scenario, "app.log")], ["type=100&data="])

    def test_the_qr_code_names_the_server_and_a_phone_that_scanned_it_pairs(self):
        phone = self.WifiPhone()
        image = os.path.join(self.tmp, "pair.bmp")
        host = self.Host(8, [{"Msg": "GenerateQRCode", "SavePath": image, "Width": 300}],
                         "ConnectToDevice", "DisConnectDevice")
        self.assertEqual(Invokes(host.lines())[0]["code"], 0)
        qr = json.loads(Decode(image, self.tmp))
        self.assertEqual(qr, {"ip": ["127.0.0.1"], "port": qr["port"], "type": 44})
        self.assertIn(qr["port"], range(12100, 12106))
        # Ignored, and still answered "OK": another type, and a call from an address other than the one it names.
        self.assertEqual(PairingCall(PHONE, qr["port"], "type=45&ip=" + PHONE), (200, "OK"))
        self.assertEqual(PairingCall("127.0.0.10", qr["port"], "type=44&ip=" + PHONE), (200, "OK"))
        self.assertEqual(phone.control("pair 127.0.0.1:%d" % qr["port"]), "paired 200 OK")
        # The code is spent: neither another phone nor the same one pairs with it again.
        self.assertEqual(PairingCall("127.0.0.10", qr["port"], "type=44&ip=127.0.0.10"), (200, "OK"))
        self.assertEqual(phone.control("pair 127.0.0.1:%d" % qr["port"]), "paired 200 OK")
        host.wait_for(lambda lines: Calls(lines, "DisConnectDevice"))
        self.AssertConnectedOnce(host, phone)

    def test_a_pairing_call_before_any_qr_code_is_ignored(self):
        phone = self.WifiPhone()
        host = self.Host(2, [], "ConnectToDevice")
        self.assertEqual(phone.control("pair 127.0.0.1:12100"), "paired 200 OK")
        host.finish()
        self.assertEqual(host.events("attached"), [])
        self.assertEqual(self.Frames(phone.scenario), [])

    def test_pairing_by_code(self):
        phone = self.WifiPhone()
        host = self.Host(8, [{"Msg": "QRCodeConnect", "Code": "7F000009"}, {"Msg": "QRCodeConnect", "Code": "7F0000"}],
                         "ConnectToDevice", "DisConnectDevice")
        self.assertEqual([line["code"] for line in Invokes(host.lines())], [0, 2])
        host.wait_for(lambda lines: Calls(lines, "DisConnectDevice"))
        self.AssertConnectedOnce(host, phone)


if __name__ == "__main__":
    unittest.main()
