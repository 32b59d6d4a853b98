"""The library's adb server outlives the sample host unless --end-adb ends it (with the Debian adb server it runs);
an adb server that is not the library's is left running."""
import os
import socket
import socketserver
import threading
import unittest

from androidprobe import AndroidTestCase, RunHost, free_port


def answers(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            s.sendall(b"000chost:version")
            return s.recv(4) == b"OKAY"
    except OSError:
        return False


class HostEndsAdbTest(AndroidTestCase):
    def test_the_server_stays_without_the_option_and_goes_with_it(self):
        port = int(self.env["ANDROID_ADB_SERVER_PORT"])
        (lines,) = RunHost(self, self.env, "--wait", "0")
        self.assertIn({"code": 0, "monitor": "StartListen"}, lines)
        self.assertTrue(answers(port), "the library's server ended with the host")
        (lines,) = RunHost(self, self.env, "--wait", "0", "--end-adb")
        self.assertEqual(lines[-1], {"event": "adb", "port": port, "server": "ended"})
        self.assertFalse(answers(port))
        (lines,) = RunHost(self, dict(self.env, ANDROID_ADB_SERVER_PORT=str(free_port())), "--wait", "0",
                           "--end-adb")
        self.assertEqual(lines[-1]["server"], "ended")

    def test_another_adb_server_is_left_running(self):
        class Stranger(socketserver.BaseRequestHandler):
            def handle(self):
                self.request.recv(64)
                self.request.sendall(b"FAIL0004nope")

        server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Stranger)
        self.addCleanup(server.server_close)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.shutdown)
        port = server.server_address[1]
        work = os.path.join(self.tmp, "work")
        os.makedirs(work)
        with open(os.path.join(work, "Tavro.ini"), "w", encoding="utf-8") as f:
            f.write("[Tavro]\nUseOtherAdb=1\n")
        (lines,) = RunHost(self, dict(self.env, ANDROID_ADB_SERVER_PORT=str(port)), "--wait", "0", "--end-adb",
                           "--workdir", work)
        self.assertEqual(lines[-1], {"event": "adb", "port": port, "server": "not the library's"})


if __name__ == "__main__":
    unittest.main()
