# SPDX-FileCopyrightText: 2026 northbeam maintainers
# SPDX-License-Identifier: MIT

"""Configure's table: what it takes as the settings file and how it applies
it, whose the file is after it ran, and its run folder, one named row each,
run as root by configure-rows.sh against a Configure. Every row runs here,
under Debian's dash and coreutils; the rows where busybox or the board's
kernel makes the difference run on the emulated board too, against its
/etc/Configure (board.py, row configure):

  configure.py dash STATE    board/Configure in a scratch root below STATE,
                             its names at the top pointed there, with
                             stand-in ifconfig, route and udhcpc

A row prints a line for each check that fails; the run exits 1 when one did.
"""

import os
import pwd
import re
import shutil
import subprocess
import sys

STAGES = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(STAGES))
sys.path.insert(0, os.path.join(TOP, "scripts", "pylib"))
import pages  # noqa: E402

ROWS_SCRIPT = os.path.join(STAGES, "configure-rows.sh")
# The user a Debian web server runs as; on the board, root.
WEB_USER = "www-data"
# A Configure that hangs on the file it is given is cut off at 15 s; one
# that refuses it answers within this.
ANSWERS_WITHIN = 5.0
# A row's save: a static address on the board's WAN network (the address
# is the row's own); every other setting of the program's table at its
# default.
SAVE = {
    "WAN_STATICIP": "y",
    "WAN_NETMASK": "255.255.255.0",
    "WAN_ROUTE": "10.0.2.2",
    "DNS1": "10.0.2.3",
    "DNS2": "10.0.2.4",
}
# A name server that dash's echo would turn into console escapes (clear
# the screen, set the title, ring) and a forged log line of its own.
ECHOED = r"\0033[2J\0033]0;t\0007\nconfigure: eth1 6.6.6.6 netmask 255.0.0.0"
FORGED = "configure: eth1 6.6.6.6"
# A control byte, raw: what the log and the console never get.
RAW_CONTROL = re.compile("[\x00-\x1f\x7f-\x9f]")


class Refused:
    """Applies nothing, logs why, exits non-zero, and puts the running
    settings back, owned by the web server's user."""

    def __init__(self, why):
        self.why = why


class Left:
    """Applies nothing, logs why, exits non-zero, and leaves the settings
    file as it was."""

    def __init__(self, why):
        self.why = why


class Taken:
    """Applies the file: eth1 gets its address, the default route its
    gateway (none when blank), resolv.conf (mode 644) its name servers but
    the blank ones; and keeps it on the flash, or says it could not."""

    def __init__(self, kept=True):
        self.kept = kept


class Burst(Taken):
    """20 saves while an apply holds the lock: at most 2 Configures are
    left once they all started, and the last save is the one applied."""


class Booted:
    """Boot succeeds: the run folder is root's, mode 700, and the settings
    file is the web server's user's."""


# Where a row runs: here under dash alone, or on the board too.
DASH, BOARD = "dash", "board"
ROOT, WEB = "root", WEB_USER
NO_ADDRESS = {"WAN_IPADDR": "999.1.1.1"}
# Each row: name, where, the web server's user Configure names, what stands
# at the settings path, how Configure runs (configure-rows.sh), the row's
# changes to SAVE, and what must come of it. Rows run in order: the first
# boot gives the later ones settings to put back.
ROWS = [
    ("boot", DASH, ROOT, "good", "boot", {}, Booted()),
    ("link", BOARD, ROOT, "link", "apply", {}, Refused("is a link: not applied")),
    ("fifo", DASH, ROOT, "fifo", "apply", {}, Refused("is not a regular file: not applied")),
    ("foreign_owner", DASH, ROOT, "foreign", "apply", {}, Refused("belongs to uid 1000")),
    ("size_4097", DASH, ROOT, "size-4097", "apply", {}, Refused("holds more than 4096 bytes")),
    ("sparse_2M", DASH, ROOT, "sparse-2M", "apply", {}, Refused("holds more than 4096 bytes")),
    ("size_4096", DASH, ROOT, "size-4096", "apply", {}, Taken(kept=False)),
    ("web_users_file", DASH, WEB, "web-user", "apply", {}, Taken()),
    ("web_users_boot", DASH, WEB, "good", "boot", {}, Booted()),
    ("web_users_put_back", DASH, WEB, "web-user", "apply", NO_ADDRESS, Refused("not an IPv4")),
    ("foreign_for_web_user", DASH, WEB, "foreign", "apply", {}, Refused("belongs to uid 1000")),
    ("boot_without_run_folder", DASH, ROOT, "good", "boot-no-run", {}, Booted()),
    ("echoed_escapes", BOARD, ROOT, "good", "apply", {"DNS1": ECHOED}, Refused(r'DNS1 "\0033')),
    ("umask_077_ulimit_1", BOARD, ROOT, "good", "tight-caller", {}, Taken()),
    ("burst_of_20", BOARD, ROOT, "good", "burst", {}, Burst()),
    ("blank_dns2", DASH, ROOT, "good", "apply", {"DNS2": ""}, Taken()),
    ("blank_dns1_dns2", DASH, ROOT, "good", "apply", {"DNS1": "", "DNS2": ""}, Taken()),
    ("blank_gateway", DASH, ROOT, "good", "apply", {"WAN_ROUTE": ""}, Taken()),
    ("bind_mount", DASH, WEB, "bind-mount", "apply", {}, Left("is a mount point")),
]


def save_of(values):
    """The settings file a save of these values writes: every setting of
    the program's table in its order, the WAN type bare, the rest quoted."""
    fields = pages.FIELDS
    lines = [f"{fields[0]['name']}={values[fields[0]['name']]}"]
    for field in fields[1:]:
        lines.append(f"{field['name']}=\"{values.get(field['name'], field['default'])}\"")
    return lines


def report_of(text):
    """The row script's report: its name=value lines, and the lines of the
    log, the console and the settings file."""
    report = {"log": [], "console": [], "file": []}
    for line in text.splitlines():
        kind, colon, rest = line.partition(": ")
        if colon and kind in ("log", "console", "file"):
            report[kind].append(rest)
        else:
            name, _, value = line.partition("=")
            report[name] = value
    return report


def judge(name, values, lines, report, expect, check):
    """The checks of one row on its report."""

    def holds(what, ok, detail=""):
        check(f"{name}: {what}", ok, detail)

    def equal(what, got, want):
        holds(what, got == want, f"{got!r}, not {want!r}")

    log = "\n".join(report["log"])
    status = int(report.get("status", "-1"))
    seconds = int(report.get("centiseconds", "0")) / 100
    settings = report.get("settings", "").split()
    owner = ["file", report.get("web_uid")]
    eth1 = report.get("eth1")
    holds(f"Configure ended within {ANSWERS_WITHIN} s", seconds <= ANSWERS_WITHIN, f"{seconds} s")
    holds("no own folder left beside the settings", "own_folder" not in report)
    largest = int(report.get("largest") or 0)
    holds("nothing larger than 4097 bytes in the run folder", largest <= 4097, f"{largest}")
    if "target" in report:
        equal("the link's target is unchanged", report["target"], "unchanged")
    for where in ("log", "console"):
        raw = [line for line in report[where] if RAW_CONTROL.search(line)]
        equal(f"no raw control byte in the {where}", raw, [])
    equal("no forged log line", [line for line in report["log"] if line.startswith(FORGED)], [])
    if isinstance(expect, (Refused, Left)):
        holds("exits non-zero", status != 0, f"status {status}")
        holds("applies nothing", eth1 != values["WAN_IPADDR"], eth1)
        holds(f"logs why ({expect.why})", expect.why in log, log)
    if isinstance(expect, Refused):
        holds("logs that nothing was applied", "nothing applied" in log, log)
        put_back = dict(line.partition("=")[::2] for line in report["file"])
        equal(
            "the settings file is put back, the web server's user's, with what eth1 runs",
            (settings, put_back.get("WAN_IPADDR", "").strip('"')),
            (owner, eth1),
        )
    elif isinstance(expect, Left):
        equal("the settings file is left as it was", (settings, report["file"]), (owner, lines))
    elif isinstance(expect, Taken):
        if expect.kept:
            holds("exits 0", status == 0, f"status {status}: {log}")
        else:
            holds("exits non-zero, not kept", status != 0 and "not kept" in log, log)
        equal("eth1 runs the file's address", eth1, values["WAN_IPADDR"])
        equal(
            "the default route is the file's gateway, none when blank",
            report.get("gateway"),
            values["WAN_ROUTE"],
        )
        equal(
            "resolv.conf names the file's name servers but the blank ones",
            report.get("dns", "").split(),
            [values[d] for d in ("DNS1", "DNS2") if values[d]],
        )
        equal("resolv.conf is mode 644", report.get("resolv"), "644")
        holds("logs no refusal", "not applied" not in log, log)
    if isinstance(expect, Burst):
        holds(
            "at most 2 Configures once all 20 started",
            int(report["configures"]) <= 2,
            report["configures"],
        )
        equal("the last save is the one applied", report.get("applied"), "last")
    elif isinstance(expect, Booted):
        holds("exits 0", status == 0, f"status {status}: {log}")
        equal("the run folder is root's, mode 700", report.get("run"), "0:700")
        equal("the settings file is the web server's user's", settings[:2], owner)


def run_rows(run, check, where=DASH):
    """Every row (on the board, those that need it): run(web_user, plant,
    action, lines) gives the row script's output."""
    for k, (name, row_where, web_user, plant, action, changes, expect) in enumerate(ROWS):
        if where == BOARD and row_where != BOARD:
            continue
        values = {**SAVE, "WAN_IPADDR": f"10.0.2.{30 + k}", **changes}
        lines = save_of(values)
        report = report_of(run(web_user, plant, action, lines))
        print(
            f"configure {name}: status {report.get('status')}, "
            f"{int(report.get('centiseconds', '0')) / 100} s, eth1 {report.get('eth1')}, "
            f"settings {report.get('settings')}",
            flush=True,
        )
        judge(name, values, lines, report, expect, check)


# The names at Configure's top that lead to this machine's files, each
# pointed into the scratch root.
SCRATCH_NAMES = {
    "PATH": "{root}/bin:/sbin:/usr/sbin:/bin:/usr/bin",
    "SELF": "{root}/Configure",
    "SETTINGS": "{root}/settings/config.out",
    "FACTORY": "{root}/etc/config.factory",
    "RESOLV": "{root}/etc/resolv.conf",
    "RUN": "{root}/run/northbeam",
    "LOG": "{root}/log/configure.log",
    "CONSOLE": "{root}/console",
    "FLASH": "{root}/flash",
}


def scratch_root(state):
    """A scratch root for Configure on this machine: its copy under dash,
    the settings folder, the factory settings, two empty flash slots and
    the stand-ins."""
    root = os.path.join(state, "configure-dash")
    shutil.rmtree(root, ignore_errors=True)
    for folder in ("bin", "settings", "run/northbeam", "log", "flash", "etc", "state"):
        os.makedirs(os.path.join(root, folder))
    os.chmod(os.path.join(root, "run", "northbeam"), 0o700)
    # The settings folder as the Debian package makes it: the web server's
    # user's, mode 755 (the board's is /tmp).
    web = pwd.getpwnam(WEB_USER)
    os.chown(os.path.join(root, "settings"), web.pw_uid, web.pw_gid)
    with open(os.path.join(TOP, "board", "Configure")) as f:
        text = f.read()
    for name, value in SCRATCH_NAMES.items():
        text, found = re.subn(f"^{name}=.*$", f"{name}={value.format(root=root)}", text, flags=re.M)
        if found != 1:
            raise RuntimeError(f"Configure names {name} {found} times at its top, not once")
    # No path of the machine's own may be left on another line.
    rest = "\n".join(
        line for line in text.splitlines() if line.partition("=")[0] not in SCRATCH_NAMES
    )
    for path in ("/tmp/config.out", "/var/run", "/var/log", "/dev/console", "/flash"):
        if path in rest:
            raise RuntimeError(f"the scratch Configure still names {path}")
    configure = os.path.join(root, "Configure")
    with open(configure, "w") as f:
        f.write(text.replace("#!/bin/sh", "#!/usr/bin/dash", 1))
    os.chmod(configure, 0o700)
    shutil.copy(os.path.join(TOP, "board", "config.factory"), os.path.join(root, "etc"))
    for slot in ("settings.0", "settings.1"):
        with open(os.path.join(root, "flash", slot), "wb") as f:
            f.write(bytes(4096))
    for command in ("ifconfig", "route", "udhcpc"):
        os.symlink(os.path.join(STAGES, "configure-standin"), os.path.join(root, "bin", command))
    return root, configure


def dash(state):
    failures = []

    def check(what, ok, detail=""):
        if not ok:
            failures.append(what)
            print(f"FAIL {what}" + (f": {detail}" if detail else ""), flush=True)

    root, configure = scratch_root(state)
    env = dict(os.environ, PATH=f"{root}/bin:/usr/sbin:/usr/bin:/sbin:/bin")

    def run(web_user, plant, action, lines):
        done = subprocess.run(
            ["dash", ROWS_SCRIPT, configure, web_user, plant, action, *lines],
            env=env,
            capture_output=True,
            encoding="latin-1",
            timeout=60,
        )
        if done.returncode != 0:
            print(done.stderr, file=sys.stderr)
        return done.stdout

    run_rows(run, check)
    print(f"configure under dash: {len(ROWS)} rows, {len(failures)} failed checks")
    return 1 if failures else 0


def main(argv):
    if len(argv) == 2 and argv[0] == "dash":
        return dash(argv[1])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
