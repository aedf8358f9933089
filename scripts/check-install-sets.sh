#!/usr/bin/env bash
# Checks that scripts/setup.sh installs everything a build uses, without a fresh machine:
#   check-install-sets.sh [--setup SETUP.SH] [--readme README.md] BUILD_DIR
# Each set of setup.sh (demo, test) stands for what apt-get installs from it on a fresh Debian
# machine: the closure of its packages and of the essential ones under their Depends and
# PreDepends (no Recommends or Suggests; of an or-group the first alternative that can be
# installed, of a virtual package its provider of the highest priority, unless one that satisfies
# it is in already). Against it the check holds every system file the built tree used, mapped to
# its package with dpkg -S: the headers each object was compiled against (ninja's record of the
# compiler's dependency output), the libraries each executable was linked with, the shared
# libraries it loads (ldd) and those the player opens while it runs its demo scripts for a second
# (the dynamic loader's record). The program's own targets are held to the demo set, the suites'
# and benchmarks' (tests/, bench/) to the test set. Each package a set lacks is named with one of
# its files and an object or executable that uses it; a file of no package fails too. With
# --readme, the package lists of the README's set-up section must name the same packages as the
# sets. Fails on any gap.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
setup=$here/setup.sh
readme=""
while [ $# -gt 1 ]; do
  case "$1" in
    --setup) setup=$2; shift 2 ;;
    --readme) readme=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ $# -ne 1 ]; then
  echo "usage: check-install-sets.sh [--setup SETUP.SH] [--readme README.md] BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
for tool in apt-cache dpkg dpkg-query ldd ninja; do
  command -v "$tool" >/dev/null || { echo "check-install-sets: $tool is missing" >&2; exit 2; }
done
[ -f "$build/build.ninja" ] || { echo "check-install-sets: $build is no Ninja build tree" >&2; exit 2; }
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$setup" --list demo >"$work/set.demo"
bash "$setup" --list test >"$work/set.test"
failed=0

# --- The README's lists: the demo bullet names the demo set, the test bullet what test adds.
if [ -n "$readme" ]; then
  # The package names in backquotes of the bullet that starts with "- The <which> command" (a
  # quoted span may run on over a line break).
  readme_list() {
    awk -v which="$1" '
      function names(text,    span, n, i, words) {
        while (match(text, /`[^`]*`/)) {
          span = substr(text, RSTART + 1, RLENGTH - 2)
          text = substr(text, RSTART + RLENGTH)
          if (span ~ /^setup\.sh/) continue
          n = split(span, words, " ")
          for (i = 1; i <= n; i++)
            if (words[i] ~ /^[a-z0-9][a-z0-9+.-]+$/ && words[i] !~ /\.sh$/) print words[i]
        }
      }
      /^- / || /^$/ { if (inside) names(bullet); inside = ($0 ~ "^- The " which " command"); bullet = "" }
      inside { bullet = bullet " " $0 }
      END { if (inside) names(bullet) }' "$readme" | sort -u
  }
  readme_list demo >"$work/readme.demo"
  readme_list test >"$work/readme.test"
  sort -u "$work/set.demo" >"$work/sorted.demo"
  sort -u "$work/set.test" | comm -23 - "$work/sorted.demo" >"$work/sorted.added"
  compare() {  # compare LISTED INSTALLED WHAT
    local p
    for p in $(comm -23 "$1" "$2"); do
      echo "the README lists $p under $3, which setup.sh does not install there"
      failed=1
    done
    for p in $(comm -13 "$1" "$2"); do
      echo "setup.sh installs $p under $3, which the README does not list"
      failed=1
    done
  }
  compare "$work/readme.demo" "$work/sorted.demo" "the demo command"
  compare "$work/readme.test" "$work/sorted.added" "the test command"
fi

# --- The closure of each set.
dpkg-query -W -f='${Essential} ${Package}\n' | awk '$1 == "yes" { print $2 }' >"$work/essential"
dpkg-query -W -f='${Package} ${Priority}\n' >"$work/priorities"
# closure SET: the packages apt-get installs for SET on a machine with only the essential ones.
closure() {
  cat "$work/set.$1" "$work/essential" >"$work/roots.$1"
  xargs apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances <"$work/roots.$1" >"$work/depends.$1"
  awk -v roots="$work/roots.$1" -v priorities="$work/priorities" '
    BEGIN {
      split("required important standard optional extra", names, " ")
      for (i = 1; i <= 5; i++) order[names[i]] = i - 1
      while ((getline line <priorities) > 0) { split(line, w, " "); priority[w[1]] = w[2] }
    }
    function bare(name) { gsub(/[<>]/, "", name); sub(/:.*/, "", name); return name }
    # Top-level lines name a package; "  Depends: x" one alternative ("|Depends:" continues the
    # or-group on the next line); a deeper line a package that provides the alternative before.
    /^[^ ]/ { cur = bare($1); if ($1 !~ /^</) real[cur] = 1; next }
    /^ [ |](Pre)?Depends: / {
      if (!open[cur]) { g = ++groups[cur]; open[cur] = 1 }
      a = ++alts[cur, g]
      name[cur, g, a] = bare($2)
      open[cur] = ($1 ~ /^\|/)
      next
    }
    /^    [^ ]/ { prov[cur, g, a] = prov[cur, g, a] " " bare($1); next }
    function add(p) { if (!(p in inset)) { inset[p] = 1; queue[++tail] = p } }
    function provided(key,    n, i, ps) {
      n = split(prov[key], ps, " ")
      for (i = 1; i <= n; i++) if (ps[i] in inset) return 1
      return 0
    }
    function satisfied(p, g,    a) {
      for (a = 1; a <= alts[p, g]; a++)
        if ((name[p, g, a] in inset) || provided(p SUBSEP g SUBSEP a)) return 1
      return 0
    }
    # The first alternative that can be installed; for a virtual one, the provider of the highest
    # priority (the first listed among equals), as apt chooses.
    function choose(p, g,    a, n, i, ps, best) {
      for (a = 1; a <= alts[p, g]; a++) {
        if (name[p, g, a] in real) { add(name[p, g, a]); return }
        n = split(prov[p, g, a], ps, " ")
        best = ""
        for (i = 1; i <= n; i++) if (best == "" || rank(ps[i]) < rank(best)) best = ps[i]
        if (best != "") { add(best); return }
      }
    }
    function rank(p) { return (p in priority) ? order[priority[p]] : 4 }
    END {
      while ((getline root <roots) > 0) add(root)
      # Single real dependencies first; an or-group or a virtual package is decided when nothing
      # else is left, one at a time, so that what came in meanwhile can satisfy it.
      for (;;) {
        while (head < tail) {
          p = queue[++head]
          for (g = 1; g <= groups[p]; g++) {
            if (alts[p, g] == 1 && (name[p, g, 1] in real) && prov[p, g, 1] == "") add(name[p, g, 1])
            else pending[++npending] = p SUBSEP g
          }
        }
        chose = 0
        for (k = 1; k <= npending && !chose; k++) {
          if (done[k]) continue
          split(pending[k], pg, SUBSEP)
          done[k] = 1
          if (!satisfied(pg[1], pg[2])) { choose(pg[1], pg[2]); chose = head < tail }
        }
        if (!chose) break
      }
      for (p in inset) print p
    }' "$work/depends.$1" | sort >"$work/closure.$1"
}
closure demo
closure test

# --- What the build used: "<set> <system file> <user>" lines.
ninja -C "$build" -t deps 2>/dev/null | awk -v src="$source_dir/" -v bld="$build/" '
  /^[^ ]/ { obj = $1; sub(/:$/, "", obj); set = (obj ~ /^(tests|bench)\//) ? "test" : "demo"; next }
  /^    \// {
    f = $1
    if (index(f, src) == 1 || index(f, bld) == 1) next
    key = set " " f
    if (!(key in seen)) { seen[key] = 1; print set, f, obj }
  }' >"$work/used"
[ -s "$work/used" ] || { echo "no compiled object is recorded in $build (build it first)" >&2; exit 1; }
# The executables, with the folder of their target and the libraries they link by path.
awk '
  /^build bin\/[^:]*: CXX_EXECUTABLE_LINKER/ {
    exe = $2; sub(/:$/, "", exe); libs = ""
    for (i = 4; i <= NF; i++) if ($i ~ /^\//) libs = libs " " $i
    next
  }
  exe != "" && /^  LINK_LIBRARIES = / { for (i = 3; i <= NF; i++) if ($i ~ /^\//) libs = libs " " $i; next }
  exe != "" && /^  OBJECT_DIR = / {
    set = ($3 ~ /^(tests|bench)\//) ? "test" : "demo"
    print set, exe, libs
    exe = ""
  }' "$build/build.ninja" >"$work/executables"
[ -s "$work/executables" ] || { echo "no executable is built in $build" >&2; exit 1; }
while read -r set exe libs; do
  [ -x "$build/$exe" ] || { echo "$exe is not built" >&2; failed=1; continue; }
  for lib in $libs; do echo "$set $lib $exe"; done
  ldd "$build/$exe" | awk -v set="$set" -v exe="$exe" '
    /=> not found/ { print "missing", $1, exe; next }
    $2 == "=>" && $3 ~ /^\// { print set, $3, exe; next }
    $1 ~ /^\// { print set, $1, exe }'
done <"$work/executables" >>"$work/used"
if grep '^missing ' "$work/used" | awk '{ print $3 " loads " $2 ", which is not found (ldd)" }' | grep .; then
  failed=1
fi

# What the program opens at run time (GLFW's X extensions, Mesa's driver): the player runs its
# demo scripts for a second on the virtual sound device, under Xvfb when there is no display, and
# the dynamic loader names every library it starts.
player=$build/bin/nuvplayer
if [ -x "$player" ]; then
  mkdir -p "$work/writable"
  run=(env NUV_AUDIO=virtual NUV_DEMO_SECONDS=1 NUV_BROWSER_PORT=0 NUV_WRITABLE_PATH="$work/writable/"
    LIBGL_ALWAYS_SOFTWARE=1 LD_DEBUG=files LD_DEBUG_OUTPUT="$work/loader" "$player")
  if [ -z "${DISPLAY:-}" ]; then run=(xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}"); fi
  if ! (cd "$build/bin" && timeout 60 "${run[@]}") >"$work/run.log" 2>&1; then
    echo "bin/nuvplayer did not run its demo scripts:" >&2
    tail -20 "$work/run.log" >&2
    exit 1
  fi
  sed -n 's/.*calling init: //p' "$work"/loader.* | sort -u | awk '{ print "demo", $1, "bin/nuvplayer(run)" }' >>"$work/used"
fi

# --- Every file's packages: dpkg -S on the path, its resolved path and each with and without
# the /usr prefix (a merged /usr lists files under the folder their package ships them in).
awk '$1 != "missing" { print $2 }' "$work/used" | sort -u >"$work/files"
xargs -r -d '\n' realpath -m -- <"$work/files" | paste -d ' ' "$work/files" - | while read -r f r; do
  for c in "$f" "$r"; do
    echo "$f $c"
    case "$c" in
      /usr/lib/* | /usr/lib64/* | /usr/bin/* | /usr/sbin/*) echo "$f ${c#/usr}" ;;
      /lib/* | /lib64/* | /bin/* | /sbin/*) echo "$f /usr$c" ;;
    esac
  done
done | sort -u >"$work/candidates"
# One dpkg -S call for every candidate path at once (diversions are left out: the owner counts).
awk '{ print $2 }' "$work/candidates" | sort -u | xargs -r -d '\n' dpkg -S >"$work/dpkg" 2>/dev/null || true
awk -F': ' '!/^diversion by / { n = split($1, ps, ", "); for (i = 1; i <= n; i++) { sub(/:.*/, "", ps[i]); print $2, ps[i] } }' "$work/dpkg" |
  sort -u >"$work/owners"

# One line for each package a set lacks: the package, a file of it, what uses that file.
awk -v closures="$work/closure.demo $work/closure.test" -v candidates="$work/candidates" \
  -v owners="$work/owners" '
  BEGIN {
    split(closures, cf, " ")
    while ((getline p <cf[1]) > 0) inset["demo", p] = 1
    while ((getline p <cf[2]) > 0) inset["test", p] = 1
    while ((getline line <owners) > 0) { split(line, w, " "); owner[w[1]] = owner[w[1]] " " w[2] }
    while ((getline line <candidates) > 0) {
      split(line, w, " ")
      if (w[2] in owner) pkgs[w[1]] = pkgs[w[1]] owner[w[2]]
    }
  }
  $1 == "missing" { next }
  {
    set = $1; f = $2; user = $3
    if ((set, f) in checked) next
    checked[set, f] = 1
    if (!(f in pkgs)) { gap(set, "no package", f, user); next }
    n = split(pkgs[f], ps, " ")
    for (i = 1; i <= n; i++) if ((set, ps[i]) in inset) next
    gap(set, ps[1], f, user)
  }
  function gap(set, pkg, f, user,    k) {
    k = set SUBSEP pkg
    if (!(k in files)) { order[++gaps] = k; first[k] = f " (used by " user ")" }
    files[k]++
  }
  END {
    for (i = 1; i <= gaps; i++) {
      split(order[i], sp, SUBSEP)
      more = files[order[i]] - 1
      if (sp[2] == "no package")
        print "setup.sh " sp[1] ": " first[order[i]] " belongs to no package" (more ? ", and " more " more files" : "")
      else
        print "setup.sh " sp[1] " lacks " sp[2] ": " first[order[i]] (more ? " and " more " more of its files" : "")
    }
    exit gaps > 0
  }' "$work/used" || failed=1

if [ "$failed" -ne 0 ]; then
  echo "setup.sh does not install everything the build in $build uses" >&2
  exit 1
fi
for set in demo test; do
  echo "setup.sh $set ($(wc -l <"$work/set.$set") packages, $(wc -l <"$work/closure.$set") with what they depend on) installs the $(awk -v s="$set" '$1 == s' "$work/used" | awk '{ print $2 }' | sort -u | wc -l) system files its targets use"
done
