"""The Wi-Fi connect: two header-only frames to the phone's own address, byte for byte, and its failures."""
import socket
import unittest

from androidprobe import FRAME_107, FRAME_44, AndroidTestCase



class AndroidWifiTest(AndroidTestCase):
    def test_frames_go_to_the_command_port_then_the_http_port_and_commands_follow(self):
        probe = self.DeviceProbe()
        scenario = self.Scenario()
        self.Edit(scenario, "app.json", lambda _: {})  # no information: the post gets the default answer
        self.Phone("--wifi", "127.0.3.7", scenario=scenario)
        probe("wifi", "127.0.3.7")
        self.assertEqual(probe.last("state")["ConnectMode"], 1)
        self.assertEqual(probe.last("call", "ConnectToDevice"), {"call": "ConnectToDevice", "code": 0})
        self.assertEqual(self.Frames(scenario), [(22281, FRAME_107), (22283, FRAME_44)])
        self.assertEqual(probe.last("post", 40, -1, '{"GetMoreDetail":1}'), {"code": 0, "reply": "1"})
        self.assertEqual([(e["type"], e["data"]) for e in self.Log(scenario, "app.log")],
                         [("40", '{"GetMoreDetail":1}')])

    def test_unreachable_phone_gives_3000_and_no_http_port_3001(self):
        probe = self.DeviceProbe()
        probe("wifi", "127.0.3.8")
        self.assertEqual(probe.last("call", "ConnectToDevice")["code"], 3000)
        with socket.socket() as command_port:
            command_port.bind(("127.0.3.9", 22281))
            command_port.listen(1)
            probe("wifi", "127.0.3.9")
            self.assertEqual(probe.last("call", "ConnectToDevice")["code"], 3001)
            sock, _ = command_port.accept()
            with sock:
                sock.settimeout(5)
                self.assertEqual(sock.recv(64).hex(), FRAME_107)


if __name__ == "__main__":
    unittest.main()
