# Cross-building kaldero.exe for 32-bit Windows with Debian's MinGW-w64 (see
# mingw-w64-x86_64.cmake).
set(KALDERO_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
