"""The desktop service against Python websockets clients: port, identities, relay, launches, access and log."""
import asyncio
import base64
import json
import os
import shutil
import socket
import tempfile
import time
import unittest

import websockets

from hallomir_service import (LAUNCH_WORD, Service, access_files, connect_main, listening, nothing_arrives, receive,
                              refused_status, send, wait_until)

# Products that are scripts: a launcher that becomes the product, and a script that stays while it runs.
SCRIPT_PRODUCTS = {
    "launcher that execs": '#!/bin/sh\nexec "$HALLOMIR_FAKE_PRODUCT" "$@"\n',
    "script that stays": '#!/bin/sh\n"$HALLOMIR_FAKE_PRODUCT" "$@"\necho ended\n',
}


def run(coroutine):
    return asyncio.run(coroutine)


class ServiceTest(unittest.TestCase):
    def test_a_taken_port_moves_the_service_to_the_next(self):
        with socket.socket() as taken:
            taken.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            taken.bind(("127.0.0.1", 18620))
            taken.listen()
            with Service() as service:
                self.assertEqual(service.port, 18621)
                self.assertFalse(any(listening(p) for p in [18622, 18623, 18624]))

                async def port():
                    async with websockets.connect(service.url()) as main:
                        await send(main, "ChangeLaunage", {"Lang": "German"})
                        return (await receive(main))["V"]["Port"]

                self.assertEqual(run(port()), 18621)

    def test_main_launches_the_product_once_with_the_launch_word(self):
        with Service() as service:
            async def two_sockets():
                async with websockets.connect(service.url()) as main:
                    wait_until(lambda: service.launches(), what="the product launch")
                    await send(main, "HeartBeat", {"N": 1})
                    beat = await receive(main)  # answered to "main": this socket
                    self.assertEqual(beat, {"K": "ResponseHeartBeat", "V": {"N": 1}})
                    async with websockets.connect(service.url(path="/other")) as second:
                        await send(second, "HeartBeat", {"N": 2})
                        self.assertEqual((await receive(main))["V"], {"N": 2})  # the first "main" is found
                        await nothing_arrives(second)
                    await asyncio.sleep(0.5)

            run(two_sockets())
            self.assertEqual(service.wait_exit(), 0)
            launches = service.launches()
            self.assertEqual(len(launches), 1, launches)
            self.assertEqual(launches[0][1], [LAUNCH_WORD])
            self.assertEqual(service.launch_environments(), [(service.port, service.token)])

    def test_a_script_product_is_launched_once(self):
        for what, text in SCRIPT_PRODUCTS.items():
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                product = os.path.join(folder, "Orlinde")
                with open(product, "w") as f:
                    f.write(text)
                os.chmod(product, 0o700)
                with Service(product=product) as service:
                    async def two_sockets():
                        async with connect_main(service.url()):
                            wait_until(lambda: service.launches(), what="the product launch")
                            async with websockets.connect(service.url()):
                                await asyncio.sleep(0.5)

                    run(two_sockets())
                    self.assertEqual(service.launches()[0][1], [LAUNCH_WORD])
                    self.assertEqual(len(service.launches()), 1, service.launches())
                    self.assertEqual(service.launch_environments(), [(service.port, service.token)])

    def test_two_services_side_by_side_each_keep_their_own_file(self):
        runtime = tempfile.mkdtemp(prefix="hallomir-e2e-run-")
        try:
            with Service(runtime=runtime) as first:
                with Service(runtime=runtime) as second:
                    self.assertEqual(sorted(f["port"] for f in access_files(runtime)), sorted([first.port, second.port]))
                    self.assertNotEqual(first.token, second.token)

                    async def each_its_own():
                        self.assertEqual(await refused_status(second.url(token=first.token)), 403)
                        self.assertEqual(await refused_status(first.url(token=second.token)), 403)
                        async with connect_main(second.url()):
                            pass

                    run(each_its_own())
                    self.assertEqual(second.wait_exit(), 0)
                    self.assertFalse(os.path.exists(second.access_path))

                # The first runs on, found and reached through its file alone.
                files = access_files(runtime)
                self.assertEqual([(f["port"], f["pid"]) for f in files], [(first.port, first.process.pid)])

                async def first_still_serves():
                    url = "ws://127.0.0.1:%d/?token=%s" % (files[0]["port"], files[0]["token"])
                    async with websockets.connect(url) as main:
                        await send(main, "HeartBeat", {"After": "second"})
                        return await receive(main)

                self.assertEqual(run(first_still_serves()), {"K": "ResponseHeartBeat", "V": {"After": "second"}})
                self.assertEqual(first.wait_exit(), 0)
            self.assertEqual(access_files(runtime), [])
        finally:
            shutil.rmtree(runtime, ignore_errors=True)

    def test_a_main_that_does_not_read_is_closed_past_its_queue_bound(self):
        with Service() as service:
            reader = socket.socket()
            reader.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)
            reader.connect(("127.0.0.1", service.port))
            key = base64.b64encode(os.urandom(16)).decode()
            reader.sendall(("GET /?token=%s HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                            "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
                            % (service.token, key)).encode())
            seen = b""
            while b"\r\n\r\n" not in seen:
                seen += reader.recv(4096)
            self.assertTrue(seen.startswith(b"HTTP/1.1 101"), seen)
            # One masked heartbeat of its own, answered, so this socket is the first "main" before the helper opens.
            beat = json.dumps({"K": "HeartBeat", "V": {}}).encode()
            mask = os.urandom(4)
            reader.sendall(bytes([0x81, 0x80 | len(beat)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(beat)))
            while b"ResponseHeartBeat" not in seen:
                seen += reader.recv(4096)

            async def flood():
                body = "x" * (900 * 1024)
                try:
                    async with websockets.connect(service.url()) as helper:
                        for n in range(40):
                            await send(helper, "HeartBeat", {"N": n, "Body": body})
                        await helper.wait_closed()
                except websockets.exceptions.ConnectionClosed:
                    pass

            run(flood())
            self.assertEqual(service.wait_exit(30), 0)  # the closed socket ends the service
            self.assertIn("send queue over 4194304 bytes: the socket is closed", service.log())
            reader.close()

    def test_the_helper_gets_plugin_launches_and_its_heartbeat_reaches_main(self):
        with Service() as service:
            async def relay():
                async with connect_main(service.url()) as main, websockets.connect(service.url()) as helper:
                    await send(helper, "HelperReponseIdentify", {})
                    # Messages are handled concurrently: repeat until the identity has been taken.
                    for _ in range(50):
                        await send(main, "LaunchPlugin", {"ID": 12, "ExceFile": "/opt/p"}, Extra="kept")
                        try:
                            copy = await receive(helper, 0.1)
                            break
                        except asyncio.TimeoutError:
                            pass
                    self.assertEqual(copy, {"K": "HelperLaunchPlugin", "V": {"ID": 12, "ExceFile": "/opt/p"},
                                            "Extra": "kept"})
                    await send(helper, "HeartBeat", {"T": 5})
                    while True:
                        beat = await receive(main)
                        if beat["K"] != "HelperLaunchPlugin":
                            break
                    self.assertEqual(beat, {"K": "ResponseHeartBeat", "V": {"T": 5}})
                    await send(helper, "GetSoftwareInfo", {"IDs": [169]})
                    info = await receive(main)
                    self.assertEqual(info["K"], "ResponseGetSoftwareInfo")
                    self.assertEqual(info["V"][0]["Name"], "Orlinde")

            run(relay())

    def test_a_burst_of_heartbeats_all_reach_main(self):
        with Service() as service:
            async def burst():
                async with connect_main(service.url()) as main, websockets.connect(service.url()) as helper:
                    for n in range(2000):
                        await send(helper, "HeartBeat", {"N": n})
                    return sorted([(await receive(main))["V"]["N"] for _ in range(2000)])

            self.assertEqual(run(burst()), list(range(2000)))  # relayed concurrently: any order, none lost

    def test_a_closing_socket_ends_the_service_with_0(self):
        with Service() as service:
            async def open_and_close():
                async with websockets.connect(service.url()) as main, \
                        websockets.connect(service.url()) as helper:
                    await send(helper, "HelperReponseIdentify", {})
                    await helper.close()
                    await main.wait_closed()

            run(open_and_close())
            self.assertEqual(service.wait_exit(), 0)
            self.assertFalse(os.path.exists(service.access_path))

    def test_refused_upgrades_get_403_and_change_nothing(self):
        with Service(origins=["http://127.0.0.1:8000"]) as service:
            async def refused():
                for url, kwargs in [(service.url().split("?")[0], {}),
                                    (service.url(token="0" * 32), {}),
                                    (service.url(token=""), {}),
                                    (service.url(), {"origin": "http://evil.example"}),
                                    (service.url(), {"origin": "http://127.0.0.1:8001"})]:
                    self.assertEqual(await refused_status(url, **kwargs), 403, (url, kwargs))
                await asyncio.sleep(0.5)
                self.assertIsNone(service.process.poll())
                self.assertEqual(service.launches(), [])
                self.assertIsNone(await refused_status(service.url(), origin="http://127.0.0.1:8000"))

            run(refused())
            self.assertEqual(service.wait_exit(), 0)  # the good socket's close
            self.assertEqual(len(service.launches()), 1)

    def test_the_helper_program_stands_in_for_a_missing_product(self):
        with Service(product="/nonexistent/Orlinde", helper=os.environ["HALLOMIR_FAKE_PRODUCT"]) as service:
            async def one_socket():
                async with websockets.connect(service.url()):
                    wait_until(lambda: service.launches(), what="the helper program")

            run(one_socket())
            self.assertEqual([arguments for _, arguments in service.launches()], [[LAUNCH_WORD]])
            self.assertEqual(service.launch_environments(), [(service.port, service.token)])

    def test_at_most_16_sockets_and_1_MiB_messages(self):
        with Service() as service:
            async def limits():
                async with connect_main(service.url(), max_size=None) as main:
                    others = [await websockets.connect(service.url()) for _ in range(15)]
                    self.assertEqual(await refused_status(service.url()), 403)
                    body = "x" * (1024 * 1024 - 100)
                    await send(main, "HeartBeat", {"Body": body})
                    self.assertEqual(len((await receive(main))["V"]["Body"]), len(body))
                    await main.send(json.dumps({"K": "HeartBeat", "V": {"Body": body + "x" * 200}}))
                    await main.wait_closed()
                    self.assertEqual(main.close_code, 1009)  # too big: closed, which ends the service
                    for ws in others:
                        await ws.close()

            run(limits())
            self.assertEqual(service.wait_exit(), 0)

    def test_running_out_of_descriptors_neither_spins_nor_stops_the_service(self):
        with Service(fd_limit=64) as service:
            idle = [socket.create_connection(("127.0.0.1", service.port)) for _ in range(80)]
            time.sleep(0.3)
            before = service.cpu_seconds()
            time.sleep(1.0)
            self.assertLess(service.cpu_seconds() - before, 0.5)
            for s in idle:
                s.close()

            async def still_serving():
                async with websockets.connect(service.url()) as main:
                    await send(main, "HeartBeat", {})
                    return (await receive(main))["K"]

            self.assertEqual(wait_until(lambda: run(still_serving()), what="a socket after the flood"),
                             "ResponseHeartBeat")

    def test_feedback_attaches_only_log_files_and_the_log_holds_no_bodies(self):
        with Service() as service:
            inside = os.path.join(service.log_dir, "old.log")
            with open(inside, "w") as f:
                f.write("log\n")
            link = os.path.join(service.log_dir, "hostname.log")
            os.symlink("/etc/hostname", link)
            marker = "Marker7f3a"

            async def feedback():
                async with websockets.connect(service.url()) as main:
                    await send(main, "HeartBeat", {"Body": marker})
                    await receive(main)
                    await send(main, marker, {"Body": marker})
                    await send(main, "ChangeLaunage", {"Lang": marker})
                    await receive(main)
                    await send(main, "DisplayFeedback", {"Files": ["/etc/passwd", link, inside,
                                                                   service.log_dir + "/../run/Hallomir/%d.json" % service.port]})
                    wait_until(lambda: "feedback is unavailable here\n" in service.log(), what="the feedback")

            run(feedback())
            log = service.log()
            self.assertIn("log file %s is not sent" % inside, log)
            self.assertNotIn("/etc/passwd", log)
            self.assertNotIn(link, log)
            self.assertNotIn(".json is not sent", log)
            self.assertIn("3 file(s) outside the log folder not attached", log)
            self.assertNotIn(marker, log)
            self.assertNotIn(service.token, log)
            self.assertNotIn(LAUNCH_WORD.split("&")[0][4:20], log)  # nothing of the launch word
            self.assertNotIn("3.0.5", log)


if __name__ == "__main__":
    unittest.main()
