#!/usr/bin/env bash
# The quick path of scripts/setup-tools that every warm machine takes: which stamps count as current
# (a pinned build's, a fallback's made in place of the current pins) and what VERSIONS says. A prefix
# of stamps and stand-in programs is made here; a tool found due stops at the unusable cache, so
# nothing is downloaded or built.
set -euo pipefail
root=$1
tools="$root/scripts/tools"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

recipes=(jxl oxipng mozjpeg heif avif x264 webp qpdf)
pinned() { (source "$tools/common.sh"; source "$tools/$1.sh"; echo "$tool_version"); }
programs() { (source "$tools/common.sh"; source "$tools/$1.sh"; echo "${tool_programs[@]}"); }

# A prefix in which every tool is installed and stamped with its pinned build.
make_prefix() {
  local prefix=$1 r p
  mkdir -p "$prefix/bin" "$prefix/stamps"
  for r in "${recipes[@]}"; do
    pinned "$r" >"$prefix/stamps/$r"
    for p in $(programs "$r"); do printf '#!/bin/sh\n' >"$prefix/bin/$p"; chmod 755 "$prefix/bin/$p"; done
  done
}

# Runs setup-tools on PREFIX with a cache it cannot create; prints its status and output.
run_setup_tools() {
  local status=0 output
  : >"$work/not-a-folder"
  output=$(ZENDRY_TOOLS_PREFIX=$1 ZENDRY_TOOLS_CACHE="$work/not-a-folder/cache" "$root/scripts/setup-tools" 2>&1) || status=$?
  echo "$status"
  [ -z "$output" ] || echo "$output"
}

oxipng_pin=$(pinned oxipng)
#      name                                 how the oxipng stamp or program is changed            due
cases=(
  "pinned stamps"                           ""                                                     no
  "fallback in place of the current pins"   "printf 'oxipng 10.3.1 (sid), libdeflate 1.23 (r1)\\nin place of %s\\n' \"\$oxipng_pin\""  no
  "fallback in place of older pins"         "printf 'oxipng 10.3.1 (sid), libdeflate 1.23 (r1)\\nin place of oxipng 9.0.0 (r1)\\n'"     yes
  "an older pinned stamp"                   "echo 'oxipng 9.0.0, libdeflate 1.23 (r1)'"            yes
  "the old npm build"                       "echo 'oxipng 4.0.3 (npm oxipng@1.0.1) (r1)'"          yes
  "no stamp"                                "rm"                                                   yes
)
for ((i = 0; i < ${#cases[@]}; i += 3)); do
  name=${cases[i]} change=${cases[i + 1]} due=${cases[i + 2]}
  prefix="$work/prefix-$i"
  make_prefix "$prefix"
  case "$change" in
    "") ;;
    rm) rm "$prefix/stamps/oxipng" ;;
    *) eval "$change" >"$prefix/stamps/oxipng" ;;
  esac
  mapfile -t result < <(run_setup_tools "$prefix")
  if [ "$due" = no ]; then
    [ "${result[0]}" = 0 ] && [ "${#result[@]}" -eq 1 ] || fail "$name: expected a silent run, got: ${result[*]}"
  else
    [ "${result[0]}" != 0 ] && [[ "${result[*]}" == *"must be writable"* ]] || fail "$name: oxipng was not due: ${result[*]}"
  fi
done

# A missing program makes its tool due even with a current stamp.
prefix="$work/prefix-missing"
make_prefix "$prefix"
rm "$prefix/bin/avifdec"
mapfile -t result < <(run_setup_tools "$prefix")
[ "${result[0]}" != 0 ] || fail "a missing avifdec: avif was not due"

# VERSIONS: a line a program with what was built, less the recipe revision; a fallback's first line.
prefix="$work/prefix-versions"
make_prefix "$prefix"
printf 'oxipng 10.3.1 (sid), libdeflate 1.23 (r1)\nin place of %s\n' "$oxipng_pin" >"$prefix/stamps/oxipng"
run_setup_tools "$prefix" >/dev/null
versions="$prefix/VERSIONS"
grep -qx 'oxipng oxipng 10.3.1 (sid), libdeflate 1.23' "$versions" || fail "VERSIONS lacks the fallback oxipng: $(cat "$versions")"
grep -q 'in place of' "$versions" && fail "VERSIONS names the pins a fallback replaced"
for r in "${recipes[@]}"; do
  for p in $(programs "$r"); do
    line=$(grep "^$p " "$versions" || true)
    [ -n "${line#"$p "}" ] && [ "$line" = "${line% (r[0-9]*)}" ] || fail "VERSIONS line of $p: '$line'"
  done
done

[ "$failures" -eq 0 ] || exit 1
echo "setup-tools stamps: all cases passed"
