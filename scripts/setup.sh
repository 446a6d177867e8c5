#!/usr/bin/env bash
# Installs everything the builds and tests need on Debian 12 (run as root) and
# prepares Wine prefixes. Safe to run again: when everything is in place it
# only checks and returns within a few seconds.
#
#   bash scripts/setup.sh [WINE_HOME...]
#
# Each WINE_HOME gets a prefix in WINE_HOME/.wine; by default the one of the
# windows preset's build folder, build/windows/wine-home, where its tests run.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Bump when the prefix settings below change, so existing prefixes are updated.
PREFIX_SETUP_VERSION=2

PACKAGES=(
  # Native build and its tests
  cmake ninja-build make g++ git
  googletest libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  # Fuzzing (libFuzzer needs clang's runtime)
  clang clang-14 libfuzzer-14-dev libclang-rt-14-dev
  # Windows build
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  binutils-mingw-w64-x86-64
  # Running and looking at the Windows program
  wine wine64 xvfb xauth x11-utils imagemagick fonts-wqy-microhei locales
  # Libraries Wine loads at run time, which its package only recommends
  libfreetype6 libfontconfig1 libxrender1 libxcursor1 libxrandr2 libxinerama1
  libxi6 libxcomposite1 libxfixes3 libgnutls30
  # Reference tools for the database format, scripting, benchmarks
  mdbtools python3 hyperfine
)

log() { printf '[setup] %s\n' "$*"; }

missing_packages() {
  local p status
  for p in "$@"; do
    status="$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)"
    [[ "$status" == ii* ]] || printf '%s\n' "$p"
  done
}

install_packages() {
  local wanted=("${PACKAGES[@]}")
  # Node.js may come from elsewhere (a newer build with npm inside); only a
  # machine without npm gets Debian's.
  if ! command -v npm >/dev/null 2>&1; then
    wanted+=(nodejs npm)
  fi
  local missing
  mapfile -t missing < <(missing_packages "${wanted[@]}")
  if ((${#missing[@]} == 0)); then
    log "packages: all present"
    return
  fi
  if [[ $(id -u) -ne 0 ]]; then
    echo "[setup] missing packages: ${missing[*]}; run this script as root" >&2
    exit 1
  fi
  log "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  log "packages installed"
}

setup_locales() {
  local have
  have="$(locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]')"
  if grep -qx 'zh_cn.utf8' <<<"$have" && grep -qx 'en_us.utf8' <<<"$have"; then
    log "locales: present"
    return
  fi
  log "generating zh_CN.UTF-8 and en_US.UTF-8"
  local l
  for l in 'zh_CN.UTF-8 UTF-8' 'en_US.UTF-8 UTF-8'; do
    if grep -q "^# *$l" /etc/locale.gen; then
      sed -i "s/^# *$l/$l/" /etc/locale.gen
    elif ! grep -q "^$l" /etc/locale.gen; then
      echo "$l" >>/etc/locale.gen
    fi
  done
  locale-gen >/dev/null
}

# setup_wine_prefix HOME: the Wine prefix in HOME/.wine, made once.
setup_wine_prefix() (
  export NOTABIX_WINE_HOME="$1"
  unset NOTABIX_WINE_LOG NOTABIX_URL_LOG
  # shellcheck source=wine-env.sh
  source "$ROOT/scripts/wine-env.sh"
  local stamp="$WINEPREFIX/.notabix-setup"
  if [[ -f "$stamp" && "$(cat "$stamp")" == "$PREFIX_SETUP_VERSION" ]]; then
    log "wine prefix: ready ($WINEPREFIX)"
    return
  fi
  log "creating the wine prefix in $WINEPREFIX"
  # The user's desktop folder must exist before the prefix is made, so Wine
  # links the Windows desktop folder to it (desktop shortcuts land there).
  mkdir -p "$HOME/Desktop"
  notabix_display_begin
  trap notabix_display_end EXIT
  wineboot -i >>"$NOTABIX_WINE_LOG" 2>&1 </dev/null
  local reg=(wine reg add)
  {
    # Windows that Wine's window manager integration would otherwise delay and
    # decorate: the program manages its own windows.
    "${reg[@]}" 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
    # A crashing program must end with a backtrace on stderr, never wait in a
    # dialog (a test would hang until its timeout).
    "${reg[@]}" 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
    # Web pages opened through the shell are recorded instead of browsed: the
    # command appends the URL, in double quotes (so cmd leaves & and | alone),
    # as one line to the file named by NOTABIX_URL_LOG, which tests point
    # where they read it.
    local scheme
    for scheme in http https; do
      "${reg[@]}" "HKCR\\$scheme\\shell\\open\\command" /ve /t REG_SZ \
        /d 'C:\windows\system32\cmd.exe /c echo "%1">>"%NOTABIX_URL_LOG%"' /f
    done
  } >>"$NOTABIX_WINE_LOG" 2>&1 </dev/null
  # The registry reaches the disk when the server ends.
  wineserver -w
  echo "$PREFIX_SETUP_VERSION" >"$stamp"
  log "wine prefix ready"
)

install_packages
setup_locales
if (($# == 0)); then
  set -- "$ROOT/build/windows/wine-home"
fi
for home in "$@"; do
  setup_wine_prefix "$(realpath -m "$home")"
done
