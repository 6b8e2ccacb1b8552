# cwebp, dwebp and qpdf as bookworm packages them (scripts/packages/tools.txt installs them), linked
# into the prefix so that one folder holds every tool.
tool_programs=(cwebp dwebp qpdf)
tool_uses_apt=0
tool_version="webp $(dpkg-query -W -f='${Version}' webp 2>/dev/null || echo none), qpdf $(dpkg-query -W -f='${Version}' qpdf 2>/dev/null || echo none)"

tool_build() {
  local p
  for p in "${tool_programs[@]}"; do
    [ -x "/usr/bin/$p" ] || die "debian: /usr/bin/$p is missing (scripts/setup installs the webp and qpdf packages)"
    ln -sfn "/usr/bin/$p" "$prefix/bin/$p"
  done
}
