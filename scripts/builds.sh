# The project's two build trees, sourced by scripts/run and scripts/test. Both configure build/
# with the same cache, so that neither rebuilds what the other built.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# build/: optimised, with g++, the programs, tests and benchmarks.
configure_build() {
  cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORPA_WERROR=ON >/dev/null
}

# build-asan/: clang with AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets.
configure_asan_build() {
  cmake -S "$top" -B "$top/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DVORPA_SANITIZE=ON -DVORPA_WERROR=ON -DVORPA_BENCH=OFF >/dev/null
}
