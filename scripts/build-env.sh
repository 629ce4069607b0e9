# Sourced by test.sh and run.sh from the top of the tree: installs what is missing, then
# configures and builds the build tree. Call qb_build with any extra `cmake --build` arguments
# (e.g. --target Quillbell); afterwards $build is the tree (QB_BUILD_DIR, default build/).

qb_build() {
  local top=$PWD
  bash scripts/setup.sh
  build=$(realpath -m "${QB_BUILD_DIR:-build}")
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" >/dev/null
  cmake --build "$build" -j"$(nproc)" "$@"
}
