# Writes a C++ source holding the page's files as byte arrays, so that the
# programs carry the page inside them (no folder to install, the same on the
# Windows cross build). Run as a script:
#   cmake -DSOURCE_DIR=<www> -DOUTPUT=<file.cpp> [-DEXTRA_SOURCE=<file> -DEXTRA_NAME=<name>]
#         -P EmbedPageFiles.cmake
# Each file gets its path below SOURCE_DIR ("/index.html") and a strong ETag
# from its SHA-256; EXTRA_SOURCE, kept elsewhere, is served as /EXTRA_NAME.
file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
set(sources "")
foreach(name IN LISTS files)
  list(APPEND sources "${SOURCE_DIR}/${name}")
endforeach()
if(EXTRA_SOURCE)
  list(APPEND files "${EXTRA_NAME}")
  list(APPEND sources "${EXTRA_SOURCE}")
endif()
set(arrays "")
set(table "")
set(index 0)
foreach(name source IN ZIP_LISTS files sources)
  file(READ "${source}" hex HEX)
  file(SHA256 "${source}" digest)
  string(SUBSTRING "${digest}" 0 20 tag)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Keep the lines of the generated file short.
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const unsigned char kFile${index}[] = {\n${bytes}0};\n")
  string(APPEND table "    {\"/${name}\", kFile${index}, ${size}, \"\\\"${tag}\\\"\"},\n")
  math(EXPR index "${index} + 1")
endforeach()
set(text "// Made by cmake/EmbedPageFiles.cmake from src/web/www at build time.\n")
string(APPEND text "#include \"web/PageFiles.h\"\n\nnamespace sevrin {\nnamespace {\n\n${arrays}\n}  // namespace\n\n")
string(APPEND text "const PageFile PageFiles::kFiles[] = {\n${table}};\n")
string(APPEND text "const std::size_t PageFiles::kCount = ${index};\n\n}  // namespace sevrin\n")
# Only a changed text touches the file, so nothing rebuilds without need.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
