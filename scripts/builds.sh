# The project's two build trees, sourced by scripts/run and scripts/test; each is a preset of
# CMakePresets.json, where IDEs find them too.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# build/: optimised, with g++, the programs, tests and benchmarks.
configure_build() {
  (cd "$top" && cmake --preset default >/dev/null)
}

# build-asan/: clang with AddressSanitizer, UndefinedBehaviorSanitizer and clang-tidy, and the
# fuzz targets.
configure_asan_build() {
  (cd "$top" && cmake --preset asan >/dev/null)
}
