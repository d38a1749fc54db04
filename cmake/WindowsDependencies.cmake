# What the Windows build takes from the build machine. Boost (Asio),
# websocketpp and nlohmann-json are header-only: their Debian headers are
# linked into a staging folder of their own, so the cross compiler sees those
# three and no other Linux header (glibc's would break the build).

if(SEVRIN_BUILD_GUI)
  message(STATUS "The Qt window is for Linux (Windows has its own): SEVRIN_BUILD_GUI is turned off")
  set(SEVRIN_BUILD_GUI OFF CACHE BOOL "Build the Qt desktop app" FORCE)
endif()

set(SEVRIN_HOST_HEADERS /usr/include CACHE PATH "Where the header-only libraries of the build machine live")
set(staging ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${staging})
foreach(library boost websocketpp nlohmann)
  if(NOT EXISTS ${SEVRIN_HOST_HEADERS}/${library})
    message(FATAL_ERROR "Windows build: ${SEVRIN_HOST_HEADERS}/${library} is missing (run scripts/setup.sh)")
  endif()
  file(CREATE_LINK ${SEVRIN_HOST_HEADERS}/${library} ${staging}/${library} SYMBOLIC)
endforeach()

add_library(sevrin_host_headers INTERFACE)
target_include_directories(sevrin_host_headers SYSTEM INTERFACE ${staging})

# The names the Linux build gets from find_package, so the libraries' own
# CMake files stay the same on both platforms.
add_library(nlohmann_json::nlohmann_json ALIAS sevrin_host_headers)
add_library(Boost::system ALIAS sevrin_host_headers)

add_compile_definitions(
  _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX
  # websocketpp 0.8.2 would fall back to Boost.Thread on MinGW otherwise.
  _WEBSOCKETPP_CPP11_THREAD_)
# The programs then need only the system's own DLLs (a missing
# libwinpthread-1.dll ends a program without a word).
add_link_options(-static)

# GoogleTest from Debian's sources, built with the cross compiler.
macro(sevrin_add_cross_googletest)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Newer GoogleTest sources name their targets this way themselves.
  foreach(library gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
endmacro()
