# What `cmake --install` puts where, and the packages CPack makes of it.
# Windows: a zip with the programs at its top, beside the README and a sample
# settings file. The Linux package is configured in the else branch.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME sevrin)
set(CPACK_PACKAGE_VENDOR "Sevrin")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bridge between a Dravix launch monitor and PC golf simulators")
set(CPACK_PACKAGE_CONTACT "Sevrin developers <dev@sevrin.invalid>")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # Debug information stays in the build tree; the zip is a tenth the size without it.
  set(CPACK_STRIP_FILES TRUE)
  set(CPACK_PACKAGE_FILE_NAME sevrin-${PROJECT_VERSION}-windows-x64)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/sevrin.sample.json
          DESTINATION .)
else()
  # The Linux package joins here.
endif()

include(CPack)
