#!/usr/bin/env bash
# The README's two set-up commands, as they stand, where users start: in a
# clean clone of the repository, with package lists never fetched, as root
# on a machine without sudo (the first command, run to its end: install,
# build, main job) and as a user with sudo (the second command's packages);
# then the manual's blocks that need the first command's build/ and run/.
#
# apt-get works on lists of its own in a temporary folder and only simulates
# the installation (APT_CONFIG), so that the machine and the steps running
# beside this one are left as they are; the packages are installed already
# by .ci/run. "sudo" is a stand-in that records its calls and runs them.
# The rest of the second command (configure, build, ctest) is what .ci/run
# runs first; that it is the same text is checked by reading.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "setup_commands: $*" >&2; exit 1; }

# The commands: the indented lines of the set-up section, exactly two.
mapfile -t commands < <(awk '/^## Set-up on a fresh machine/ {inside = 1; next}
                             inside && /^#/ {exit}
                             inside && /^    [^ ]/ {sub(/^    /, ""); print}' README.md)
[ ${#commands[@]} -eq 2 ] || fail "the set-up section holds ${#commands[@]} commands, not 2"

fetch='$(command -v sudo) apt-get update && $(command -v sudo) env DEBIAN_FRONTEND=noninteractive apt-get install -y $(cat '
for command in "${commands[@]}"; do
  [[ $command == "$fetch"* ]] || fail "a command does not fetch the lists first and install through sudo where there is one: $command"
done
# The second command installs every list but CI's own tools (ci.txt).
for list in .ci/packages/*.txt; do
  [ "$list" = .ci/packages/ci.txt ] && continue
  [[ ${commands[1]} == *"$list"* ]] || fail "the second command does not install $list"
done
[[ ${commands[0]} == *".ci/packages/build.txt)"* ]] || fail "the first command does not install .ci/packages/build.txt"
after_install=') && '
tests_part=${commands[1]#*"$after_install"}
[ "$tests_part" = 'cmake -S . -B build -DPELMOR_REQUIRE_TESTS=ON -DPELMOR_REQUIRE_HTSLIB=ON && cmake --build build -j"$(nproc)" && ctest --test-dir build --output-on-failure -j"$(nproc)"' ] ||
  fail "the second command's build and tests are not those .ci/run runs: $tests_part"

# apt-get with empty lists of its own, simulating every installation.
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
cat >"$work/apt.conf" <<EOF
Dir::State::Lists "$work/apt/lists/";
Dir::Cache "$work/apt/cache/";
APT::Get::Simulate "true";
EOF
export APT_CONFIG=$work/apt.conf

# A PATH without sudo (every program of the system's folders but sudo), and
# one with a sudo that records its calls. Its cmake configures as on a
# machine with the first command's packages only: GoogleTest and Google
# Benchmark (the second command's) are hidden from it, so that the build is
# the programs alone, as a user's first build is.
mkdir -p "$work/nosudo" "$work/sudo"
real_cmake=$(command -v cmake)
cat >"$work/nosudo/cmake" <<CMAKE
#!/bin/sh
case " \$* " in
  *" --build "*|*" --install "*|*" -E "*|*" -P "*) exec "$real_cmake" "\$@" ;;
esac
exec "$real_cmake" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON "\$@"
CMAKE
chmod +x "$work/nosudo/cmake"
for folder in /usr/local/sbin /usr/local/bin /usr/sbin /usr/bin /sbin /bin; do
  for program in "$folder"/*; do
    name=${program##*/}
    [ "$name" = sudo ] || [ -e "$work/nosudo/$name" ] || ln -s "$program" "$work/nosudo/$name"
  done
done
printf '#!/bin/sh\necho "$*" >>"%s"\nexec "$@"\n' "$work/sudo.log" >"$work/sudo/sudo"
chmod +x "$work/sudo/sudo"

git clone -q "$root" "$work/clone"

echo "== the first command, as root without sudo"
(cd "$work/clone" && env PATH="$work/nosudo" bash -c "${commands[0]}") >"$work/first.log" 2>&1 ||
  { tail -40 "$work/first.log" >&2; fail "the first command failed"; }
grep -q '^Inst g++ \|^Inst cmake \|g++ is already the newest\|cmake is already the newest' "$work/first.log" ||
  { tail -40 "$work/first.log" >&2; fail "the first command's apt-get install found no g++ or cmake"; }
for file in pelmor.dst stdupgma.tre stdnj.tre daupgma.tre danj.tre; do
  [ -s "$work/clone/run/$file" ] || fail "the first command left no run/$file"
done
[ ! -e "$work/clone/build/tests" ] || fail "the first command built the tests, whose packages are the second command's"

# The manual's blocks that need the first command's build/ and run/ (the
# examples of readme_examples.py run in folders of their own), run there:
# pelmor-tree on the main job's tree file, and the install.
block_after() {
  awk -v mark="$1" '$0 == mark {found = 1; next}
                    found && /^```sh/ {inside = 1; next}
                    inside && /^```/ {exit}
                    inside {print}' README.md
}
for mark in "<!-- not run: needs the set-up command's build/ and run/ -->" "<!-- not run: builds the project -->"; do
  block=$(block_after "$mark")
  [ -n "$block" ] || fail "no block after $mark"
  echo "== $block"
  (cd "$work/clone" && env HOME="$work/home" bash -e -o pipefail -c "$block") >"$work/block.log" 2>&1 ||
    { tail -40 "$work/block.log" >&2; fail "the block after $mark failed"; }
done
[ -s "$work/clone/run/stdnj.svg" ] || fail "pelmor-tree drew no run/stdnj.svg"
for program in pelmor pelmor-run pelmor-tree pelmor-genepop pelmor-vcf; do
  [ -x "$work/home/.local/bin/$program" ] || fail "the install left no ~/.local/bin/$program"
done

echo "== the second command's packages, as a user with sudo"
apt_part="${commands[1]%%"$after_install"*})"
(cd "$work/clone" && env PATH="$work/sudo:$work/nosudo" bash -c "$apt_part") >"$work/second.log" 2>&1 ||
  { tail -40 "$work/second.log" >&2; fail "the second command's apt-get failed"; }
[ "$(head -1 "$work/sudo.log")" = "apt-get update" ] || fail "sudo was not asked to fetch the lists first: $(cat "$work/sudo.log")"
[[ $(sed -n 2p "$work/sudo.log") == "env DEBIAN_FRONTEND=noninteractive apt-get install -y "* ]] ||
  fail "sudo was not asked to install: $(cat "$work/sudo.log")"
lists=${apt_part##*\$(cat }
for package in $(cd "$work/clone" && cat ${lists%)}); do
  grep -q "^Inst $package \|^$package is already the newest" "$work/second.log" ||
    fail "the second command's apt-get install did not find $package"
done
echo "both set-up commands ran as they stand in a clean clone with fresh package lists"
