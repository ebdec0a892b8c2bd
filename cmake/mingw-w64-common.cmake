# What both Windows targets share: the compilers, where the target's libraries are, a static
# runtime (kaldero.exe runs alone, with no MinGW DLL beside it), and Wine to run what is built.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${KALDERO_MINGW_TRIPLET})
set(CMAKE_C_COMPILER ${KALDERO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KALDERO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KALDERO_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KALDERO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Header-only packages of the build machine (nlohmann-json for the tests) are found there.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Test programs (gtest_discover_tests, ctest) run under Wine, quietly.
find_program(KALDERO_WINE NAMES wine wine64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEDEBUG=-all ${KALDERO_WINE})
