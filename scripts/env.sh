# Sourced by the scripts: build environment shared by test.sh, run-demo.sh and CI.
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# ccache hits across clones in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$repo_root"
export CCACHE_NOHASHDIR=true
jobs=$(nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$jobs}"
