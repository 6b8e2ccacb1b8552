# x264 0.164, static, without any input or output library: it links only libc and libm.
tool_version="x264 0.164.3108 31e19f9 (r2)"
tool_programs=(x264)
tool_uses_apt=1

tool_build() {
  fetch_orig x264 trixie x264_0.164.3108+git31e19f9.orig.tar.gz \
    41606cb8e788a7f8c4514290646d4ba5c7bc68d9e1ccd1a73f446a90546913eb "$src"
  unpack "$src/x264_0.164.3108+git31e19f9.orig.tar.gz" "$work/x264"
  cd "$work/x264"
  # The encoder prints its build date: a fixed date makes every build the same bytes, so the pinned
  # digest holds on every machine.
  export SOURCE_DATE_EPOCH=1700000000
  ./configure --prefix="$work/prefix" --enable-static --disable-opencl --disable-lavf \
    --disable-ffms --disable-gpac --disable-lsmash --disable-swscale --disable-avs
  make -j "$jobs" x264
  install -m 755 x264 "$prefix/bin/x264"
}
