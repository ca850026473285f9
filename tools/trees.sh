# Configures and builds the named trees under $BUILD (sourced by tools/test,
# tools/run, tools/fuzz and tools/bench).
: "${ROOT:?}" "${BUILD:?}" "${JOBS:=$(nproc)}"

tree_options() {
  case $1 in
    win64) echo "-DCMAKE_TOOLCHAIN_FILE=$ROOT/cmake/toolchain-x86_64-w64-mingw32.cmake" ;;
    win32) echo "-DCMAKE_TOOLCHAIN_FILE=$ROOT/cmake/toolchain-i686-w64-mingw32.cmake" ;;
    host)  echo "-DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc" ;;
    fuzz)  echo "-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DEVANTOR_FUZZ=ON" ;;
    bench) echo "-DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc -DEVANTOR_BENCH=ON" ;;
  esac
}

# Configure every time: it is quick, and the Windows trees pick a free X
# display for the Wine session then.
configure_tree() {
  local tree=$1
  mkdir -p "$BUILD"
  # shellcheck disable=SC2046
  cmake -S "$ROOT" -B "$BUILD/$tree" -G Ninja $(tree_options "$tree") \
    ${EVANTOR_CMAKE_ARGS:-} >"$BUILD/$tree.configure.log" 2>&1 || {
      cat "$BUILD/$tree.configure.log"; echo "configure of $tree failed"; return 1; }
}

configure_and_build() {
  local tree
  for tree in "$@"; do
    echo "== $tree: configure and build"
    configure_tree "$tree" || return 1
    cmake --build "$BUILD/$tree" -j "$JOBS" || { echo "build of $tree failed"; return 1; }
  done
}
