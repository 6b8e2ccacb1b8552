# avifenc and avifdec of libavif 1.4.2 (bookworm's 0.11 lacks options the worker passes). libavif and
# its AV1 encoder aom 3.14.1 static, encoder only; decoding uses bookworm's dav1d. When sid no longer
# holds both pinned tarballs, the pair trixie holds (libavif 1.2.1 and aom 3.12.1 today), which have
# every option the worker passes.
avif_dav1d=$(dpkg-query -W -f='${Version}' libdav1d-dev 2>/dev/null || echo none)
tool_version="libavif 1.4.2, aom 3.14.1, dav1d $avif_dav1d (r1)"
tool_programs=(avifenc avifdec)
tool_uses_apt=1

tool_build() {
  local aom_tarball avif_tarball avif_parts=() gone=() f name
  release_has libavif sid libavif_1.4.2.orig.tar.gz || gone+=("libavif 1.4.2")
  release_has aom sid aom_3.14.1.orig.tar.xz || gone+=("aom 3.14.1")
  if [ "${#gone[@]}" -eq 0 ]; then
    fetch_orig aom sid aom_3.14.1.orig.tar.xz \
      4ef9882eda023582499511b845f4d4368a34c9886f545a7eea4ca20799d3c161 "$src"
    fetch_orig libavif sid libavif_1.4.2.orig.tar.gz \
      2b645287340ba5a631d268b551dc2d72bd73ac33335962dd36dcdb6d8366921d "$src"
    fetch_orig libavif sid libavif_1.4.2.orig-libargparse.tar.gz \
      5671faeda13789d19a228368c2004b2f3fb488a15a0718ae16e9ce0fdb74db67 "$src"
    aom_tarball=aom_3.14.1.orig.tar.xz
    avif_tarball=libavif_1.4.2.orig.tar.gz
    avif_parts=(libavif_1.4.2.orig-libargparse.tar.gz)
  else
    # Both from one release, so that the pair is one that Debian builds together.
    local aom_files avif_files aom_version avif_version
    aom_files=$(release_tarballs aom trixie)
    avif_files=$(release_tarballs libavif trixie)
    aom_tarball=$(head -n 1 <<<"$aom_files")
    avif_tarball=$(head -n 1 <<<"$avif_files")
    mapfile -t avif_parts < <(tail -n +2 <<<"$avif_files")
    aom_version=${aom_tarball#aom_}
    aom_version=${aom_version%.orig.tar.*}
    avif_version=${avif_tarball#libavif_}
    avif_version=${avif_version%.orig.tar.*}
    local why="sid no longer holds ${gone[0]}"
    [ "${#gone[@]}" -lt 2 ] || why+=" or ${gone[1]}"
    took_fallback "libavif $avif_version, aom $aom_version (trixie), dav1d $avif_dav1d (r1)" "$why"
    fetch_release_origs aom trixie "$src"
    fetch_release_origs libavif trixie "$src"
  fi

  # aom's tarballs come with and without a top folder.
  unpack "$src/$aom_tarball" "$work/aom" auto
  cmake -S "$work/aom" -B "$work/aom-build" -G Ninja -Wno-dev \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$work/prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF \
    -DCONFIG_AV1_DECODER=0 \
    -DENABLE_TESTS=0 \
    -DENABLE_DOCS=0 \
    -DENABLE_EXAMPLES=0 \
    -DENABLE_TOOLS=0 \
    -DENABLE_TESTDATA=0
  cmake --build "$work/aom-build" -j "$jobs"
  cmake --install "$work/aom-build" >/dev/null

  unpack "$src/$avif_tarball" "$work/libavif" auto
  # Component tarballs (libavif_V.orig-NAME.tar.gz) hold what libavif keeps in ext/NAME.
  for f in "${avif_parts[@]}"; do
    name=${f##*.orig-}
    unpack "$src/$f" "$work/libavif/ext/${name%.tar.*}" auto
  done
  PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" cmake -S "$work/libavif" -B "$work/avif-build" -G Ninja -Wno-dev \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$work/prefix" \
    -DFETCHCONTENT_FULLY_DISCONNECTED=ON \
    -DBUILD_SHARED_LIBS=OFF \
    -DAVIF_BUILD_APPS=ON \
    -DAVIF_BUILD_TESTS=OFF \
    -DAVIF_BUILD_EXAMPLES=OFF \
    -DAVIF_BUILD_MAN_PAGES=OFF \
    -DAVIF_CODEC_AOM=SYSTEM \
    -DAVIF_CODEC_AOM_DECODE=OFF \
    -DAVIF_CODEC_AOM_ENCODE=ON \
    -DAVIF_CODEC_DAV1D=SYSTEM \
    -DAVIF_LIBYUV=OFF \
    -DAVIF_LIBSHARPYUV=OFF \
    -DAVIF_LIBXML2=OFF \
    -DAVIF_JPEG=SYSTEM \
    -DAVIF_ZLIBPNG=SYSTEM
  cmake --build "$work/avif-build" -j "$jobs" --target avifenc avifdec
  local p
  for p in "${tool_programs[@]}"; do
    install -m 755 "$work/avif-build/$p" "$prefix/bin/$p"
  done
}
