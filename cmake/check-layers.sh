#!/usr/bin/env bash
# Checks that every library uses only the headers of the layers it may use:
#   check-layers.sh SOURCE_DIR BUILD_DIR [NINJA]
# It reads what the compiler really read for each object of the build tree (ninja's record of the
# compiler's dependency output, or the depfiles of another generator), whatever the spelling of
# the include ("dir/x.h", <dir/x.h>, "../../dir/x.h", a macro) and whatever file brought it in
# (.h, .hpp, .inl, a header of a dependency); and it reads the include lines of every file of each
# library folder, so that a header only a higher layer compiles is held to its own library too.
# Prints every offence as "<file>: <library> may not include \"<header>\"" and fails when there is
# one. The build runs it after the libraries are built and before it links the program.
# The table is the one docs/architecture.md draws.
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
ninja=${3:-ninja}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each library folder (longest first, so that engine/lua is matched before engine) and the
# layers it may use besides its own.
platform="platform/os platform/mmwave platform/httpserver"
engine="engine engine/lua engine/network"
base="shell/base $engine $platform"
table=$(
  cat <<EOF
platform/os
platform/mmwave platform/os
platform/httpserver platform/os
engine/lua engine $platform
engine/network engine $platform
shell/base $base
engine $platform
audio $base
cc audio $base
browser $base
shell $base
bindings shell cc audio browser $base
app bindings shell cc audio browser $base
tools bindings shell cc audio browser $base
EOF
)

# "<object> <file>" for every file the compiler read for each object, the object's source first.
read_by_compiler() {
  if [ -f "$build/build.ninja" ]; then
    "$ninja" -C "$build" -t deps | awk '
      /^[^ ]/ { obj = $1; next }
      /^    / { print obj, $1 }'
  else
    find "$build" -name '*.o.d' -path '*/CMakeFiles/*' | while read -r d; do
      sed -e 's/^[^:]*: *//' -e 's/\\$//' "$d" | tr ' ' '\n' | sed -n "s|^\\(/.*\\)|$d \\1|p"
    done
  fi
}

# "<file> <header>" for each include line of each file of the library folders, the header as the
# compiler would find it (beside the file for "...", else from the top of the tree); includes of
# files outside the library folders are left out.
included_by_text() {
  local lib
  for lib in $(awk '{ print $1 }' <<<"$table"); do
    if [ -d "$src/$lib" ]; then find "$src/$lib" -type f ! -name CMakeLists.txt; fi
  done | sort -u >"$work/files"
  [ -s "$work/files" ] || return 0
  xargs -d '\n' awk -v list="$work/files" '
    BEGIN { while ((getline f <list) > 0) exists[f] = 1 }
    function clean(path,    n, parts, out, i, m) {
      n = split(path, parts, "/")
      m = 0
      for (i = 1; i <= n; i++) {
        if (parts[i] == "" || parts[i] == ".") continue
        if (parts[i] == "..") { if (m > 0) m--; continue }
        out[++m] = parts[i]
      }
      path = ""
      for (i = 1; i <= m; i++) path = path "/" out[i]
      return path
    }
    /^[ \t]*#[ \t]*include[ \t]*["<]/ {
      line = $0
      sub(/^[ \t]*#[ \t]*include[ \t]*/, "", line)
      quoted = substr(line, 1, 1) == "\""
      if (!match(line, quoted ? "^\"[^\"]*\"" : "^<[^>]*>")) next
      h = substr(line, 2, RLENGTH - 2)
      dir = FILENAME; sub(/\/[^\/]*$/, "", dir)
      if (quoted && (clean(dir "/" h) in exists)) print FILENAME, clean(dir "/" h)
      else if (clean(src "/" h) in exists) print FILENAME, clean(src "/" h)
    }' src="$src" <"$work/files"
}

{
  read_by_compiler | awk '{ print "compiled", $0 }'
  included_by_text | awk '{ print "text", $0 }'
} | awk -v src="$src/" -v bld="$build/" -v table="$table" '
  BEGIN {
    n = split(table, rows, "\n")
    for (i = 1; i <= n; i++) {
      k = split(rows[i], w, " ")
      libs[++nlibs] = w[1]
      for (j = 1; j <= k; j++) may[w[1], w[j]] = 1
    }
  }
  # A path without "." and ".." steps, relative to the source tree ("" outside it); a file of the
  # build tree (a generated source) counts as the folder it was generated for.
  function inside(path,    n, parts, out, i, m) {
    if (index(path, "/") != 1) path = bld path
    n = split(path, parts, "/")
    m = 0
    for (i = 1; i <= n; i++) {
      if (parts[i] == "" || parts[i] == ".") continue
      if (parts[i] == "..") { if (m > 0) m--; continue }
      out[++m] = parts[i]
    }
    path = "/"
    for (i = 1; i <= m; i++) path = path out[i] (i < m ? "/" : "")
    if (index(path, bld) == 1) return substr(path, length(bld) + 1)
    if (index(path, src) == 1) return substr(path, length(src) + 1)
    return ""
  }
  function library(rel,    i) {
    for (i = 1; i <= nlibs; i++)
      if (index(rel, libs[i] "/") == 1) return libs[i]
    return ""
  }
  function offend(file, lib, header, how) {
    if ((file, header) in told) return
    told[file, header] = 1
    print file ": " lib " may not include \"" header "\"" how
    faults++
  }
  $1 == "compiled" {
    rel = inside($3)
    # The first file of an object is its source, which names the library it is held to (none
    # for the suites and the benchmarks).
    if ($2 != object) { object = $2; source = rel; lib = library(rel) }
    if (lib == "") next
    target = library(rel)
    if (target == "" || (lib, target) in may) next
    offend(source, lib, rel, " (read by the compiler)")
    next
  }
  $1 == "text" {
    file = inside($2); rel = inside($3); lib = library(file); target = library(rel)
    if (lib == "" || target == "" || (lib, target) in may) next
    offend(file, lib, rel, "")
  }
  END {
    if (faults) { print faults " include(s) cross the layers"; exit 1 }
  }'
