# Sourced by benchmark scripts: installs what only a benchmark needs from Debian, when it is missing.
# need_python_module "<import statement targets>" <debian packages...>: installs the packages unless
# python3 can import the modules (comma-separated, as after `import`).
# need_debian_package <debian package>: installs it unless dpkg knows it.
apt_install_quietly() {
  local sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get install -y --no-install-recommends "$@" >/dev/null
}

need_python_module() {
  local modules=$1
  shift
  /usr/bin/python3 -c "import $modules" 2>/dev/null || apt_install_quietly "$@"
}

need_debian_package() {
  dpkg -s "$1" >/dev/null 2>&1 || apt_install_quietly "$1"
}
