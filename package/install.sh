#!/bin/sh
# Installs Velostra from this folder into the folders hosts scan:
#   ./install.sh [--system] [--force]    the LV2, VST 2, VST 3 and CLAP plug-ins and velostra-render
#   ./install.sh --uninstall [--system]  removes what it installed, nothing else
# Per user (default): ~/.lv2, ~/.vst, ~/.vst3, ~/.clap and ~/.local/bin. With --system (as root):
# /usr/local/lib/lv2, /usr/local/lib/vst, /usr/local/lib/vst3, /usr/local/lib/clap, /usr/local/bin.
# What it installs is listed in a manifest beside them; a file it did not install is never
# replaced without --force.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
system=false force=false uninstall=false
for arg in "$@"; do
  case $arg in
    --system) system=true ;;
    --force) force=true ;;
    --uninstall) uninstall=true ;;
    -h|--help) sed -n '2,8s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "install.sh: unknown option '$arg' (see --help)" >&2; exit 2 ;;
  esac
done

if $system; then
  lv2=/usr/local/lib/lv2 vst=/usr/local/lib/vst vst3=/usr/local/lib/vst3 clap=/usr/local/lib/clap
  bin=/usr/local/bin man=/usr/local/share/man/man1 completions=/usr/local/share/bash-completion/completions
  data=/usr/local/share/velostra top=/usr/local
else
  : "${HOME:?install.sh needs HOME}"
  lv2=$HOME/.lv2 vst=$HOME/.vst vst3=$HOME/.vst3 clap=$HOME/.clap
  bin=$HOME/.local/bin man=$HOME/.local/share/man/man1 completions=$HOME/.local/share/bash-completion/completions
  data=$HOME/.local/share/velostra top=$HOME
fi
manifest=$data/installed-files

# Each item: what is in this folder, and where it goes.
items="Velostra.lv2 $lv2/Velostra.lv2
Velostra.so $vst/Velostra.so
Velostra.vst3 $vst3/Velostra.vst3
Velostra.clap $clap/Velostra.clap
velostra-render $bin/velostra-render
velostra-render.1 $man/velostra-render.1
velostra-render.bash $completions/velostra-render"

if $uninstall; then
  [ -f "$manifest" ] || { echo "install.sh: nothing of Velostra is installed here ($manifest is missing)" >&2; exit 1; }
  echo "$manifest" >> "$manifest"
  # Each file, then the folders above it that are left empty, up to the home (or /usr/local).
  while IFS= read -r path; do
    [ -n "$path" ] || continue
    rm -rf -- "$path"
    dir=$(dirname -- "$path")
    while [ "$dir" != "$top" ] && [ "$dir" != / ] && rmdir -- "$dir" 2>/dev/null; do dir=$(dirname -- "$dir"); done
  done < "$manifest"
  echo "Velostra removed."
  exit 0
fi

owned() { [ -f "$manifest" ] && grep -qxF -- "$1" "$manifest"; }
echo "$items" | while read -r from to; do
  if [ -e "$to" ] && ! owned "$to" && ! $force; then
    echo "install.sh: $to exists and was not installed by this script; --force replaces it" >&2
    exit 1
  fi
done

mkdir -p "$data"
: > "$manifest.new"
echo "$items" | while read -r from to; do
  dir=$(dirname "$to")
  mkdir -p "$dir"
  rm -rf -- "$to"
  cp -R -- "$here/$from" "$to"
  echo "$to" >> "$manifest.new"
done
mv -- "$manifest.new" "$manifest"
echo "Velostra installed: LV2 in $lv2, VST 2 in $vst, VST 3 in $vst3, CLAP in $clap, velostra-render in $bin."
case ":${PATH:-}:" in *":$bin:"*) ;; *) echo "($bin is not on your PATH.)" ;; esac
