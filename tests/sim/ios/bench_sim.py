#!/usr/bin/env python3
"""Prints the simulator's speed: AFC write and read of a 64 MiB file through libimobiledevice, and start/stop times.

bench_sim.py CLIENT   (CLIENT: the ios_sim_client program). Fails only when the file does not come back whole."""
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from iossim import Simulator, write_scenario  # noqa: E402

SIZE = 64 * 1024 * 1024
UDID = "00008030-0000BE0C00000001"
HERE = os.path.dirname(os.path.abspath(__file__))


def timed(action):
    start = time.perf_counter()
    result = action()
    return time.perf_counter() - start, result


def afc(client, env, *ops):
    proc = subprocess.run([client, "afc", UDID, "com.apple.afc"] + list(ops), env=env, capture_output=True,
                          text=True, timeout=300)
    if "ERR" in proc.stdout or proc.returncode:
        raise SystemExit("AFC failed: " + proc.stdout + proc.stderr)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def bench_afc(client, tmp):
    source, back = os.path.join(tmp, "big.bin"), os.path.join(tmp, "back.bin")
    with open(source, "wb") as f:
        f.write(os.urandom(SIZE))
    with Simulator(os.path.join(tmp, "mux.sock")) as sim:
        sim.AddPhone(write_scenario(os.path.join(tmp, "phone"), UDID, flags={"Paired": True}))
        env = dict(os.environ, USBMUXD_SOCKET_ADDRESS="UNIX:" + sim.socket_path)
        afc(client, env, "devinfo")  # connection set-up outside the timed runs
        write_time, _ = timed(lambda: afc(client, env, "put", source, "/big.bin"))
        read_time, _ = timed(lambda: afc(client, env, "get", "/big.bin", back))
    if digest(source) != digest(back):
        raise SystemExit("the file read back differs from the one written")
    mb = SIZE / 1e6
    print("AFC write 64 MiB: %.3f s, %.0f MB/s" % (write_time, mb / write_time))
    print("AFC read 64 MiB: %.3f s, %.0f MB/s" % (read_time, mb / read_time))


def bench_start_stop(tmp):
    folder = write_scenario(os.path.join(tmp, "quick"), "00008030-0000BE0C00000002", flags={"Paired": True})
    rounds = 20
    def cycle(index):
        sim = Simulator(os.path.join(tmp, "quick%d.sock" % index)).Start()
        sim.AddPhone(folder)
        sim.Stop()
    elapsed, _ = timed(lambda: [cycle(i) for i in range(rounds)])
    print("Simulator start, attach a phone, stop: %.1f ms" % (elapsed / rounds * 1000))

    def command():
        proc = subprocess.Popen([sys.executable, os.path.join(HERE, "simulator.py"), "--socket",
                                 os.path.join(tmp, "cmd.sock"), "--scenario", os.path.join(HERE, "scenarios", "default")],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready = proc.stdout.readline()
        ready_time = time.perf_counter()
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=10)
        proc.stdout.close()
        proc.stdin.close()
        return ready, ready_time
    start = time.perf_counter()
    _, (ready, ready_time) = timed(command)
    if not ready.startswith("READY"):
        raise SystemExit("simulator.py did not report ready: " + ready)
    print("simulator.py to READY: %.1f ms, stopped %.1f ms later" % ((ready_time - start) * 1000,
                                                                      (time.perf_counter() - ready_time) * 1000))


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    tmp = tempfile.mkdtemp(prefix="iossim-bench-")
    try:
        bench_start_stop(tmp)
        bench_afc(sys.argv[1], tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
