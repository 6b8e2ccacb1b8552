# cwebp and dwebp as bookworm packages them (scripts/packages/tools.txt installs webp), linked into
# the prefix so that one folder holds every tool.
tool_programs=(cwebp dwebp)
tool_uses_apt=0
tool_version="webp $(dpkg-query -W -f='${Version}' webp 2>/dev/null || echo none)"

tool_build() { link_system_programs webp "${tool_programs[@]}"; }
