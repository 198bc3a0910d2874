#!/bin/sh
# SPDX-FileCopyrightText: 2026 northbeam maintainers
# SPDX-License-Identifier: MIT
#
# One case of Configure's table (tests/stages/configure.py), as root: plants
# a settings file, runs a Configure on it under a time limit, and reports
# what came of it, a "name=value" line each, for the table to judge.
#
#   configure-rows.sh CONFIGURE WEB_USER PLANT ACTION LINE...
#   configure-rows.sh unprotect
#
# CONFIGURE is the script run; its names (SETTINGS, RUN, LOG, RESOLV,
# CONSOLE) are read from its top. With WEB_USER other than the one it
# names, a copy with that user runs. PLANT is what stands at the settings
# path, ACTION how Configure runs (both below); the settings file planted
# holds the LINEs, a save's as the table makes it.
#
# On the emulated board it is a CGI of the test boot's inspect server: the
# arguments come in the request's body, one a line.
set -u
if [ -n "${GATEWAY_INTERFACE:-}" ]; then
  printf 'Content-type: text/plain\r\n\r\n'
  set --
  while IFS= read -r arg; do set -- "$@" "$arg"; done
fi

# The kernel's own guards off, so that only Configure's checks hold.
if [ "${1:-}" = unprotect ]; then
  for guard in protected_symlinks protected_fifos protected_regular protected_hardlinks; do
    echo 0 >"/proc/sys/fs/$guard"
    echo "$guard=$(cat "/proc/sys/fs/$guard")"
  done
  exit 0
fi

[ $# -ge 5 ] || {
  echo "usage: configure-rows.sh CONFIGURE WEB_USER PLANT ACTION LINE..." >&2
  exit 2
}
configure=$1 web_user=$2 plant=$3 action=$4
# A mount of the row's own is made in a mount namespace of its own, which
# goes with it: this machine never sees it.
if [ "$plant" = bind-mount ] && [ -z "${ROWS_OWN_MOUNTS:-}" ]; then
  export ROWS_OWN_MOUNTS=1
  exec unshare --mount --propagation private /bin/sh "$0" "$@"
fi
shift 4

# A name's value at Configure's top.
top() { sed -n "s/^$1=//p" "$configure" | head -n 1; }
settings=$(top SETTINGS)
run=$(top RUN)
log=$(top LOG)
resolv=$(top RESOLV)
console=$(top CONSOLE)
if [ "$web_user" != "$(top WEB_USER)" ]; then
  copy=$(mktemp)
  sed "s/^WEB_USER=.*/WEB_USER=$web_user/" "$configure" >"$copy"
  chmod 700 "$copy"
  configure=$copy
fi
folder=${settings%/*}
target=$folder/.configure-rows-target

# The row's save.
save() { printf '%s\n' "$@"; }

# The save padded to SIZE bytes by a comment line, which Configure skips.
padded() {
  size=$1
  shift
  save "$@" >"$settings"
  pad=$((size - $(wc -c <"$settings") - 1))
  head -c "$pad" /dev/zero | tr '\0' '#' >>"$settings"
  echo >>"$settings"
}

rm -rf "$settings" "$target"
case $plant in
  good) save "$@" >"$settings" ;;
  web-user)
    save "$@" >"$settings"
    chown "$web_user" "$settings"
    ;;
  link)
    save "$@" >"$target"
    ln -s "$target" "$settings"
    ;;
  fifo) mkfifo -m 666 "$settings" ;;
  foreign)
    save "$@" >"$settings"
    chown 1000 "$settings"
    ;;
  size-4096) padded 4096 "$@" ;;
  size-4097) padded 4097 "$@" ;;
  sparse-2M)
    save "$@" >"$settings"
    truncate -s 2M "$settings"
    ;;
  bind-mount)
    # A folder of another file system (as a FUSE mount is) bound over the
    # settings folder, holding a save of the web server's user.
    mkdir -p "$folder.elsewhere"
    mount -t ramfs ramfs "$folder.elsewhere"
    mount --bind "$folder.elsewhere" "$folder"
    save "$@" >"$settings"
    chown "$web_user" "$settings"
    ;;
  *)
    echo "no plant $plant" >&2
    exit 2
    ;;
esac
[ ! -f "$target" ] || target_sum=$(sha256sum <"$target")

[ "$action" != boot-no-run ] || rm -rf "$run"
# Hundredths of a second since the kernel started.
now() {
  read -r up _ </proc/uptime
  echo "${up%.*}${up#*.}"
}
# The number of Configure processes running: those whose script is
# CONFIGURE. A command line's words end in NUL bytes (grep -z): busybox's
# grep reads a line only up to its first.
configures() {
  n=$(grep -slzxF -- "$configure" /proc/[0-9]*/cmdline 2>/dev/null | while IFS= read -r p; do
    [ "$(tr '\0' '\n' <"$p" 2>/dev/null | sed -n 2p)" != "$configure" ] || echo "$p"
  done | wc -l)
  echo $((n))
}
# Waits, 0.2 s a look and TRIES looks at most, until at most MOST Configures
# run: wait_configures MOST TRIES
wait_configures() {
  k=0
  while [ "$(configures)" -gt "$1" ] && [ $k -lt "$2" ]; do
    sleep 0.2
    k=$((k + 1))
  done
}
logged=$(wc -c <"$log" 2>/dev/null || echo 0)
[ ! -f "$console" ] || : >"$console"
began=$(now)
# A Configure that hangs is cut off, and the report says how long it took.
case $action in
  apply | boot | boot-no-run)
    timeout -s KILL 15 "$configure" "${action%-no-run}" >/dev/null 2>&1
    echo "status=$?"
    ;;
  tight-caller)
    # A caller with umask 077 and a file-size limit of one block, as sudo
    # would hand them on (the soft limit, which every process may lift).
    (
      umask 077
      # shellcheck disable=SC3045 # dash's and busybox's ulimit take -S
      ulimit -S -f 1
      exec timeout -s KILL 15 "$configure" apply >/dev/null 2>&1
    )
    echo "status=$?"
    ;;
  burst)
    # 20 saves, each handed to a Configure as the program does, while an
    # apply holds the lock; then the lock is let go.
    exec 7>"$run/lock"
    flock 7
    k=0
    while [ $k -lt 20 ]; do
      k=$((k + 1))
      { save "$@" && echo "# save $k of 20"; } >"$folder/.configure-rows-save"
      mv -f "$folder/.configure-rows-save" "$settings"
      "$configure" </dev/null >/dev/null 2>&1 7>&-
    done
    # Those that leave need a moment; 20 waiting never drop to 2.
    wait_configures 2 50
    echo "configures=$(configures)"
    exec 7>&-
    began=$(now)
    wait_configures 0 150
    echo "status=$(configures)"
    cmp -s "$settings" "$run/applied" && echo "applied=last"
    ;;
esac
echo "centiseconds=$(($(now) - began))"

ip=$(ifconfig eth1 | sed -n 's/.*inet addr: *\([0-9.]*\).*/\1/p')
echo "eth1=$ip"
echo "gateway=$(route -n | awk '$1 == "0.0.0.0" { print $2 }')"
echo "dns=$(sed -n 's/^nameserver //p' "$resolv" | tr '\n' ' ')"
echo "resolv=$(stat -c %a "$resolv")"
if [ -L "$settings" ]; then
  echo "settings=link"
elif [ -p "$settings" ]; then
  echo "settings=fifo"
elif [ -f "$settings" ]; then
  echo "settings=file $(stat -c %u "$settings")"
  sed 's/^/file: /' "$settings"
fi
echo "web_uid=$(id -u "$web_user")"
echo "run=$(stat -c %u:%a "$run")"
# The largest file Configure keeps in its run folder.
echo "largest=$(find "$run" -type f -exec wc -c {} \; | sort -n | tail -n 1 | cut -d' ' -f1)"
if [ -n "${target_sum:-}" ]; then
  [ "$(sha256sum <"$target")" = "$target_sum" ] && echo "target=unchanged" || echo "target=changed"
fi
for left in "$folder"/.configure.*; do
  [ ! -e "$left" ] || echo "own_folder=left"
done
tail -c +$((logged + 1)) "$log" | sed 's/^/log: /'
[ ! -f "$console" ] || sed 's/^/console: /' "$console"
rm -f "${copy:-}"
