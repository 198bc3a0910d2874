# SPDX-FileCopyrightText: 2026 northbeam maintainers
# SPDX-License-Identifier: MIT

"""The Debian package, built and proved the way a board's owner uses it, in
fresh Debian 12 systems made by mmdebstrap from this machine's Debian
package sources:
  package.py DIR systems             the fresh systems as tarballs in DIR/systems, made
                                     again once a day or when their recipe changes
  package.py DIR build ARCH          northbeam_VERSION_ARCH.deb into DIR/ARCH, built in the
                                     build system: amd64 with the suites, armhf and arm64
                                     cross-built, each of those twice (another folder, umask,
                                     time zone and time) and compared; the program must need
                                     only the C library
  package.py DIR reprotest           reprotest builds the amd64 package again, varying all it
                                     can, and compares it with the one built above
  package.py DIR lintian ARCH        lintian on it: no error and no warning
  package.py DIR piuparts BASE      install, remove and purge over a fresh minimal base
                                     (BASE: base, or base-lighttpd with lighttpd in it)
  package.py DIR autopkgtest [TEST]  debian/tests (or one of them) on the amd64 package in a
                                     fresh testbed
Runs as root: the systems are unpacked and entered with chroot, in mount and
PID namespaces of their own (tests/stages/package-root); nothing of this
machine's own configuration changes.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts", "pylib"))
import nbtest  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(HERE))
ROOT_RUNNER = os.path.join(SOURCE, "tests", "stages", "package-root")
NATIVE = subprocess.run(
    ["dpkg", "--print-architecture"], capture_output=True, text=True
).stdout.strip()
CROSS = ["armhf", "arm64"]
# Each architecture's ELF machine, and the C library's dynamic loader that
# its programs start with: armhf's is not armel's, whose programs do not
# start on an armhf system. With Debian's stack protector, ARM programs
# also name the loader among their libraries (it holds the guard value).
MACHINE = {"amd64": "Advanced Micro Devices X86-64", "armhf": "ARM", "arm64": "AArch64"}
LOADER = {
    "amd64": "/lib64/ld-linux-x86-64.so.2",
    "armhf": "/lib/ld-linux-armhf.so.3",
    "arm64": "/lib/ld-linux-aarch64.so.1",
}
EF_ARM_ABI_FLOAT_HARD = "hard-float ABI"
DAY = 24 * 3600
ENV = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8", "HOME": "/root"}

# Each fresh system that mmdebstrap makes: its tarball and options. The
# minimal base is piuparts' base (which it unpacks with tar -z) and
# autopkgtest's testbed. The build system is a cross builder's: each
# board's C library of its own architecture, for dpkg-shlibdeps; with what
# reprotest's variations run in it (sudo to another user, faketime,
# disorderfs, a locale of another sort order).
SYSTEMS = {
    "base": ("base.tar.gz", ["--variant=minbase"]),
    "build": (
        "build.tar",
        [
            "--variant=apt",
            "--architectures=" + ",".join([NATIVE] + CROSS),
            "--include=build-essential,debhelper,cmake,apache2-dev,libgtest-dev,"
            + ",".join(f"crossbuild-essential-{arch},libc6-dev:{arch}" for arch in CROSS)
            + ",sudo,faketime,disorderfs,locales",
        ],
    ),
}
# The systems made from another by installing packages in it, which costs
# a fraction of making one: name -> (tarball, from, packages).
DERIVED = {"base-lighttpd": ("base-lighttpd.tar.gz", "base", ["lighttpd"])}
# reprotest's second user in the build system, made there (not on this machine).
BUILDER = "nbbuild"
# The locale of reprotest's variation, made in the build system.
OTHER_LOCALE = "et_EE.UTF-8"


# A fresh installed system's /etc/hosts (mmdebstrap writes none).
HOSTS = "127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n"


class Failed(Exception):
    pass


def run(*args, **kwargs):
    print("+ " + " ".join(args), flush=True)
    done = subprocess.run(args, **kwargs)
    if done.returncode != 0:
        raise Failed(f"{args[0]} exited with {done.returncode}")
    return done


def version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"project\(northbeam VERSION (\S+)", f.read()).group(1)


def deb_name(arch):
    return f"northbeam_{version()}_{arch}.deb"


def debian_sources():
    """This machine's apt source files that name Debian's archive (its other
    sources need keys that a fresh system lacks)."""
    files = ["/etc/apt/sources.list"] + sorted(
        glob.glob("/etc/apt/sources.list.d/*.list") + glob.glob("/etc/apt/sources.list.d/*.sources")
    )
    found = []
    for path in files:
        if os.path.isfile(path):
            with open(path) as f:
                if "/debian" in f.read():
                    found.append(path)
    return found


def in_root(root, *command, board=None, env=None, **kwargs):
    """Runs command in the system unpacked at root, in namespaces of its own."""
    args = ["unshare", "--mount", "--pid", "--fork", "--kill-child", ROOT_RUNNER, root]
    if board:
        args += ["--board", board]
    return subprocess.run(args + list(command), env=env or ENV, **kwargs)


def tarball(dir_, system):
    return os.path.join(dir_, "systems", {**SYSTEMS, **DERIVED}[system][0])


def unpack(dir_, system, where):
    """A fresh copy of a system at where, its services kept from starting."""
    if os.path.isdir(where):
        shutil.rmtree(where)
    os.makedirs(where)
    run(
        "tar",
        "-C",
        where,
        "--numeric-owner",
        "-xf",
        tarball(dir_, system),
    )
    policy = os.path.join(where, "usr", "sbin", "policy-rc.d")
    with open(policy, "w") as f:
        f.write("#!/bin/sh\nexit 101\n")
    os.chmod(policy, 0o755)


# ---- the fresh systems ---------------------------------------------------


def fresh(path, recipe):
    """Whether the tarball at path is under a day old and made by recipe."""
    try:
        with open(path + ".recipe") as f:
            made = f.read()
    except OSError:
        return False
    return made == recipe and time.time() - os.path.getmtime(path) < DAY


def made(path, recipe, began):
    with open(path + ".recipe", "w") as f:
        f.write(recipe)
    print(f"{path} made in {time.monotonic() - began:.0f} s", flush=True)


def mmdebstrap(folder, name, sources):
    tarball, options = SYSTEMS[name]
    path = os.path.join(folder, tarball)
    recipe = " ".join(options + sources)
    if fresh(path, recipe):
        print(f"{name}: {path} (made {time.ctime(os.path.getmtime(path))})")
        return False
    began = time.monotonic()
    partial = path + ".new" + (".tar.gz" if tarball.endswith(".gz") else ".tar")
    run("mmdebstrap", "--quiet", *options, "bookworm", partial, *sources)
    os.replace(partial, path)
    made(path, recipe, began)
    return True


def derive(dir_, name, remake):
    """A system made from another with packages installed by its own apt,
    its services kept from starting, and left as the other was."""
    tarball, base, packages = DERIVED[name]
    path = os.path.join(dir_, "systems", tarball)
    recipe = base + " " + " ".join(packages)
    if not remake and fresh(path, recipe):
        print(f"{name}: {path} (made {time.ctime(os.path.getmtime(path))})")
        return
    began = time.monotonic()
    root = os.path.join(dir_, "systems", name + ".root")
    unpack(dir_, base, root)
    resolv = os.path.join(root, "etc", "resolv.conf")
    kept = os.readlink(resolv) if os.path.islink(resolv) else None
    if os.path.lexists(resolv):
        os.remove(resolv)
    shutil.copy("/etc/resolv.conf", resolv)
    install = "apt-get update -qq && apt-get install -y -qq --no-install-recommends " + " ".join(
        packages
    )
    done = in_root(root, "sh", "-ec", install + " && apt-get clean && rm -rf /var/lib/apt/lists/*")
    if done.returncode != 0:
        raise Failed(f"installing {' '.join(packages)} in {base} exited with {done.returncode}")
    os.remove(resolv)
    if kept is not None:
        os.symlink(kept, resolv)
    os.remove(os.path.join(root, "usr", "sbin", "policy-rc.d"))
    run("tar", "-C", root, "--numeric-owner", "-czf", path + ".new.tar.gz", ".")
    os.replace(path + ".new.tar.gz", path)
    shutil.rmtree(root)
    made(path, recipe, began)


def systems(dir_):
    """The systems, made at once: mmdebstrap waits mostly on the archive, so
    the big build system is made while the base is made and then derived."""
    folder = os.path.join(dir_, "systems")
    os.makedirs(folder, exist_ok=True)
    sources = debian_sources()
    if not sources:
        raise Failed("this machine's apt sources name no Debian archive")
    failures = []

    def make(names):
        try:
            remade = mmdebstrap(folder, names[0], sources)
            for name in names[1:]:
                derive(dir_, name, remade)
        except Failed as e:
            failures.append(str(e))

    chains = [["build"], ["base"] + [n for n, (_, base, _) in DERIVED.items() if base == "base"]]
    threads = [threading.Thread(target=make, args=(chain,)) for chain in chains]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        raise Failed("; ".join(failures))
    return 0


# ---- the packages --------------------------------------------------------


def source_files():
    """The source tree's files that git tracks or would (as the lint stage
    takes them), or every file but the builds."""
    done = subprocess.run(
        ["git", "-C", SOURCE, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        capture_output=True,
    )
    if done.returncode == 0:
        return [name for name in done.stdout.decode().split("\0") if name]
    skip = {"build", ".git", "node_modules"}
    found = []
    for top, dirs, files in os.walk(SOURCE):
        dirs[:] = [d for d in dirs if d not in skip]
        found += [os.path.relpath(os.path.join(top, name), SOURCE) for name in files]
    return found


def check_elf(program, arch):
    header = run("readelf", "-h", program, capture_output=True, text=True).stdout
    machine = re.search(r"Machine:\s+(.*)", header).group(1).strip()
    if machine != MACHINE[arch]:
        raise Failed(f"{program} is for {machine}, not {MACHINE[arch]}")
    if arch == "armhf" and EF_ARM_ABI_FLOAT_HARD not in header:
        raise Failed(f"{program} is not built for the hard-float ABI")
    segments = run("readelf", "-l", program, capture_output=True, text=True).stdout
    loader = re.search(r"Requesting program interpreter: (\S+)\]", segments).group(1)
    if loader != LOADER[arch]:
        raise Failed(f"{program} starts with {loader}, not {arch}'s {LOADER[arch]}")
    needed = nbtest.elf_needed(program)
    print(f"{program}: {machine}, loader {loader}, needs {' '.join(needed)}")
    if "libc.so.6" not in needed or set(needed) - {"libc.so.6", os.path.basename(loader)}:
        raise Failed(f"{program} must need only the C library, not: {' '.join(needed)}")


def copy_sources(tree):
    for name in source_files():
        target = os.path.join(tree, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.join(SOURCE, name), target, follow_symlinks=False)


def build_root(dir_):
    """The build system, unpacked once for the stage's builds (each makes a
    /build of its own) and again when its tarball was made again."""
    root = os.path.join(dir_, "build-root")
    stamp = root + ".made"
    unpacked = str(os.path.getmtime(tarball(dir_, "build")))
    try:
        with open(stamp) as f:
            current = f.read() == unpacked and os.path.isdir(root)
    except OSError:
        current = False
    if not current:
        unpack(dir_, "build", root)
        with open(stamp, "w") as f:
            f.write(unpacked)
    return root


def dpkg_buildpackage(root, arch, folder, umask="022", tz="UTC"):
    """ARCH's package built from a fresh copy of the sources in the build
    system's /build/FOLDER, with umask and TZ; the folder outside that
    holds the package (FOLDER's parent)."""
    top = os.path.join(root, "build")
    shutil.rmtree(top, ignore_errors=True)
    copy_sources(os.path.join(top, folder))
    options = ["parallel=2"]
    command = ["dpkg-buildpackage", "-us", "-uc", "-b"]
    if arch != NATIVE:
        options.append("nocheck")
        command += ["-a", arch, "-Pcross,nocheck"]
    env = dict(ENV, DEB_BUILD_OPTIONS=" ".join(options), TZ=tz)
    script = f'umask {umask}; cd "/build/{folder}"; exec "$@"'
    done = in_root(root, "sh", "-c", script, "sh", *command, env=env)
    if done.returncode != 0:
        raise Failed(f"dpkg-buildpackage for {arch} exited with {done.returncode}")
    return os.path.dirname(os.path.join(top, folder))


def same_debs(first, second):
    """Two builds' packages the same byte for byte; diffoscope shows how not."""
    if subprocess.run(["cmp", first, second]).returncode != 0:
        subprocess.run(["diffoscope", first, second])
        raise Failed(f"{first} and {second} differ: the package is not reproducible")
    print(f"{os.path.basename(first)}: the same from two folders", flush=True)


def build(dir_, arch):
    root = build_root(dir_)
    built = dpkg_buildpackage(root, arch, "northbeam")
    out = os.path.join(dir_, arch)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    # The package and, for amd64, its debug symbols, which reprotest compares.
    for deb in glob.glob(os.path.join(built, f"*_{version()}_{arch}.deb")):
        shutil.copy(deb, out)
    deb = os.path.join(out, deb_name(arch))
    if arch != NATIVE:
        # Built again from another folder, later, with another umask and
        # time zone (reprotest varies more for amd64).
        again = dpkg_buildpackage(
            root, arch, "elsewhere/and/again/northbeam", umask="002", tz="GMT-14"
        )
        same_debs(deb, os.path.join(again, deb_name(arch)))
    shutil.rmtree(os.path.join(root, "build"))
    unpacked = os.path.join(out, "unpacked")
    run("dpkg-deb", "-x", deb, unpacked)
    check_elf(os.path.join(unpacked, "usr", "lib", "cgi-bin", "northbeam"), arch)
    print(f"{deb}: {os.path.getsize(deb)} bytes")
    return 0


# reprotest's variations: every one it has, with a second user and group
# made in the build system, host and domain names changed as root, and a
# locale whose sort order is not C's.
VARIATIONS = [
    "+all",
    f"user_group.available+={BUILDER}:{BUILDER}",
    "domain_host.use_sudo=1",
    f"locales.locale={OTHER_LOCALE}",
]


def reprotest(dir_):
    """reprotest builds the amd64 package once more in the build system
    (autopkgtest's chroot backend, from the stage's own mount and PID
    namespaces), varying all it can, and compares it with the package of
    `build amd64`, its control build. The suites ran in that one, so this
    build skips them. On a difference it prints diffoscope's report."""
    root = build_root(dir_)
    control = os.path.join(dir_, "reprotest-control")
    shutil.rmtree(control, ignore_errors=True)
    os.makedirs(os.path.join(control, "source-root"))
    for deb in glob.glob(os.path.join(dir_, NATIVE, "*.deb")):
        shutil.copy(deb, control)
    tree = os.path.join(dir_, "reprotest-source")
    shutil.rmtree(tree, ignore_errors=True)
    copy_sources(tree)
    store = os.path.join(dir_, "reprotest")
    shutil.rmtree(store, ignore_errors=True)
    lang, charset = OTHER_LOCALE.split(".")
    # reprotest calls sudo -h localhost, a host name that Debian 12's sudo
    # takes only when listing privileges: a sudo ahead in PATH drops it.
    # disorderfs, as the second user, mounts through fusermount, which
    # reads /etc/mtab, and opens /dev/fuse itself: where this machine keeps
    # that to root, the testbed's mount namespace gets a node of its own
    # that any user opens (this machine's stays as it is). sudo looks the
    # machine's name up in /etc/hosts.
    init = (
        'if [ "$(stat -c %a /dev/fuse)" != 666 ]; then mkdir -p /run/nb-fuse; '
        "mount -t tmpfs nb-fuse /run/nb-fuse; mknod -m 666 /run/nb-fuse/fuse c 10 229; "
        "mount --bind /run/nb-fuse/fuse /dev/fuse; fi; "
        f"id {BUILDER} >/dev/null 2>&1 || useradd --create-home {BUILDER}; "
        f"localedef -i {lang} -f {charset} {OTHER_LOCALE}; "
        "[ -e /etc/mtab ] || ln -s ../proc/self/mounts /etc/mtab; "
        'grep -qs "$(hostname)" /etc/hosts || echo "127.0.1.1 $(hostname)" >>/etc/hosts; '
        "printf '%s\\n' '#!/bin/sh' "
        '\'if [ "$1" = -h ] && [ "$2" = localhost ]; then shift 2; fi\' '
        "'exec /usr/bin/sudo \"$@\"' >/usr/local/bin/sudo; chmod 755 /usr/local/bin/sudo"
    )
    command = "DEB_BUILD_OPTIONS='nocheck parallel=2' dpkg-buildpackage -us -uc -b -Pnocheck"
    done = subprocess.run(
        ["unshare", "--mount", "--pid", "--fork", "--kill-child", ROOT_RUNNER, "--outside", root]
        + ["reprotest", "--verbosity=1", "--store-dir", store, "--control-build", control]
        + ["--vary=" + ",".join(VARIATIONS), "--testbed-init", init, "-c", command]
        + [tree, "../*.deb", "--", "chroot", root],
        env=dict(ENV, PATH="/usr/local/bin:" + ENV["PATH"]),
    )
    if done.returncode != 0:
        raise Failed(f"reprotest exited with {done.returncode}: the package is not reproducible")
    return 0


def lintian(dir_, arch):
    deb = os.path.join(dir_, arch, deb_name(arch))
    done = run(
        "lintian",
        "--fail-on",
        "error,warning",
        "--display-info",
        deb,
        capture_output=True,
        text=True,
        check=False,
    )
    print(done.stdout + done.stderr, end="")
    print(f"lintian {deb_name(arch)}: {len(done.stdout.splitlines())} lines")
    return 0


def piuparts(dir_, base_name):
    deb = os.path.join(dir_, NATIVE, deb_name(NATIVE))
    base = tarball(dir_, base_name)
    log = os.path.join(dir_, f"piuparts-{base_name}.log")
    run("piuparts", "--distribution=bookworm", "--basetgz", base, "--logfile", log, deb)
    with open(log) as f:
        print("".join(f.readlines()[-5:]), end="")
    return 0


# ---- the package as an administrator sets it up ---------------------------


def autopkgtest(dir_, test=None):
    """debian/tests, each following README.Debian in a fresh Debian 12 testbed:
    the chroot backend over an unpacked system, entered from mount and PID
    namespaces of the stage's own; each test makes its own network namespace.
    The namespaces give the isolation of a container that the tests declare;
    the purge test, which breaks the testbed, comes last."""
    root = os.path.join(dir_, "testbed")
    unpack(dir_, "base", root)
    # The testbed installs each test's Depends from Debian's archive; its
    # /etc/hosts is the one Debian's installer writes.
    resolv = os.path.join(root, "etc", "resolv.conf")
    if os.path.lexists(resolv):
        os.remove(resolv)
    shutil.copy("/etc/resolv.conf", resolv)
    with open(os.path.join(root, "etc", "hosts"), "w") as f:
        f.write(HOSTS)
    tree = os.path.join(dir_, "tree")
    shutil.rmtree(tree, ignore_errors=True)
    copy_sources(tree)
    out = os.path.join(dir_, "autopkgtest")
    shutil.rmtree(out, ignore_errors=True)
    summary = os.path.join(dir_, "autopkgtest.summary")
    done = subprocess.run(
        ["unshare", "--mount", "--pid", "--fork", "--kill-child", ROOT_RUNNER, "--outside", root]
        + ["autopkgtest", "--ignore-restrictions=isolation-container,breaks-testbed"]
        # With eatmydata in the testbed, autopkgtest installs each test's
        # Depends without a sync per file, most of the run's time: the
        # testbed is thrown away after the run.
        + ["--setup-commands=apt-get update && apt-get install -y eatmydata"]
        + ["--output-dir", out, "--summary-file", summary]
        + ([f"--test-name={test}"] if test else [])
        + ["-B", os.path.join(dir_, NATIVE, deb_name(NATIVE)), tree + "/", "--", "chroot", root],
        env=ENV,
    )
    with open(summary) as f:
        print(f.read(), end="")
    shutil.rmtree(root, ignore_errors=True)
    if done.returncode != 0:
        raise Failed(f"autopkgtest exited with {done.returncode}")
    return 0


COMMANDS = {
    ("systems", 0): systems,
    ("build", 1): build,
    ("reprotest", 0): reprotest,
    ("lintian", 1): lintian,
    ("piuparts", 1): piuparts,
    ("autopkgtest", 0): autopkgtest,
    ("autopkgtest", 1): autopkgtest,
}


def main(argv):
    command = COMMANDS.get((argv[1], len(argv) - 2)) if len(argv) >= 2 else None
    if command is None:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        return command(os.path.abspath(argv[0]), *argv[2:])
    except (Failed, subprocess.CalledProcessError, subprocess.TimeoutExpired) as e:
        print(f"FAIL {e}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
