# SPDX-FileCopyrightText: 2026 northbeam maintainers
# SPDX-License-Identifier: MIT

"""Shared by the test stages and the bench: loopback ports, HTTP as a browser
or a raw socket sends it, ELF checks, bounded waiting, and waiting for every
process a test's servers started.

Run as a command, it gives the shell scripts and CMake the same helpers:
  nbtest.py free-port
  nbtest.py reachable PATH     exits 0 when every folder above PATH lets others through
  nbtest.py alive PID          exits 0 when process PID runs (a zombie does not)
"""

import base64
import ctypes
import http.client
import os
import signal
import socket
import stat
import subprocess
import sys
import time

PR_SET_CHILD_SUBREAPER = 36


def alive(pid):
    """Whether process pid runs: a zombie that nobody reaps does not."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rpartition(") ")[2][:1] != "Z"
    except OSError:
        return False


def adopt_orphans():
    """Makes this process the parent of every orphan among its descendants
    (the kernel's child subreaper), so that it can wait for all it started."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def reap_orphans(seconds):
    """Waits up to seconds for this process's children to end, reaping each;
    then kills those left: their command lines."""

    def none_left():
        try:
            while os.waitpid(-1, os.WNOHANG)[0]:
                pass
        except ChildProcessError:
            return True
        return False

    if within(seconds, none_left, 0.02):
        return []
    left = []
    for task in os.listdir("/proc/self/task"):
        with open(f"/proc/self/task/{task}/children") as f:
            for pid in f.read().split():
                try:
                    with open(f"/proc/{pid}/cmdline", "rb") as c:
                        left.append(
                            f"{pid} " + c.read().replace(b"\0", b" ").decode(errors="replace")
                        )
                    os.kill(int(pid), signal.SIGKILL)
                except OSError:
                    pass
    within(5, none_left, 0.02)
    return left


def direct(program, query, env, user=None, timeout=20):
    """The body that program writes when run directly as a web server runs
    it: a GET for query (None: no QUERY_STRING at all) with env, as user
    (subprocess's user, group and extra_groups; None: this one)."""
    env = dict(env, REQUEST_METHOD="GET")
    if query is not None:
        env["QUERY_STRING"] = query
    done = subprocess.run([program], env=env, capture_output=True, timeout=timeout, **(user or {}))
    return done.stdout.split(b"\n\n", 1)[-1]


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on (the kernel picks it)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def within(seconds, check, pause=0.2):
    """Calls check until it returns a true value or seconds pass; returns its last value."""
    deadline = time.monotonic() + seconds
    while True:
        value = check()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(pause)


def fetch(
    port, path, headers=None, method="GET", body=None, timeout=20, auth=None, host="127.0.0.1"
):
    """One request to host:port: (status, headers as a lower-case dict, body bytes)."""
    conn = http.client.HTTPConnection(host, port, timeout=timeout)
    try:
        sent = {"Connection": "close"}
        if auth is not None:
            sent["Authorization"] = "Basic " + base64.b64encode(auth.encode()).decode()
        sent.update(headers or {})
        conn.request(method, path, body=body, headers=sent)
        r = conn.getresponse()
        got = {k.lower(): v for k, v in r.getheaders()}
        return r.status, got, r.read()
    finally:
        conn.close()


def raw(port, request, timeout=10):
    """Sends request bytes on a raw connection and reads until the server closes
    it or timeout passes: every byte the server sent, header and all."""
    out = b""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(request)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                chunk = s.recv(65536)
            except socket.timeout:
                break
            if not chunk:
                break
            out += chunk
    return out


def answers(port, path="/", timeout=2, host="127.0.0.1"):
    """Whether host:port answers an HTTP request at all."""
    try:
        fetch(port, path, timeout=timeout, host=host)
        return True
    except OSError:
        return False


def wait_http(port, seconds=10, path="/"):
    """Waits until 127.0.0.1:port answers HTTP; False when it never did."""
    return within(seconds, lambda: answers(port, path), pause=0.02)


def elf_needed(path, readelf="readelf"):
    """The shared libraries an ELF file needs (its NEEDED entries), in order."""
    out = subprocess.run([readelf, "-d", path], check=True, capture_output=True, text=True).stdout
    return [
        line.split("[", 1)[1].split("]", 1)[0] for line in out.splitlines() if "(NEEDED)" in line
    ]


def reachable(path):
    """Whether another user (a web server's www-data) can pass through every
    folder above path: each of them lets others search it (o+x)."""
    path = os.path.abspath(path)
    while True:
        parent = os.path.dirname(path)
        if parent == path:
            return True
        path = parent
        try:
            if not os.stat(path).st_mode & stat.S_IXOTH:
                return False
        except FileNotFoundError:
            return False


def pack_overlay(folder, out):
    """Packs folder's files as root's into out, a gzipped newc cpio archive:
    an initramfs the emulated board's kernel lays over its own."""
    files = subprocess.run(["find", "."], cwd=folder, check=True, capture_output=True).stdout
    archive = subprocess.run(
        ["cpio", "-o", "-H", "newc", "-R", "0:0", "--quiet"],
        cwd=folder,
        input=files,
        check=True,
        capture_output=True,
    ).stdout
    with open(out, "wb") as f:
        f.write(subprocess.run(["gzip"], input=archive, check=True, capture_output=True).stdout)


def main(argv):
    if len(argv) >= 1 and argv[0] == "free-port":
        print(free_port())
        return 0
    if len(argv) == 2 and argv[0] == "alive":
        return 0 if alive(argv[1]) else 1
    if len(argv) == 2 and argv[0] == "reachable":
        return 0 if reachable(argv[1]) else 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
