# oxipng 10.2.0, built with cargo offline against Debian's packaged crates, and a static libdeflate 1.23
# (bookworm's is too old). When sid no longer holds the 10.2.0 source, whatever version sid's own crate
# package of oxipng holds, built the same way. Without a cargo new enough (the machine's, rustup's),
# Debian's cargo-web is installed, so every machine builds the same oxipng.
tool_programs=(oxipng)
tool_version="oxipng 10.2.0, libdeflate 1.23 (r1)"
tool_uses_apt=1

oxipng_rust_version=1.88

tool_debian_packages() {
  cargo_at_least "$oxipng_rust_version" >/dev/null || printf '%s\n' cargo-web rustc-web
}

# The crate packages (as name=version) of what apt would install, read from its simulation.
crate_packages() { awk '$1 == "Inst" && $2 ~ /^librust-/ { v = $3; gsub(/[()]/, "", v); print $2 "=" v }'; }

tool_build() {
  fetch_orig libdeflate trixie libdeflate_1.23.orig.tar.gz \
    1ab18349b9fb0ce8a0ca4116bded725be7dcbfa709e19f6f983d99df1fb8b25f "$src"

  # The source and the crate packages it builds against: what Debian builds its oxipng with,
  # resolved by apt against an empty state (so the whole set). apt checks each package against the
  # signed lists.
  local wanted rust_version=$oxipng_rust_version version
  if release_has rust-oxipng sid rust-oxipng_10.2.0.orig.tar.gz; then
    fetch_orig rust-oxipng sid rust-oxipng_10.2.0.orig.tar.gz \
      f80e5d92fd65b00e3953760e6a7616264a509b6bbee22502e0226774204da1a3 "$src"
    unpack "$src/rust-oxipng_10.2.0.orig.tar.gz" "$work/oxipng"
    wanted=$(private_apt -s -qq build-dep --only-source rust-oxipng/sid 2>/dev/null | crate_packages)
  else
    # sid's crate package holds the source Debian ships; its dependencies are the crates, less the
    # image crate of the sanity checks (dropped below).
    mkdir -p "$src/crate"
    rm -f "$src/crate/"*.deb
    (cd "$src/crate" && private_apt download -qq librust-oxipng-dev/sid >/dev/null) \
      || die "oxipng: sid holds neither the oxipng 10.2.0 source nor a crate package of oxipng"
    local deb registry deps
    deb=$(echo "$src/crate/"librust-oxipng-dev_*.deb)
    dpkg-deb -x "$deb" "$work/crate"
    registry=$(echo "$work/crate/usr/share/cargo/registry/oxipng-"*)
    [ -f "$registry/Cargo.toml" ] || die "oxipng: sid's crate package holds no oxipng source"
    mkdir -p "$work/oxipng"
    cp -a "$registry/." "$work/oxipng/"
    version=${registry##*/oxipng-}
    rust_version=$(sed -n 's/^rust-version = "\([0-9.]*\)"$/\1/p' "$work/oxipng/Cargo.toml")
    rust_version=${rust_version:-$oxipng_rust_version}
    deps=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' \
      | sed -e 's/([^)]*)//' -e 's/|.*//' -e 's/[[:space:]]//g' | grep -v -e '^$' -e '^librust-image-')
    # shellcheck disable=SC2086
    wanted=$(private_apt -s -qq install $deps 2>/dev/null | crate_packages)
    took_fallback "oxipng $version (sid's librust-oxipng-dev $(dpkg-deb -f "$deb" Version)), libdeflate 1.23 (r1)" \
      "sid no longer holds the oxipng 10.2.0 source"
  fi
  local cargo
  cargo=$(cargo_at_least "$rust_version") \
    || die "oxipng: no cargo >= $rust_version (scripts/setup installs Debian's cargo-web when there is none >= $oxipng_rust_version)"

  unpack "$src/libdeflate_1.23.orig.tar.gz" "$work/libdeflate"
  cmake -S "$work/libdeflate" -B "$work/libdeflate-build" -G Ninja -Wno-dev \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$work/prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DLIBDEFLATE_BUILD_SHARED_LIB=OFF \
    -DLIBDEFLATE_BUILD_GZIP=OFF
  cmake --build "$work/libdeflate-build" -j "$jobs"
  cmake --install "$work/libdeflate-build" >/dev/null

  [ -n "$wanted" ] || die "oxipng: apt found no crate packages for oxipng"
  mkdir -p "$src/crates"
  # shellcheck disable=SC2086
  (cd "$src/crates" && private_apt download -qq $wanted >/dev/null) || die "oxipng: crate packages did not download"
  local d name
  for d in $wanted; do
    name=${d%%=*}
    set -- "$src/crates/${name}_"*.deb
    [ -f "$1" ] || die "oxipng: $name did not download"
    dpkg-deb -x "$1" "$work/crates"
  done

  cd "$work/oxipng"
  # Drop what Debian ships no crate for and the program does not need: the image crate behind the
  # sanity checks, dev-dependencies, the Windows-only glob and the benches.
  rm -f Cargo.lock
  awk '
    /^\[/ { skip = ($0 ~ /^\[dependencies\.image\]|^\[dev-dependencies|^\[target\."cfg\(windows\)"|^\[\[bench\]\]/) }
    skip { next }
    /^sanity-checks = / { next }
    /"dep:glob",/ { next }
    { print }' Cargo.toml >Cargo.toml.new
  mv Cargo.toml.new Cargo.toml
  mkdir -p .cargo
  cat >.cargo/config.toml <<TOML
[source.crates-io]
replace-with = "debian"
[source.debian]
directory = "$work/crates/usr/share/cargo/registry"
[net]
offline = true
TOML
  PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" PKG_CONFIG_ALL_STATIC=1 CARGO_TARGET_DIR="$work/target" \
    "$cargo" build --release --offline --bin oxipng -j "$jobs"
  install -m 755 "$work/target/release/oxipng" "$prefix/bin/oxipng"
}
