# heif-dec (and heif-enc) of libheif 1.19.7 from bookworm-backports: bookworm's own 1.15 has only
# heif-convert, without the options the worker passes. The packages are unpacked into the prefix, and
# small wrappers point the programs at their own libheif and plugins.
heif_version="1.19.7-1~bpo12+1"
tool_version="libheif $heif_version (r1)"
tool_programs=(heif-dec heif-enc)
tool_uses_apt=1

tool_build() {
  local pkgs=(libheif1 libheif-examples libheif-plugin-libde265 libheif-plugin-dav1d libheif-plugin-x265
    libheif-plugin-aomenc)
  local wanted=() p
  for p in "${pkgs[@]}"; do wanted+=("$p=$heif_version"); done
  (cd "$src" && private_apt download -qq "${wanted[@]}" >/dev/null) || die "heif: the libheif $heif_version packages did not download"
  for p in "${pkgs[@]}"; do
    set -- "$src/${p}_${heif_version//\~/%7e}_"*.deb
    [ -f "$1" ] || set -- "$src/${p}_"*"bpo12"*.deb
    [ -f "$1" ] || die "heif: $p did not download"
    dpkg-deb -x "$1" "$work/root"
  done
  local arch
  arch=$(gcc -print-multiarch)
  [ -x "$work/root/usr/bin/heif-dec" ] || die "heif: the package has no heif-dec"
  [ -d "$work/root/usr/lib/$arch/libheif/plugins" ] || die "heif: the package has no plugin folder"
  rm -rf "$prefix/heif"
  mv "$work/root" "$prefix/heif"
  for p in "${tool_programs[@]}"; do
    cat >"$prefix/bin/$p.new" <<WRAP
#!/bin/sh
# $p of libheif $heif_version, with its own libraries and plugins.
root="\$(dirname "\$(readlink -f "\$0")")/../heif"
LD_LIBRARY_PATH="\$root/usr/lib/$arch" LIBHEIF_PLUGIN_PATH="\$root/usr/lib/$arch/libheif/plugins" \\
  exec "\$root/usr/bin/$p" "\$@"
WRAP
    chmod 755 "$prefix/bin/$p.new"
    mv "$prefix/bin/$p.new" "$prefix/bin/$p"
  done
}
