# qpdf as bookworm packages it (scripts/packages/tools.txt installs it), linked into the prefix so
# that one folder holds every tool.
tool_programs=(qpdf)
tool_uses_apt=0
tool_version="qpdf $(dpkg-query -W -f='${Version}' qpdf 2>/dev/null || echo none)"

tool_build() { link_system_programs qpdf "${tool_programs[@]}"; }
