# Sourced by scripts/run and scripts/test: configures a build tree.
#
# configure_tree DIR CMAKE-ARGS...
# Every tree is built by Ninja, which compiles a program's sources while the
# libraries it links are still being made (Make waits for them), so all
# processors stay busy through a build. A tree that another generator made
# is made anew: CMake cannot switch a tree's generator.
# Every tree is compiled by clang (CC and CXX choose another compiler): it
# compiles these sources in about four fifths of g++'s time, the tests in
# half, and builds the sanitizer trees' fuzzers. A tree that another
# compiler made is made anew, as CMake keeps a tree's first compiler.
configure_tree() {
  local dir=$1 cc=${CC:-clang} cxx=${CXX:-clang++} made
  shift
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt"; then
    echo "-- $dir was made by another generator: making it anew"
    rm -rf "$dir"
  fi
  if [ -f "$dir/CMakeCache.txt" ]; then
    made=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$dir/CMakeCache.txt")
    if [ -n "$made" ] && [ "$(readlink -f "$made")" != "$(readlink -f "$(command -v "$cxx")")" ]; then
      echo "-- $dir was made with another compiler: making it anew"
      rm -rf "$dir"
    fi
  fi
  CC=$cc CXX=$cxx cmake -G Ninja -S . -B "$dir" "$@" >/dev/null
}

# build_tree DIR JOBS TARGET...
# Ninja writes the compilers' messages to its own output: that goes to
# DIR/build.log, and a failed build shows what failed.
build_tree() {
  local dir=$1 jobs=$2
  shift 2
  cmake --build "$dir" -j"$jobs" --target "$@" >"$dir/build.log" 2>&1 || {
    grep -A 60 '^FAILED: ' "$dir/build.log" | head -n 300 || tail -n 100 "$dir/build.log"
    echo "build of $dir failed (log: $dir/build.log)"
    return 1
  }
}
