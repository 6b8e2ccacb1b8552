# Shared helpers of scripts/setup-tools and the per-tool recipes beside this file.
# Sourced, never run.

: "${ZENDRY_TOOLS_PREFIX:=/opt/zendry-tools}"
: "${ZENDRY_TOOLS_CACHE:=/var/cache/zendry-tools}"
tools_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
prefix="$ZENDRY_TOOLS_PREFIX"
cache="$ZENDRY_TOOLS_CACHE"
jobs="$(nproc)"

say() { echo "setup-tools: $*"; }
die() { echo "setup-tools: $*" >&2; exit 1; }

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

# Unpacks a tarball into DIR, dropping its top folder (or not, with strip=0).
unpack() {
  local tarball=$1 dir=$2 strip=${3:-1}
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
