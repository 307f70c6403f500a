#!/usr/bin/env bash
# Installs, with apt, only the Debian packages that are missing, so a second
# run costs one dpkg query. Runs as root or through sudo.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache mold lld
  libgtest-dev libgmock-dev
  zlib1g-dev libjpeg62-turbo-dev libpugixml-dev libpcre2-dev libicu-dev
  libffi-dev libssl-dev libsqlite3-dev
  lua5.4 python3 luajit
  qt6-base-dev libqscintilla2-qt6-dev libgl-dev xvfb xauth x11-apps imagemagick fonts-dejavu-core
  xdotool dbus-daemon at-spi2-core python3-dbus
  libacl1-dev rsync
)
# The clipboard's X11 selections.
PACKAGES+=(libx11-dev)
# The monitor list of screen captures.
PACKAGES+=(libxrandr-dev)
# The printing routines' lp, lpstat and lpoptions.
PACKAGES+=(cups-client)
# Synthetic input (XTest) of key sending and macro playback; the input
# recording (RECORD) of macros.
PACKAGES+=(libxtst-dev)
# FTP and SFTP synchronisation: libssh2 for SFTP; the loopback servers the
# tests start (pyftpdlib, OpenSSH's sshd); lftp as the benchmark's peer.
PACKAGES+=(libssh2-1-dev python3-pyftpdlib python3-paramiko openssh-server lftp)
# The X keyboard layouts the key-sending LNG group switches between.
PACKAGES+=(x11-xkb-utils)
# The archive object's formats; bsdtar and unzip are the archive benchmark's peers.
PACKAGES+=(libarchive-dev libarchive-tools unzip)
# The fuzz targets CI runs (scripts/fuzz-ci.sh): clang and its libFuzzer.
PACKAGES+=(clang libclang-rt-dev)
# Databases: the Firebird client and its embedded engine (tests run it on
# a file in their own folder), unixODBC and SQLite's ODBC driver, the
# command-line peers the database benchmark compares with.
PACKAGES+=(firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils unixodbc unixodbc-dev odbcinst libsqliteodbc sqlite3)
# A light window manager the designer's walk and its window-close tests run
# under: titles, focus and Alt+F4 as a desktop gives them.
PACKAGES+=(openbox)
# Window trees and the display's resolution for the window manager's title
# bar checks; fc-match for its title font.
PACKAGES+=(x11-utils fontconfig)
# The HTTP download benchmark's peer.
PACKAGES+=(curl bc)
# Whole-process timings of a benchmark program beside its peer.
PACKAGES+=(hyperfine)
# The peak memory of a benchmark program beside its peer (GNU time's %M:
# a small launcher, so the figure holds none of the harness's own pages).
PACKAGES+=(time)
# The static archives of libarchive's compressors, which psrun links.
PACKAGES+=(libzstd-dev liblz4-dev)
# Audio playback: the ALSA and libmpg123 headers (both libraries are loaded
# when a sound first plays), aplay for the simple sound call, and lame to
# encode the MP3 file the tests play.
PACKAGES+=(libasound2-dev libmpg123-dev alsa-utils lame)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "deps: installing ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# A failed update is an error: installing from stale lists fails later with
# a message that hides why.
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
