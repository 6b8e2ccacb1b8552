# cjpegli, djpegli, ssimulacra2 and butteraugli_main from libjxl, with a newer highway than bookworm's
# and libjpeg-turbo's headers (jpegli builds against them). libjxl static, system lcms2 and brotli.
tool_version="libjxl 0.11.2, highway 1.2.0 (r1)"
tool_programs=(cjpegli djpegli ssimulacra2 butteraugli_main)
tool_uses_apt=1

tool_build() {
  fetch_orig jpeg-xl trixie jpeg-xl_0.11.2.orig.tar.gz \
    ab38928f7f6248e2a98cc184956021acb927b16a0dee71b4d260dc040a4320ea "$src"
  fetch_orig highway trixie highway_1.2.0.orig.tar.gz \
    7e0be78b8318e8bdbf6fa545d2ecb4c90f947df03f7aadc42c1967f019e63343 "$src"
  fetch_orig libjpeg-turbo bookworm libjpeg-turbo_2.1.5.orig.tar.gz \
    254f3642b04e309fee775123133c6464181addc150499561020312ec61c1bf7c "$src"
  unpack "$src/jpeg-xl_0.11.2.orig.tar.gz" "$work/libjxl"
  unpack "$src/highway_1.2.0.orig.tar.gz" "$work/libjxl/third_party/highway"
  unpack "$src/libjpeg-turbo_2.1.5.orig.tar.gz" "$work/libjxl/third_party/libjpeg-turbo"
  # The judges are pinned by their code digest: a fixed date and the fixed build folder (the setup's
  # cache, sources named relative to it) make every build the same bytes on every machine.
  export SOURCE_DATE_EPOCH=1700000000
  cmake -S "$work/libjxl" -B "$work/build" -G Ninja -Wno-dev \
    -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_TESTING=OFF \
    -DJPEGXL_ENABLE_TOOLS=ON \
    -DJPEGXL_ENABLE_DEVTOOLS=ON \
    -DJPEGXL_ENABLE_JPEGLI=ON \
    -DJPEGXL_ENABLE_JPEGLI_LIBJPEG=OFF \
    -DJPEGXL_FORCE_SYSTEM_LCMS2=ON \
    -DJPEGXL_FORCE_SYSTEM_BROTLI=ON \
    -DJPEGXL_FORCE_SYSTEM_HWY=OFF \
    -DJPEGXL_ENABLE_SKCMS=OFF \
    -DJPEGXL_ENABLE_BENCHMARK=OFF \
    -DJPEGXL_ENABLE_EXAMPLES=OFF \
    -DJPEGXL_ENABLE_MANPAGES=OFF \
    -DJPEGXL_ENABLE_DOXYGEN=OFF \
    -DJPEGXL_ENABLE_SJPEG=OFF \
    -DJPEGXL_ENABLE_OPENEXR=OFF \
    -DJPEGXL_ENABLE_JNI=OFF \
    -DJPEGXL_ENABLE_VIEWERS=OFF \
    -DJPEGXL_ENABLE_PLUGINS=OFF \
    -DJPEGXL_ENABLE_FUZZERS=OFF \
    -DJPEGXL_ENABLE_COVERAGE=OFF \
    -DJPEGXL_ENABLE_WASM_THREADS=OFF \
    -DJPEGXL_BUNDLE_LIBPNG=OFF \
    -DJPEGXL_WARNINGS_AS_ERRORS=OFF
  cmake --build "$work/build" -j "$jobs" --target "${tool_programs[@]}"
  local p
  for p in "${tool_programs[@]}"; do
    install -m 755 "$work/build/tools/$p" "$prefix/bin/$p"
  done
}
