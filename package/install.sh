#!/bin/sh
# Installs Velostra from this folder into the folders hosts scan:
#   ./install.sh [--system] [--force]    the LV2, VST 2, VST 3 and CLAP plug-ins and velostra-render
#   ./install.sh --uninstall [--system]  removes what it installed, nothing else
# Per user (default): ~/.lv2, ~/.vst, ~/.vst3, ~/.clap and ~/.local/bin. With --system (as root):
# /usr/local/lib/lv2, /usr/local/lib/vst, /usr/local/lib/vst3, /usr/local/lib/clap, /usr/local/bin.
# What it installs is listed in a manifest beside them; a file it did not install, or one changed
# since, is never replaced without --force.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
system=false force=false uninstall=false
for arg in "$@"; do
  case $arg in
    --system) system=true ;;
    --force) force=true ;;
    --uninstall) uninstall=true ;;
    -h|--help) sed -n '2,8s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) printf "install.sh: unknown option '%s' (see --help)\n" "$arg" >&2; exit 2 ;;
  esac
done
say() { printf 'install.sh: %s\n' "$*" >&2; }

if $system; then
  top=/usr/local
else
  : "${HOME:?install.sh needs HOME}"
  top=${HOME%"${HOME##*[!/]}"}  # without its trailing slashes
fi
case $top in *'
'*) say "a folder name with a line break is not supported: '$top'"; exit 2 ;; esac
if $system; then
  lv2=$top/lib/lv2 vst=$top/lib/vst vst3=$top/lib/vst3 clap=$top/lib/clap
  bin=$top/bin man=$top/share/man/man1 completions=$top/share/bash-completion/completions
  data=$top/share/velostra
else
  lv2=$top/.lv2 vst=$top/.vst vst3=$top/.vst3 clap=$top/.clap
  bin=$top/.local/bin man=$top/.local/share/man/man1 completions=$top/.local/share/bash-completion/completions
  data=$top/.local/share/velostra
fi
manifest=$data/installed-files

# Each item: what is in this folder, and where it goes.
each_item() {
  "$@" Velostra.lv2 "$lv2/Velostra.lv2"
  "$@" Velostra.so "$vst/Velostra.so"
  "$@" Velostra.vst3 "$vst3/Velostra.vst3"
  "$@" Velostra.clap "$clap/Velostra.clap"
  "$@" velostra-render "$bin/velostra-render"
  "$@" velostra-render.1 "$man/velostra-render.1"
  "$@" velostra-render.bash "$completions/velostra-render"
}

# The manifest has a line per thing installed: "file SHA256 PATH" for each file as it landed,
# "folder - PATH" for each folder the install created. (A line that is a bare path is an earlier
# install.sh's, which listed only the items' places.)
sum() { sha256sum < "$1" | cut -d' ' -f1; }
# A path with the links and dots of its folders resolved, its last name as it is.
resolved() {
  local name
  name=$(basename -- "$1")
  case $name in .|..) realpath -m -- "$1" ;; *) printf '%s/%s\n' "$(realpath -m -- "$(dirname -- "$1")" | sed 's#/$##')" "$name" ;; esac
}
# The place a manifest line may name: one of the items' places or inside it.
in_item() {
  local path item
  case $(basename -- "$2") in .|..) return 1 ;; esac
  path=$(resolved "$2") item=$(resolved "$1")
  case $path in "$item"|"$item"/*) return 0 ;; *) return 1 ;; esac
}
# The items' places and the manifest's, a line each.
place_of() { printf '%s\n' "$2"; }
places() { each_item place_of; printf '%s\n' "$manifest"; }
in_an_item() {
  places | { while IFS= read -r place; do in_item "$place" "$1" && exit 0; done; exit 1; }
}
# A folder the install may have created: inside an item, or above the folder of a place below the top.
may_create() {
  local folder under
  in_an_item "$1" && return 0
  folder=$(resolved "$1") under=$(resolved "${top:-/}")
  case $folder in "${under%/}"/?*) ;; *) return 1 ;; esac
  places | { while IFS= read -r place; do
    case $(resolved "$(dirname -- "$place")") in "$folder"|"$folder"/*) exit 0 ;; esac
  done; exit 1; }
}
# The file at PATH is one the manifest lists with its content as it is now.
listed() { [ -f "$manifest" ] && [ -f "$1" ] && [ ! -L "$1" ] && grep -qxF -- "file $(sum "$1") $1" "$manifest"; }
# Prints the first thing in the item at $2 that this script did not put there as it is now.
not_ours() {
  [ -f "$manifest" ] && grep -qxF -- "$2" "$manifest" && return 0  # an earlier install.sh's item
  find "$2" ! -type d | while IFS= read -r f; do listed "$f" || { printf '%s\n' "$f"; break; }; done
}

if $uninstall; then
  [ -f "$manifest" ] || { say "nothing of Velostra is installed here ($manifest is missing)"; exit 1; }
  left=0
  an_item() { [ "$line" = "$2" ] && item=true; return 0; }
  while IFS= read -r line; do
    case $line in
      "file "*)
        rest=${line#file } && wanted=${rest%% *} path=${rest#* }
        if ! in_an_item "$path"; then say "left $path: not a place this script installs into"; left=$((left + 1))
        elif [ -L "$path" ] || { [ -e "$path" ] && [ ! -f "$path" ]; }; then
          say "left $path: not the file this script installed"; left=$((left + 1))
        elif [ -f "$path" ]; then
          now=$(sum "$path")
          if [ "$now" = "$wanted" ]; then rm -f -- "$path"
          elif ! grep -qxF -- "file $now $path" "$manifest"; then
            say "left $path: changed since it was installed"; left=$((left + 1))
          fi
        fi ;;
      "folder "*) ;;
      *)
        item=false
        each_item an_item
        if $item; then rm -rf -- "$line"
        elif [ -n "$line" ]; then say "left $line: not a place this script installs into"; left=$((left + 1))
        fi ;;
    esac
  done < "$manifest"
  # The folders the install created, each after those inside it, if nothing else is left in them.
  folders=$(sed -n 's/^folder - //p' "$manifest" | LC_ALL=C sort -ru)
  rm -f -- "$manifest"
  printf '%s\n' "$folders" | while IFS= read -r folder; do
    [ -n "$folder" ] && may_create "$folder" && rmdir -- "$folder" 2>/dev/null || true
  done
  # An earlier install.sh recorded no folders: its empty ones are left as they were.
  if [ "$left" -gt 0 ]; then say "Velostra removed, but for the $left listed above"; exit 1; fi
  echo "Velostra removed."
  exit 0
fi

check() {
  [ -e "$2" ] || [ -L "$2" ] || return 0
  $force && return 0
  other=$(not_ours "$1" "$2")
  [ -z "$other" ] && return 0
  say "$other was not installed by this script, or was changed since; --force replaces it"
  exit 1
}
each_item check
stopped() { status=$?; [ "$status" -eq 0 ] || say "stopped before the end: run it again once that is mended, or with --uninstall to remove what it installed"; }
trap stopped EXIT

record() { printf '%s\n' "$1" >> "$manifest"; }
# Creates the folder and those above it that are missing, each recorded once the manifest exists.
make_folder() {
  [ -d "$1" ] && return 0
  make_folder "$(dirname -- "$1")"
  mkdir -- "$1"
  if [ -f "$manifest" ]; then record "folder - $1"; else pending="$pending${pending:+
}folder - $1"; fi
}
pending=
make_folder "$data"
touch -- "$manifest"
[ -z "$pending" ] || record "$pending"

# Each file is in the manifest as soon as it has landed, so that a failed install can be retried
# or undone.
install_item() {
  make_folder "$(dirname -- "$2")"
  rm -rf -- "$2"
  if [ -d "$here/$1" ]; then
    make_folder "$2"
    (cd "$here/$1" && find . -mindepth 1 | LC_ALL=C sort) | while IFS= read -r part; do
      part=${part#./}
      if [ -d "$here/$1/$part" ]; then make_folder "$2/$part"
      else
        cp -- "$here/$1/$part" "$2/$part"
        record "file $(sum "$2/$part") $2/$part"
      fi
    done
  else
    cp -- "$here/$1" "$2"
    record "file $(sum "$2") $2"
  fi
}
each_item install_item

# What is installed now: the lines of an earlier install that no longer hold are dropped.
while IFS= read -r line; do
  case $line in
    "file "*) rest=${line#file } && path=${rest#* } && listed "$path" && [ "${rest%% *}" = "$(sum "$path")" ] ;;
    "folder - "*) [ -d "${line#folder - }" ] ;;
    *) false ;;
  esac && printf '%s\n' "$line"
done < "$manifest" | awk '!seen[$0]++' > "$manifest.new"
mv -- "$manifest.new" "$manifest"

printf 'Velostra installed: LV2 in %s, VST 2 in %s, VST 3 in %s, CLAP in %s, velostra-render in %s.\n' \
  "$lv2" "$vst" "$vst3" "$clap" "$bin"
case ":${PATH:-}:" in *":$bin:"*) ;; *) printf '(%s is not on your PATH.)\n' "$bin" ;; esac
