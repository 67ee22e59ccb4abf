#!/usr/bin/env bash
# ./vorn install and ./vorn uninstall on a laid-out program, in a temporary home whose data
# folder name holds a space: the entry validates, uninstall removes exactly what install put
# there and leaves the user's settings, remembered playlist, queue and own themes.
set -euo pipefail
SRC=$1
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
mkdir -p "$T/root/build/VornPlayer/"{language,Theme,Plug-ins} "$T/root/data"
cp -r "$SRC/data/desktop" "$T/root/data/"
printf '#!/bin/sh\n' > "$T/root/build/VornPlayer/VornPlayer"; chmod +x "$T/root/build/VornPlayer/VornPlayer"
echo lang > "$T/root/build/VornPlayer/language/English.lng"
echo theme > "$T/root/build/VornPlayer/Theme/Default.ini"
echo so > "$T/root/build/VornPlayer/Plug-ins/vorn_gme.so"
echo "left by a run in place" > "$T/root/build/VornPlayer/settings.ini"
# The script's installation functions, without its package and build steps.
sed -n '/^log()/p;/^# ---- per-user installation/,/^cmd=/p' "$SRC/vorn" | grep -v '^cmd=' > "$T/funcs.sh"
export HOME="$T/home" XDG_DATA_HOME="$T/my data"
ROOT="$T/root"
# shellcheck source=/dev/null
source "$T/funcs.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

install_for_user 2>/dev/null
D="$XDG_DATA_HOME/vornplayer"
[ -x "$D/VornPlayer" ] || fail "program not installed"
[ -f "$D/language/English.lng" ] && [ -f "$D/Plug-ins/vorn_gme.so" ] || fail "data folders not installed"
[ ! -e "$D/settings.ini" ] || fail "a settings.ini left in the build folder was installed"
desktop-file-validate "$XDG_DATA_HOME/applications/vornplayer.desktop" || fail "entry does not validate"
grep -qF "Exec=\"$D/VornPlayer\" %f" "$XDG_DATA_HOME/applications/vornplayer.desktop" || fail "Exec is not the installed program"
[ -f "$XDG_DATA_HOME/icons/hicolor/scalable/apps/vornplayer.svg" ] || fail "icon missing"

# The user's files appear beside the program; a shipped theme is changed.
echo user > "$D/settings.ini"; echo t > "$D/temp.tmp"; echo q > "$D/LastFM.Queue"
echo mine > "$D/Theme/Mine.ini"; echo changed >> "$D/Theme/Default.ini"
install_for_user 2>/dev/null # installing again keeps them too
[ "$(cat "$D/settings.ini")" = user ] || fail "reinstall touched settings.ini"
echo changed >> "$D/Theme/Default.ini"

uninstall_for_user 2>/dev/null
[ ! -e "$D/VornPlayer" ] && [ ! -e "$D/language" ] && [ ! -e "$D/Plug-ins" ] || fail "program files left"
[ ! -e "$XDG_DATA_HOME/applications/vornplayer.desktop" ] || fail "entry left"
[ ! -e "$XDG_DATA_HOME/icons/hicolor/scalable/apps/vornplayer.svg" ] || fail "icon left"
for f in settings.ini temp.tmp LastFM.Queue Theme/Mine.ini Theme/Default.ini; do
  [ -f "$D/$f" ] || fail "uninstall removed the user's $f"
done
uninstall_for_user 2>/dev/null # nothing left to do: no error
echo "install and uninstall: ok"
