# Cross-compiles for Windows x64 with mingw-w64 (posix threads, so std::thread
# and std::mutex work) and runs the test programs under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SEVRIN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SEVRIN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SEVRIN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${SEVRIN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SEVRIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The wrapper gives every run the build tree's own prefix and a quiet Wine;
# ctest and gtest_discover_tests both go through it.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
