# Shared helpers of scripts/setup-tools and the per-tool recipes beside this file.
# Sourced, never run.

: "${ZENDRY_TOOLS_PREFIX:=/opt/zendry-tools}"
: "${ZENDRY_TOOLS_CACHE:=/var/cache/zendry-tools}"
tools_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
prefix="$ZENDRY_TOOLS_PREFIX"
cache="$ZENDRY_TOOLS_CACHE"
jobs="${ZENDRY_BUILD_JOBS:-$(nproc)}"
declare -p sudo_cmd >/dev/null 2>&1 || sudo_cmd=()

say() { echo "setup-tools: $*"; }
die() { echo "setup-tools: $*" >&2; exit 1; }

# Debian packages a build needs only on some machines, installed with the machine's own apt
# (scripts/setup runs this as root, or with sudo_cmd set).
install_debian_packages() {
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

# Records that a recipe built STAMP instead of its pinned tool_version and says so in one line,
# on the terminal as well as in the log: "REASON; took STAMP". setup-tools writes the stamp.
took_fallback() {
  tool_built_version=$1
  local line="setup-tools: $r: $2; took ${1% (r[0-9]*)}"
  echo "$line"
  { echo "$line" >&3; } 2>/dev/null || true
}

# A cargo at least MINIMUM: the one on the PATH, rustup's in ~/.cargo, or Debian's (cargo-web
# installs /usr/bin/cargo).
cargo_at_least() {
  local minimum=$1 c v
  for c in "$(command -v cargo 2>/dev/null)" "${HOME:-/root}/.cargo/bin/cargo" /usr/bin/cargo; do
    [ -n "$c" ] && [ -x "$c" ] || continue
    v=$("$c" --version 2>/dev/null | awk '{ print $2 }') || continue
    [ -n "$v" ] || continue
    if [ "$(printf '%s\n%s\n' "$minimum" "${v%%-*}" | sort -V | head -n 1)" = "$minimum" ]; then
      echo "$c"
      return 0
    fi
  done
  return 1
}

# The private apt configuration: its own sources list, lists, state and cache under $cache/apt, so
# that newer releases' packages can be fetched without touching the machine's own apt set-up.
apt_root="$cache/apt"
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_root/sources.list"
  -o "Dir::Etc::SourceParts=$apt_root/sources.list.d"
  -o "Dir::Etc::Preferences=$apt_root/preferences"
  -o "Dir::Etc::PreferencesParts=$apt_root/preferences.d"
  -o "Dir::State=$apt_root/state"
  -o "Dir::State::Lists=$apt_root/state/lists"
  -o "Dir::State::status=$apt_root/state/status"
  -o "Dir::Cache=$apt_root/cache"
  -o "Acquire::Languages=none"
  -o "APT::Get::AllowUnauthenticated=false"
  -o "Debug::NoLocking=true"
  -o "APT::Sandbox::User=root"
)
private_apt() { apt-get "${apt_opts[@]}" "$@"; }

# The Debian mirror the machine itself uses: the first URI serving bookworm in its apt sources,
# in either the one-line or the deb822 format.
debian_mirror() {
  local f uri=""
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    uri=$(sed -e 's/#.*//' "$f" | awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
      if ($(i + 1) == "bookworm") { print $i; exit } }')
    [ -n "$uri" ] && { echo "${uri%/}"; return 0; }
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    uri=$(awk 'BEGIN { RS = ""; FS = "\n" }
      { u = ""; s = 0; e = 1
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/) { split($i, a, /[ \t]+/); u = a[2] }
          if ($i ~ /^Suites:/ && $i ~ /[ \t]bookworm([ \t]|$)/) s = 1
          if ($i ~ /^Enabled:[ \t]*no/) e = 0 }
        if (u != "" && s && e) { print u; exit } }' "$f")
    [ -n "$uri" ] && { echo "${uri%/}"; return 0; }
  done
  return 1
}

# Writes the private sources and refreshes their lists (once per setup run).
# ZENDRY_TOOLS_WITHOUT_SID_SOURCES=1 leaves sid's source packages out, as on the day sid has moved
# past the pinned versions: it is how the fallbacks are tried while sid still holds the pins.
private_apt_update() {
  local mirror keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  mirror=$(debian_mirror) || die "no Debian bookworm mirror found in the machine's apt sources"
  mkdir -p "$apt_root/sources.list.d" "$apt_root/preferences.d" "$apt_root/state/lists/partial" \
    "$apt_root/cache/archives/partial"
  : >"$apt_root/state/status"
  : >"$apt_root/preferences"
  cat >"$apt_root/sources.list" <<LIST
deb [signed-by=$keyring] $mirror bookworm-backports main
deb [signed-by=$keyring] $mirror sid main
deb-src [signed-by=$keyring] $mirror trixie main
deb-src [signed-by=$keyring] $mirror sid main
deb-src [signed-by=$keyring] $mirror bookworm main
LIST
  if [ "${ZENDRY_TOOLS_WITHOUT_SID_SOURCES:-0}" = 1 ]; then
    sed -i '/^deb-src .* sid main$/d' "$apt_root/sources.list"
  fi
  private_apt -qq update || die "the private apt configuration could not refresh its package lists"
}

# Downloads the source package PKG/RELEASE into DIR and checks the sha256 of FILE there.
# Some newer releases answer 404 for their .dsc or .debian.tar; only the orig tarball matters here.
fetch_orig() {
  local pkg=$1 release=$2 file=$3 sum=$4 dir=$5
  mkdir -p "$dir"
  if [ ! -f "$dir/$file" ] || ! echo "$sum  $dir/$file" | sha256sum -c --status; then
    rm -f "$dir/$file"
    (cd "$dir" && private_apt source --only-source --download-only -qq "$pkg/$release" >/dev/null) || true
  fi
  [ -f "$dir/$file" ] || die "$pkg: $file did not download from $release"
  echo "$sum  $dir/$file" | sha256sum -c --status || die "$pkg: $file has the wrong sha256"
}

# The orig tarballs of the source package PKG as RELEASE holds it now, from the signed lists: one
# "file sha256" a line, nothing when RELEASE has no such source (or its source lines are left out).
release_origs() {
  private_apt source --print-uris --only-source -qq "$1/$2" 2>/dev/null \
    | awk '$2 ~ /\.orig(-[A-Za-z0-9-]+)?\.tar\.[a-z0-9]+$/ && $4 ~ /^SHA256:/ { print $2, substr($4, 8) }'
}

# Whether RELEASE still holds FILE of the source package PKG (pinned versions leave sid when it
# moves on).
release_has() {
  release_origs "$1" "$2" | awk -v file="$3" '$1 == file { found = 1 } END { exit !found }'
}

# The names of the orig tarballs of PKG as RELEASE holds it now, the main tarball first.
release_tarballs() {
  local list
  list=$(release_origs "$1" "$2" | sort -k 1,1)
  [ -n "$list" ] || die "$1: $2 holds no source package $1"
  awk '$1 !~ /\.orig-/ { print $1 }' <<<"$list"
  awk '$1 ~ /\.orig-/ { print $1 }' <<<"$list"
}

# Downloads the orig tarballs of PKG as RELEASE holds it now into DIR, each checked against the
# sha256 of the signed lists.
fetch_release_origs() {
  local pkg=$1 release=$2 dir=$3 list file sum
  list=$(release_origs "$pkg" "$release")
  [ -n "$list" ] || die "$pkg: $release holds no source package $pkg"
  while read -r file sum; do
    fetch_orig "$pkg" "$release" "$file" "$sum" "$dir"
  done <<<"$list"
}

# Unpacks a tarball into DIR, dropping its top folder (or not, with strip=0; with strip=auto, only
# when everything in it is under one folder).
unpack() {
  local tarball=$1 dir=$2 strip=${3:-1}
  if [ "$strip" = auto ]; then
    if [ "$(tar -tf "$tarball" | sed -e 's|^\./||' -e '/^$/d' -e 's|/.*||' | sort -u | wc -l)" = 1 ]; then strip=1; else strip=0; fi
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  tar -xf "$tarball" -C "$dir" --strip-components="$strip"
}

# Fetches PACKAGE's tarball from the npm registry into DIR and checks FILE's sha256. `npm pack` only
# downloads: no package script runs.
npm_fetch() {
  local package=$1 file=$2 sum=$3 dir=$4
  command -v npm >/dev/null || die "${package%@*}: npm is needed to fetch $package"
  mkdir -p "$dir"
  if [ ! -f "$dir/$file" ] || ! echo "$sum  $dir/$file" | sha256sum -c --status; then
    rm -f "$dir/$file"
    (cd "$dir" && npm pack --ignore-scripts --silent --cache "$cache/npm" "$package" >/dev/null) || die "${package%@*}: npm pack $package failed"
  fi
  [ -f "$dir/$file" ] || die "${package%@*}: npm pack $package gave no $file"
  echo "$sum  $dir/$file" | sha256sum -c --status || die "${package%@*}: $file has the wrong sha256"
}

# Links programs of the Debian package PKG (already installed by scripts/setup) into the prefix.
link_system_programs() {
  local pkg=$1 p
  shift
  for p in "$@"; do
    [ -x "/usr/bin/$p" ] || die "$pkg: /usr/bin/$p is missing (scripts/setup installs the $pkg package)"
    ln -sfn "/usr/bin/$p" "$prefix/bin/$p"
  done
}
