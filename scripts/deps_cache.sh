# Sourced by the scripts that fetch or build what the Windows stage needs.
# What takes long to make and never changes for a pinned version (Qt for
# Windows and its sources) is kept outside the clone, so every clone on this
# machine (CI's fresh ones too) finds it; where no such folder can be made,
# it stays in the clone's build-deps/.
qt_source_version=6.4.2+dfsg-10
orvanta_deps_cache() {
  local cache="${XDG_CACHE_HOME:-${HOME:-/nonexistent}/.cache}/orvanta"
  if mkdir -p "$cache" 2>/dev/null && [[ -w "$cache" ]]; then
    echo "$cache"
  else
    mkdir -p "$PWD/build-deps"
    echo "$PWD/build-deps"
  fi
}
# Where Qt's sources are unpacked, one folder per Debian version.
qt_source_dir() {
  echo "$(orvanta_deps_cache)/qt6-base-$qt_source_version/source"
}
