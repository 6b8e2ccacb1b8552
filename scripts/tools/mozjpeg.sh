# djpeg, jpegtran and cjpeg of mozjpeg, built statically from the source the npm package mozjpeg
# carries. Only the tarball is taken: the package's own install scripts are never run.
# jpegtran gets "-copy icc" (keep the ICC profile only), which the worker passes and 3.2 lacks.
tool_version="mozjpeg 3.2 with jpegtran -copy icc (npm mozjpeg@8.0.0) (r2)"
tool_programs=(djpeg jpegtran cjpeg)
tool_uses_apt=0

# npm fetches the tarball; Debian's when the machine has none.
tool_debian_packages() { command -v npm >/dev/null || echo npm; }

tool_build() {
  npm_fetch mozjpeg@8.0.0 mozjpeg-8.0.0.tgz \
    2a28f72ac9991a53572e634efa668ab9bdafa4653aa6d771298f2212e49d9467 "$src"
  unpack "$src/mozjpeg-8.0.0.tgz" "$work/npm"
  local inner="$work/npm/vendor/source/mozjpeg.tar.gz"
  echo "8aecc1ecad447a73ae01b9a546e99142345e5a92838d84af425f2b19202e7b73  $inner" | sha256sum -c --status \
    || die "mozjpeg: vendor/source/mozjpeg.tar.gz has the wrong sha256"
  unpack "$inner" "$work/mozjpeg"
  cd "$work/mozjpeg"
  patch -p1 --quiet --forward <"$tools_dir/patches/mozjpeg-jpegtran-copy-icc.patch"
  ./configure --prefix="$work/prefix" --disable-shared --enable-static
  make -j "$jobs"
  local p
  for p in "${tool_programs[@]}"; do
    install -m 755 "$p" "$prefix/bin/$p"
  done
}
