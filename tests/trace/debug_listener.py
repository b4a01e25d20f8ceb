#!/usr/bin/env python3
"""Loopback peer of the thread-debug channel.

Listens on an ephemeral port of 127.0.0.1, runs one test of the test program with
VEKThrDebug=PORT:<port>, keeps every byte of the one connection it accepts, and checks
them against the lines the test sends: "| tid=<id> | <text>" each followed by a NUL byte.
The test prints its thread identifiers as "VEKTHRDEBUG_TIDS <main> <other>".

usage: debug_listener.py <test program> <Suite.Test> [file to write the bytes to]
"""
import os
import re
import socket
import subprocess
import sys
import threading


def expected_bytes(main_tid, other_tid):
    lines = [
        (main_tid, "evt=tcreat | thr=0x20 | nam=listener\n"),
        (main_tid, "evt=msg | msg=100%s%n\n"),
        (main_tid, "status = WAIT FAILED\n"),
        (main_tid, "z" * 999),
        (main_tid, ""),
        (other_tid, "evt=other\n"),
    ]
    return b"".join(f"| tid={tid} | {text}".encode() + b"\0" for tid, text in lines)


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, test = sys.argv[1], sys.argv[2]
    dump = sys.argv[3] if len(sys.argv) > 3 else None

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(60)
    port = server.getsockname()[1]
    print(f"listening on 127.0.0.1:{port}")

    received = bytearray()
    problems = []

    def receive():
        try:
            conn, _ = server.accept()
        except OSError as e:
            problems.append(f"no connection: {e}")
            return
        with conn:
            conn.settimeout(60)
            while True:
                data = conn.recv(65536)
                if not data:
                    break
                received.extend(data)

    receiver = threading.Thread(target=receive)
    receiver.start()

    env = dict(os.environ)
    env["VEKThrDebug"] = f"PORT:{port}"
    env.pop("VEKThrDebug_Host", None)
    env.pop("VEKSocketDebug", None)
    run = subprocess.run([program, f"--gtest_filter={test}"], env=env, capture_output=True,
                         timeout=120)
    sys.stdout.write(run.stdout.decode(errors="replace"))
    sys.stderr.write(run.stderr.decode(errors="replace"))
    receiver.join(timeout=60)
    server.close()

    if dump:
        with open(dump, "wb") as f:
            f.write(received)
    if run.returncode != 0:
        print(f"test program failed with {run.returncode}", file=sys.stderr)
        return 1
    if problems:
        print("\n".join(problems), file=sys.stderr)
        return 1
    m = re.search(rb"VEKTHRDEBUG_TIDS (\d+) (\d+)", run.stdout)
    if not m:
        print("the test did not print its thread identifiers (skipped?)", file=sys.stderr)
        return 1
    want = expected_bytes(int(m.group(1)), int(m.group(2)))
    if bytes(received) != want:
        print(f"received {len(received)} bytes:\n{bytes(received)!r}\nexpected {len(want)}:\n{want!r}",
              file=sys.stderr)
        return 1
    print(f"received {len(received)} bytes as expected, {want.count(0)} lines with their NUL")
    return 0


if __name__ == "__main__":
    sys.exit(main())
