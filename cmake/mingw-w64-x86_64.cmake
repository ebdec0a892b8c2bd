# Cross-building kaldero.exe for 64-bit Windows with Debian's MinGW-w64 (the -posix compilers,
# whose runtime gives std::thread). Use: cmake -S . -B build-win64 --preset windows-x64, or
# -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake.
set(KALDERO_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
