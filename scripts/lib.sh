# Shared helpers of the project's scripts. Sourced, not run.

# need PACKAGE... : installs the Debian packages that are not installed yet.
# Does nothing (and prints nothing) when all of them are there.
need() {
  missing=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" != 0 ]; then
    if command -v sudo >/dev/null 2>&1; then SUDO=sudo; else
      echo "missing packages:$missing (run as root or install them)" >&2; return 1
    fi
  else SUDO=""; fi
  echo "installing:$missing" >&2
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null
  # shellcheck disable=SC2086
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
}

# on_terminal: whether to show progress: standard output is a terminal and
# this is not CI (which sets CI and logs only errors).
on_terminal() {
  [ -t 1 ] && [ -z "${CI:-}" ]
}

# cmake_build DIR [CMAKE-BUILD-ARGS...]: builds DIR with CMake and Ninja. On
# a terminal Ninja's progress line shows, and nothing when there is nothing
# to do; elsewhere only compiler messages and errors are printed. Keeps the
# build's exit status.
cmake_build() {
  _dir=$1
  shift
  if on_terminal; then
    cmake --build "$_dir" "$@" -- -n 2>/dev/null | grep -q '^\[' || return 0
    cmake --build "$_dir" "$@"
    return
  fi
  if ! _out=$(cmake --build "$_dir" "$@" -- --quiet 2>&1); then
    printf '%s\n' "$_out" >&2
    return 1
  fi
  _out=$(printf '%s\n' "$_out" | grep -v '^ninja: no work to do\.$' || true)
  [ -z "$_out" ] || printf '%s\n' "$_out"
}

# progress TEXT...: a line on standard error, on a terminal only.
progress() {
  if on_terminal; then echo "$*" >&2; fi
}
