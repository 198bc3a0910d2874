# SPDX-FileCopyrightText: 2026 northbeam maintainers
# SPDX-License-Identifier: MIT

"""The program behind the web servers an integrator puts it behind, with one
table of checks run through each, every check a test of its own:
  web.py DIR PROGRAM SERVER.CHECK   one check through SERVER
  web.py DIR PROGRAM browser        the Chromium session of tests/web against busybox httpd,
                                    with another site's pages on a second one
  web.py list                       the tests' names, for CTest
Each test lays a fresh stand-in root (PROGRAM's NB_ROOT, DIR/root) and document
root in DIR, starts its server on a free 127.0.0.1 port as a child of its own,
and stops it at its end: the test fails when an apply did not reach its end, or
a process the server started (the program, Configure's apply) outlived it.
The servers' files are those of examples/ an integrator takes (nginx's snippet
inside tests/web/servers/nginx.conf), with @ADDRESS@, @PORT@, @DOCROOT@ and
@RUN@ filled in. As root, every server and the program run as www-data, as a
Debian server's do.
"""

import contextlib
import grp
import http.client
import os
import pwd
import random
import re
import shutil
import stat
import subprocess
import sys

sys.path.insert(
    0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "pylib")
)
import nbtest  # noqa: E402
import pages  # noqa: E402
import standin  # noqa: E402

SOURCE = standin.SOURCE
# A clean environment for the servers and the programs they start.
ENV = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8"}

# Each server: its file in the source (or none), its document root (the
# stand-in root's, or a folder of the source), and the commands that start it
# in the foreground, its helpers first. {conf}, {address}, {port}, {docroot}
# and {run} are filled in.
SERVERS = {
    "busybox": (
        None,
        None,
        [["busybox", "httpd", "-f", "-p", "{address}:{port}", "-h", "{docroot}"]],
    ),
    "lighttpd": ("examples/lighttpd.conf", None, [["lighttpd", "-D", "-f", "{conf}"]]),
    "apache": ("examples/apache2.conf", None, [["apache2", "-f", "{conf}", "-DFOREGROUND"]]),
    "nginx": (
        "tests/web/servers/nginx.conf",
        None,
        [
            ["fcgiwrap", "-s", "unix:{run}/fcgiwrap.sock"],
            ["nginx", "-p", "{run}", "-e", "{run}/error.log", "-c", "{conf}"],
        ],
    ),
    "mini_httpd": ("examples/mini_httpd.conf", None, [["mini_httpd", "-C", "{conf}", "-D"]]),
    # Another site, for the browser: the pages that try to save the board's settings.
    "other": (
        None,
        "tests/web/other",
        [["busybox", "httpd", "-f", "-p", "{address}:{port}", "-h", "{docroot}"]],
    ),
}
# The snippet a server's file includes from its folder, as the package ships
# it: the file, and each install path it names with the stage's own. A path
# the snippet no longer names is a fault: the stage would run another file.
SNIPPETS = {
    "nginx": (
        "examples/nginx-northbeam.conf",
        {
            "/usr/lib/cgi-bin/": "{docroot}/cgi-bin/",
            "/usr/share/northbeam/images/": "{docroot}/images/",
            "unix:/run/fcgiwrap.socket": "unix:{run}/fcgiwrap.sock",
        },
    ),
}
# The web stage proves the program behind each server, not the snippet's
# login (lan.py does): unless the caller edits the snippet, its login is off.
NO_LOGIN = {"nginx": ('auth_basic "northbeam";', "auth_basic off;")}

TITLE = pages.TITLE
# What follows the wait page's document: the refresh home after 5 seconds.
REFRESH = (
    f'<meta http-equiv="refresh" content="5; url={pages.path(pages.HOME)}">'
    f"<html><head><title>{TITLE}</title></head><body></body></html>"
)
WAIT_PICTURE = '<img border="0" src="../images/wait.gif" width="60" height="60">'


def server_user():
    """The user the servers run as: www-data for root, as on Debian; else whoever runs the tests."""
    if os.geteuid() == 0:
        return "www-data", "www-data"
    return pwd.getpwuid(os.geteuid()).pw_name, grp.getgrgid(os.getegid()).gr_name


def as_user():
    """subprocess arguments that run a command as the servers' user."""
    if os.geteuid() != 0:
        return {}
    user, group = server_user()
    return {"user": user, "group": group, "extra_groups": []}


def give_to_user(path):
    if os.geteuid() == 0:
        user, group = server_user()
        shutil.chown(path, user, group)


class Stage:
    """A stage's folder: the stand-in root, the document root, the Configure
    log and a folder for each server."""

    def __init__(self, where):
        self.dir = os.path.abspath(where)
        self.root = os.path.join(self.dir, "root")
        self.www = os.path.join(self.dir, "www")
        self.log = os.path.join(self.dir, "configure.log")
        self.settings = os.path.join(self.root, "tmp", "config.out")
        self.program = os.path.join(self.www, "cgi-bin", "northbeam")

    def run_dir(self, server):
        return os.path.join(self.dir, server)

    def read(self, path):
        """A file's bytes, or None without one."""
        try:
            with open(path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def changed(self):
        """The settings file and Configure's log, which a save changes."""
        return self.read(self.settings), self.read(self.log)

    def direct(self, query, extra=None):
        """The body that the program writes when run directly as the servers
        run it, for QUERY (None: none at all)."""
        return nbtest.direct(self.program, query, dict(ENV, **(extra or {})), as_user())

    def lay(self, flavour, program):
        """A fresh stand-in root of the flavour and the document root, both
        the servers' user's to reach; exits when that user cannot run the program."""
        os.makedirs(self.dir, mode=0o755, exist_ok=True)
        for folder in (os.path.dirname(self.dir), self.dir):
            # Not a link or another user's folder in /tmp.
            st = os.lstat(folder)
            if not stat.S_ISDIR(st.st_mode) or st.st_uid != os.geteuid():
                sys.exit(f"{folder} is not a folder of this user's")
            os.chmod(folder, 0o755)
        standin.lay_root(flavour, self.root, self.log)
        standin.lay_docroot(self.www, program)
        give_to_user(os.path.join(self.root, "tmp"))
        give_to_user(self.log)
        try:
            home = self.direct(None)
        except PermissionError as e:
            sys.exit(
                f"{server_user()[0]} cannot run {self.program}: every folder above the build "
                f"folder must let others through (o+x): {e}"
            )
        if TITLE.encode() not in home:
            sys.exit(f"{self.program} run as {server_user()[0]} gave no home page: {home[:300]!r}")


# ---- the servers -----------------------------------------------------------


def fill(text, values):
    for key, value in values.items():
        text = text.replace("@" + key.upper() + "@", value)
    return text


def snippet(server, values, edit=None):
    """The snippet SERVER's file includes, edited by edit (text to text) and
    with the stage's paths for the install paths; exits when one is missing."""
    name, paths = SNIPPETS[server]
    with open(os.path.join(SOURCE, name)) as f:
        text = f.read()
    if edit is None and server in NO_LOGIN:
        login, off = NO_LOGIN[server]

        def edit(text):
            return text.replace(login, off) if login in text else None

    if edit:
        text = edit(text)
        if text is None:
            sys.exit(f"{name} no longer reads as the edit expects")
    for path, ours in paths.items():
        if path not in text:
            sys.exit(f"{name} no longer names {path}")
        text = text.replace(path, ours.format(**values))
    return text


def unfinished_applies(stage):
    """What the log shows of applies that have not reached their end."""
    text = (stage.read(stage.log) or b"").decode(errors="replace")
    called = len(re.findall(r" configure \d+ called$", text, re.M))
    started = set(re.findall(r" configure (\d+) start:", text))
    ended = set(re.findall(r" configure (\d+) end:", text))
    wrong = [f"apply {pid} has no end" for pid in sorted(started - ended)]
    if called != len(started):
        wrong.append(f"Configure was called {called} times and started {len(started)} applies")
    return wrong


# The servers running: the last one stopped waits for what they all started.
SERVING = []


@contextlib.contextmanager
def serving(stage, server, wrong, address="127.0.0.1", port=None, edit=None, commands=None):
    """SERVER on address:port (a free one by default), its files laid in its
    folder, its snippet edited by edit, started by commands in place of its
    own; gives its port. At the end it is stopped, and what went wrong with
    that is added to wrong: a server that outlived 10 s of SIGTERM, and once
    no server runs, a process they started that outlived 10 s more, an apply
    without its end."""
    conf_name, docroot_dir, own = SERVERS[server]
    run = stage.run_dir(server)
    shutil.rmtree(run, ignore_errors=True)
    os.makedirs(run)
    give_to_user(run)
    port = port or nbtest.free_port()
    values = {"address": address, "port": str(port), "run": run, "docroot": stage.www}
    if docroot_dir:
        # A copy in the server's folder, which its user can reach wherever the source is.
        values["docroot"] = os.path.join(run, "site")
        shutil.copytree(os.path.join(SOURCE, docroot_dir), values["docroot"])
    if conf_name:
        values["conf"] = os.path.join(run, os.path.basename(conf_name))
        with open(os.path.join(SOURCE, conf_name)) as f, open(values["conf"], "w") as out:
            out.write(fill(f.read(), values))
    if server in SNIPPETS:
        text = snippet(server, values, edit)
        with open(os.path.join(run, os.path.basename(SNIPPETS[server][0])), "w") as out:
            out.write(text)
    # Every process the server starts stays this one's, however it detaches
    # (Configure's apply starts a session of its own): stopping waits for them.
    nbtest.adopt_orphans()
    SERVING.append(server)
    log = os.path.join(run, "server.log")
    started = []
    try:
        with open(log, "ab") as out:
            for command in commands or own:
                args = [word.format(**values) for word in command]
                started.append(
                    subprocess.Popen(
                        args,
                        stdin=subprocess.DEVNULL,
                        stdout=out,
                        stderr=subprocess.STDOUT,
                        env=ENV,
                        cwd=run,
                        start_new_session=True,
                        **as_user(),
                    )
                )
                # A helper listens on a socket: the server needs it there.
                sockets = [a.split("unix:", 1)[1] for a in args if a.startswith("unix:")]
                if sockets and not nbtest.within(10, lambda: os.path.exists(sockets[0]), 0.02):
                    sys.exit(f"{args[0]} made no socket {sockets[0]}")
        if not nbtest.within(15, lambda: nbtest.answers(port, host=address), 0.02):
            with open(log, errors="replace") as f:
                sys.exit(
                    f"{server} does not answer on {address}:{port}; its log:\n{f.read()[-3000:]}"
                )
        yield port
    finally:
        # The server before its helpers.
        for p in reversed(started):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
                wrong.append(f"{server}: {p.args[0]} did not stop within 10 s of SIGTERM")
        SERVING.remove(server)
        if not SERVING:
            wrong += [f"left behind: {line}" for line in nbtest.reap_orphans(10)]
            wrong += unfinished_applies(stage)


# ---- the checks ----------------------------------------------------------


def is_html(headers):
    return headers.get("content-type", "").lower().startswith("text/html")


def same_as_program(stage, port, queries):
    """Each request's answer through the server is the program's own, byte for byte."""
    wrong = []
    for query in queries:
        path = "/cgi-bin/northbeam" + ("" if query is None else "?" + query)
        status, headers, body = nbtest.fetch(port, path)
        if status != 200 or not is_html(headers):
            wrong.append(f"{path}: {status} {headers.get('content-type')}")
        elif body != stage.direct(query):
            wrong.append(f"{path}: not the program's own answer ({len(body)} bytes)")
    return wrong


def same_site(port):
    """What the board's own form sends with a save."""
    return {"Referer": f"http://127.0.0.1:{port}" + pages.path(pages.FORM)}


def other_site(port):
    """Another site's page on the same machine: another port is another origin."""
    return {"Referer": f"http://127.0.0.1:{port + 1}/attack.html"}


def no_signal(port):
    """A script or a no-referrer page: nothing tells where the save came from."""
    return {}


def typed(port):
    """A typed or bookmarked save URL, or a link opened from a mail: the
    browser says only that the person started it."""
    return {"Sec-Fetch-Site": "none"}


def save_query(dns):
    return f"rc=2&WAN_STATICIP=Dynamic+IP+Address&WAN_IPADDR=10.1.10.227&DNS1={dns}"


def applied(stage, since, text):
    """Whether the log, past offset since, shows an apply of text that reached its end."""
    log = (stage.read(stage.log) or b"")[since:].decode(errors="replace")
    starts = re.findall(r" configure (\d+) start: (.*)$", log, re.M)
    return any(got == text and re.search(rf" configure {pid} end: ", log) for pid, got in starts)


def accepted_save(stage, port, signal_of):
    headers = signal_of(port)
    dns = f"10.{random.randint(0, 255)}.{random.randint(0, 255)}.9"
    since = len(stage.read(stage.log) or b"")
    status, got, body = nbtest.fetch(port, "/cgi-bin/northbeam?" + save_query(dns), headers)
    wrong = []
    if status != 200 or not is_html(got):
        wrong.append(f"save answers {status} {got.get('content-type')}")
    if WAIT_PICTURE.encode() not in body or not body.endswith(REFRESH.encode()):
        wrong.append(f"save answers no wait page: {body[-300:]!r}")
    saved = f'WAN_STATICIP=n\nWAN_IPADDR="10.1.10.227"\nDNS1="{dns}"\n'
    if stage.read(stage.settings) != saved.encode():
        wrong.append(f"settings file holds {stage.read(stage.settings)!r}")
    # Configure applies beside the wait page, half a second here.
    if not nbtest.within(8, lambda: applied(stage, since, saved.replace("\n", " "))):
        wrong.append(
            f"no apply of the save reached its end; log: {stage.read(stage.log)[since:]!r}"
        )
    return wrong


def refused_save(stage, port, signal_of):
    """The home page, and nothing saved (the table's check once the server has stopped)."""
    headers = signal_of(port)
    status, got, body = nbtest.fetch(port, "/cgi-bin/northbeam?" + save_query("6.6.6.6"), headers)
    if status != 200 or body != stage.direct(None):
        return [f"refused save answers {status}, not the home page: {body[:200]!r}"]
    return []


def head(stage, port, _=None):
    """HEAD on a raw connection: the header and nothing after it. A body
    would be taken by a keep-alive client for the next answer."""
    request = (
        f"HEAD {pages.path(pages.HOME)} HTTP/1.0\r\n" f"Host: 127.0.0.1:{port}\r\n\r\n"
    ).encode()
    answer = nbtest.raw(port, request)
    ends = [i + len(sep) for sep in (b"\r\n\r\n", b"\n\n") for i in [answer.find(sep)] if i >= 0]
    if not ends:
        return [f"HEAD answer has no end of header: {answer[:300]!r}"]
    header, body = answer[: min(ends)], answer[min(ends) :]
    wrong = []
    if not re.match(rb"HTTP/1\.[01] 200 ", header):
        wrong.append(f"HEAD answers {header[:40]!r}")
    if not re.search(rb"(?im)^content-type: text/html", header):
        wrong.append(f"HEAD answer is not text/html: {header!r}")
    if body:
        wrong.append(f"HEAD answer has a body of {len(body)} bytes: {body[:100]!r}")
    return wrong


# The program's own protective headers: no framing by another site, no
# guessed types, the Referer kept to the board. Each must come through a
# server once, as sent: a server that drops one lets another site frame the
# form, and one that adds its own beside it sends two that a browser may
# read either way.
PROTECTIVE = {
    "x-frame-options": "DENY",
    "content-security-policy": "frame-ancestors 'none'",
    "x-content-type-options": "nosniff",
    "referrer-policy": "same-origin",
}


def protective(stage, port, queries):
    """GET and HEAD of each page carry each protective header once, and no
    server's own policy besides (a default-src would block nothing the
    pages need today, and anything a page needs tomorrow)."""
    wrong = []
    for method in ("GET", "HEAD"):
        for query in queries:
            request = (
                f"{method} /cgi-bin/northbeam?{query} HTTP/1.0\r\nHost: 127.0.0.1:{port}\r\n\r\n"
            )
            answer = nbtest.raw(port, request.encode())
            header = re.split(rb"\r?\n\r?\n", answer, maxsplit=1)[0].decode("latin-1")
            fields = [line.partition(":") for line in header.splitlines()[1:]]
            for name, value in PROTECTIVE.items():
                got = [v.strip() for n, _, v in fields if n.strip().lower() == name]
                if got != [value]:
                    wrong.append(f"{method} ?{query}: {name} is {got}, not once {value!r}")
            if "default-src" in header:
                wrong.append(f"{method} ?{query}: a default-src: {header!r}")
    return wrong


def pictures(stage, port, _=None):
    wrong = []
    for name in pages.PICTURES:
        status, headers, body = nbtest.fetch(port, "/images/" + name)
        kind = "image/gif" if name.endswith(".gif") else "image/jpeg"
        if status != 200 or headers.get("content-type") != kind:
            wrong.append(f"/images/{name}: {status} {headers.get('content-type')}")
        elif body != stage.read(os.path.join(pages.IMAGES, name)):
            wrong.append(f"/images/{name} is not the committed picture")
    return wrong


def post(stage, port, _=None):
    """The program reads a POST and answers nothing: the server makes that an
    error of its own (lighttpd, Apache, nginx), or closes the connection
    (busybox httpd, mini_httpd). Nothing is saved, and nothing hangs."""
    body = b"rc=2&WAN_STATICIP=Static+IP+Address&DNS1=10.9.9.9"
    headers = dict(same_site(port), **{"Content-Type": "application/x-www-form-urlencoded"})
    wrong = []
    try:
        status, _, answer = nbtest.fetch(
            port, "/cgi-bin/northbeam?rc=2&DNS1=10.9.9.8", headers, "POST", body, timeout=10
        )
        if status < 500 or TITLE.encode() in answer:
            wrong.append(f"POST answers {status}: {answer[:200]!r}")
    except http.client.RemoteDisconnected:
        pass
    except TimeoutError:
        wrong.append("POST got no answer within 10 s")
    return wrong


# The checks run through every server, by name: the check, what it is given,
# and whether it saves. A check that does not may change nothing: once the
# server and all it started have ended, the settings file and Configure's
# log are as they were.
CHECKS = {
    "pages": (same_as_program, [pages.query(value) for value in pages.VALUES], False),
    "multi-page": (
        same_as_program,
        ["rc=1&index_link=Hardware&index_link=Route+Table&index_link=CPU_Info" "&foo=%3Cb%3E"],
        False,
    ),
    "bare": (same_as_program, [None], False),
    "debug": (same_as_program, ["rc=7&x=%3Cy%3E", "rc=1&index_link=Nowhere"], False),
    "pictures": (pictures, None, False),
    "head": (head, None, False),
    "protective-headers": (
        protective,
        [pages.query(pages.HOME), pages.query(pages.FORM)],
        False,
    ),
    "same-site-save": (accepted_save, same_site, True),
    "cross-site-save": (refused_save, other_site, False),
    "no-signal-save": (refused_save, no_signal, False),
    "typed-save": (refused_save, typed, False),
    "post": (post, None, False),
}
# The servers of the interface (not the other site).
PAGE_SERVERS = [name for name, (_, docroot, _) in SERVERS.items() if docroot is None]


def report(what, wrong):
    for line in wrong:
        print(f"FAIL {what}: {line}")
    print(f"{what}: {'FAILED' if wrong else 'ok'}")
    return 1 if wrong else 0


def check(stage, server, name):
    run, given, saves = CHECKS[name]
    wrong = []
    before = stage.changed()
    with serving(stage, server, wrong) as port:
        wrong += run(stage, port, given)
    if not saves and stage.changed() != before:
        wrong.append("changed the settings file or started Configure")
    return report(f"{server} {name}", wrong)


# ---- the browser ---------------------------------------------------------


def browser(stage):
    web = os.path.join(SOURCE, "tests", "web")
    if not os.path.isdir(os.path.join(web, "node_modules", "playwright-core")):
        sys.exit("no playwright-core: run npm ci in tests/web (scripts/test does)")
    shots = os.path.join(stage.dir, "screenshots")
    tmp = os.path.join(stage.dir, "browser")
    for folder in (shots, tmp):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    wrong = []
    with serving(stage, "busybox", wrong) as port, serving(stage, "other", wrong) as other:
        # The board by this machine's name, as a browser in the field reaches a
        # board: Chromium sends Sec-Fetch-Site to loopback addresses, but not to
        # a name, so every save there must prove itself by its Referer. The
        # browser maps every name to 127.0.0.1.
        env = dict(
            os.environ,
            NB_BASE=f"http://{os.uname().nodename}:{port}",
            NB_OTHER=f"http://127.0.0.1:{other}",
            NB_SETTINGS=stage.settings,
            NB_LOG=stage.log,
            NB_SHOTS=shots,
            NB_TMP=tmp,
        )
        session = subprocess.run(["node", "session.mjs"], env=env, cwd=web, timeout=240)
    print(f"screenshots: {shots}")
    # Of all the session's saves, the person's alone reached Configure.
    calls = (stage.read(stage.log) or b"").count(b" called\n")
    if calls != 1:
        wrong.append(f"Configure was called {calls} times, not once for the person's save")
    return report("browser", wrong) or session.returncode


def main(argv):
    if argv == ["list"]:
        print(";".join(f"{s}.{c}" for s in PAGE_SERVERS for c in CHECKS))
        return 0
    if len(argv) != 3:
        sys.exit(__doc__)
    stage, (server, _, name) = Stage(argv[0]), argv[2].partition(".")
    if argv[2] != "browser" and (server not in PAGE_SERVERS or name not in CHECKS):
        sys.exit(__doc__)
    stage.lay("web", argv[1])
    return browser(stage) if argv[2] == "browser" else check(stage, server, name)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
