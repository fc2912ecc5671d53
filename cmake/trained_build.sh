#!/usr/bin/env bash
# A Release build without tests whose optimiser knows where the programs
# spend their time: the nine programs are built instrumented in BUILD-train,
# run by cmake/train.sh, and the profile merged from that run guides the
# build in BUILD (clang's profile-guided optimisation: the per-record paths
# of the utilities and rmutil are laid out and inlined by what they did).
# Needs clang++ and the llvm-profdata beside it; with another compiler, or
# with PGO=0 in the environment, BUILD is the plain Release build.
#
#   bash cmake/trained_build.sh BUILD COMPILER PREFIX JOBS [TARGET...]
#
# Builds the TARGETs, or everything without them. A training run that
# fails leaves BUILD untrained and says so; it never fails the build.
set -euo pipefail
if [ $# -lt 4 ]; then
  echo "usage: trained_build.sh BUILD COMPILER PREFIX JOBS [TARGET...]" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$1
compiler=$2
prefix=$3
jobs=$4
shift 4
targets=("$@")
train=$build-train
programs=(mailfix mailconv mailpurge usernew userconv bullconv fwdnew fwdload rmutil)

configure() {
  local tree=$1
  shift
  cmake -S "$source_dir" -B "$tree" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DBBS_TESTS=OFF "$@" >/dev/null
}

build_targets() {
  if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$build" -j "$jobs" --target "${targets[@]}"
  else
    cmake --build "$build" -j "$jobs"
  fi
}

untrained() {
  echo "trained build: $1; $build is built without a profile" >&2
  configure "$build" -DBBS_PROFILE_GENERATE= -DBBS_PROFILE_USE=
  build_targets
  exit 0
}

# The merger must be the one of the compiler's own version: profiles of
# another version are refused.
compiler_path=$(command -v "$compiler" || true)
profdata=
if [ -n "$compiler_path" ]; then
  profdata=$(dirname "$(readlink -f "$compiler_path")")/llvm-profdata
fi
[ "${PGO:-1}" != 0 ] || untrained "PGO=0"
[[ "$("$compiler" --version 2>/dev/null)" == *clang* ]] || untrained "$compiler is not clang++"
[ -x "$profdata" ] || untrained "no llvm-profdata beside $compiler_path"

profiles=$(mkdir -p "$train" && cd "$train" && pwd)/profiles
configure "$train" -DBBS_PROFILE_GENERATE="$profiles" -DBBS_PROFILE_USE=
cmake --build "$train" -j "$jobs" --target "${programs[@]}"
rm -rf "$profiles"
bash "$source_dir/cmake/train.sh" "$train" >"$train/training.log" 2>&1 ||
  untrained "the training run failed (see $train/training.log)"
"$profdata" merge -o "$train/programs.profdata" "$profiles"/*.profraw ||
  untrained "the profiles of the training run could not be merged"
rm -rf "$profiles" "$train/training"  # a hundred megabytes of data and raw profiles

# The build cannot see that a profile changed under the same name: a new
# one rebuilds everything.
mkdir -p "$build"
profile=$(cd "$build" && pwd)/programs.profdata
if ! cmp -s "$train/programs.profdata" "$profile"; then
  cp "$train/programs.profdata" "$profile"
  if [ -f "$build/build.ninja" ]; then cmake --build "$build" --target clean >/dev/null; fi
fi
configure "$build" -DBBS_PROFILE_GENERATE= -DBBS_PROFILE_USE="$profile"
build_targets
