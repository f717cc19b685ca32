# shellcheck shell=bash
# The working root's rules, sourced by start-device; the end-to-end tests
# use the same ones for the devices they start.

# The working root when VIDCORE_RUN_ROOT names none.
run_root_default() {
  if [ "$(id -u)" -eq 0 ]; then
    echo /tmp/vidcore-root
  else
    echo "/tmp/vidcore-root-$(id -un)"
  fi
}

# The VIDCORE_IPC_TAG of a working root. The default root keeps the
# device's own shared-memory and semaphore names, so a program that knows
# nothing of tags still finds the preview there; any other root gets a
# short tag of its own, so devices on two roots never share, take over or
# remove each other's objects.
run_root_ipc_tag() {
  local root default
  root=$(realpath -m -- "$1")
  default=$(realpath -m -- "$(run_root_default)")
  [ "$root" = "$default" ] && return 0
  printf '_%s\n' "$(printf '%s' "$root" | sha256sum | cut -c1-8)"
}

# Whether this user may use the working root: a folder of its own that
# nobody else can write and that is no link. The default roots lie in the
# shared /tmp, where another user could have made the folder first (or a
# link of that name) to have the device write through it. Prints why not
# and what to do, and fails, when the root may not be used; a root that
# does not exist yet passes.
run_root_check() {
  local root=$1 why=""
  if [ -L "$root" ]; then
    why="is a link"
  elif [ -e "$root" ]; then
    if [ ! -d "$root" ]; then
      why="is not a folder"
    elif [ "$(stat -c %u "$root")" != "$(id -u)" ]; then
      why="belongs to $(stat -c %U "$root"), not to $(id -un)"
    elif [ $(( 0$(stat -c %a "$root") & 022 )) -ne 0 ]; then
      why="can be written by others (mode $(stat -c %a "$root"))"
    fi
  fi
  [ -z "$why" ] && return 0
  echo "vidcore: the working root $root $why, so it is not used; remove it if it is yours, or set VIDCORE_RUN_ROOT to a folder of your own" >&2
  return 1
}

# The root's time-zone database, as the device's: links to this host's
# top-level zone entries, and the device's own fixed-offset names "GMT+1" ..
# "GMT+12" and "GMT-1" .. "GMT-14" (POSIX sign) for the host's Etc/ files.
# Entries already there are kept.
# The links are made by one ln each for the entries and the fixed offsets:
# every test device's root gets them, and a process per link took longer
# than the rest of the root.
run_root_zoneinfo() {
  local zi="$1/usr/share/zoneinfo" host=/usr/share/zoneinfo e name n
  local entries=() offsets=()
  [ -d "$host" ] || return 0
  mkdir -p "$zi"
  for e in "$host"/*; do
    name=${e##*/}
    [ -e "$zi/$name" ] || [ -L "$zi/$name" ] || entries+=("$e")
  done
  [ ${#entries[@]} -eq 0 ] || ln -s -t "$zi" "${entries[@]}"
  for n in $(seq 1 14); do
    if [ "$n" -le 12 ] && [ -e "$host/Etc/GMT+$n" ] && [ ! -e "$zi/GMT+$n" ]; then
      offsets+=("$host/Etc/GMT+$n")
    fi
    if [ -e "$host/Etc/GMT-$n" ] && [ ! -e "$zi/GMT-$n" ]; then
      offsets+=("$host/Etc/GMT-$n")
    fi
  done
  [ ${#offsets[@]} -eq 0 ] || ln -sf -t "$zi" "${offsets[@]}"
}

# What the device reads of its network through the root: proc/net is the
# reading process's own (/proc/self/net, so a device in a private network
# namespace sees that namespace), etc/resolv.conf this host's. A test puts
# its own in their place, removing the link first (writing through it
# would write the machine's file); what is already there is kept.
run_root_net_links() {
  local root=$1
  mkdir -p "$root/proc" "$root/etc"
  [ -e "$root/proc/net" ] || [ -L "$root/proc/net" ] || ln -s /proc/self/net "$root/proc/net"
  if [ -e /etc/resolv.conf ] && [ ! -e "$root/etc/resolv.conf" ] && [ ! -L "$root/etc/resolv.conf" ]; then
    ln -s /etc/resolv.conf "$root/etc/resolv.conf"
  fi
}

# The first line after "#!" of a launcher written here: a file of the root
# that lacks it (the user's own program, a link) is never written over.
RUN_ROOT_UI_MARK="# Qt program launcher of scripts/lib/run-root.sh; rewritten on each start"

# One launcher: <root>/mnt/apps/NAME, the file vidcore starts for its user
# interface, execs EXE (the same pid, so vidcore ends the program itself)
# on the platform of QT_QPA_PLATFORM (offscreen when unset): a -platform
# argument beats the one a program chooses for itself. Fails, saying so,
# when NAME is taken by a file that is not such a launcher.
run_root_ui_launcher() {
  local root=$1 name=$2 exe=$3 file="$1/mnt/apps/$2"
  if [ -e "$file" ] || [ -L "$file" ]; then
    if [ -L "$file" ] || [ ! -f "$file" ] || [ "$(sed -n 2p "$file")" != "$RUN_ROOT_UI_MARK" ]; then
      echo "vidcore: $file is not a launcher written by this script; it is left as it is" >&2
      return 1
    fi
  fi
  mkdir -p "$root/mnt/apps"
  printf '#!/bin/sh\n%s\nexec %q -platform "${QT_QPA_PLATFORM:-offscreen}" "$@"\n' "$RUN_ROOT_UI_MARK" "$exe" > "$file.new"
  chmod 755 "$file.new"
  mv -f "$file.new" "$file"
}

# A launcher for each Qt program BUILD holds (BUILD/<program>/<program>).
run_root_ui_launchers() {
  local root=$1 build=$2 p
  for p in lcdpanel touchdeck joypanel; do
    [ -x "$build/$p/$p" ] || continue
    run_root_ui_launcher "$root" "$p" "$build/$p/$p" || true
  done
}

# The user-interface program of the root's product: product_setup
# "ui_program", else joypanel on the joystick keyboard (product 13); empty
# for none.
run_root_ui_program() {
  /usr/bin/python3 - "$1/mnt/appsconfig/config/product_setup.json" <<'PY'
import json, sys
try:
    d = json.load(open(sys.argv[1]))
except (OSError, ValueError):
    sys.exit(0)
p = d.get("ui_program") if isinstance(d, dict) else None
if isinstance(p, str) and p:
    print(p)
elif isinstance(d, dict) and d.get("product_id") == 13:
    print("joypanel")
PY
}

# The screen of a user-interface program, WxH.
run_root_ui_screen() {
  case "$1" in
    lcdpanel) echo 640x172 ;;
    touchdeck) echo 1920x1080 ;;
    joypanel) echo 1920x1152 ;;
    *) echo 1920x1080 ;;
  esac
}
