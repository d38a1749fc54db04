# What `cmake --install` puts where, and the packages CPack makes of it.
# Windows: a zip with the programs at its top, beside the README and a sample
# settings file, and a setup that installs the same files. The Linux package
# is configured in the else branch.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME sevrin)
set(CPACK_PACKAGE_VENDOR "Sevrin")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bridge between a Dravix launch monitor and PC golf simulators")
set(CPACK_PACKAGE_CONTACT "Sevrin developers <dev@sevrin.invalid>")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)

if(WIN32)
  set(CPACK_GENERATOR ZIP NSIS)
  # Debug information stays in the build tree; the zip is a tenth the size without it.
  set(CPACK_STRIP_FILES TRUE)
  set(CPACK_PACKAGE_FILE_NAME sevrin-${PROJECT_VERSION}-windows-x64)
  # Names the setup apart from the zip.
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackWindowsOptions.cmake)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/golfers-guide.md
                ${PROJECT_SOURCE_DIR}/docs/sevrin.sample.json
          DESTINATION .)

  # The setup: the same files under Program Files\Sevrin, one Start-menu
  # entry for the desktop app and an uninstaller listed in Windows' Apps.
  # The key without the version, so that a newer setup replaces the entry.
  set(CPACK_PACKAGE_INSTALL_DIRECTORY Sevrin)
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Sevrin)
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  set(CPACK_NSIS_MENU_LINKS sevrin.exe Sevrin)
  set(CPACK_NSIS_INSTALLED_ICON_NAME sevrin.exe)
  set(sevrin_ico ${PROJECT_BINARY_DIR}/src/shell/win32/resources/sevrin.ico)
  set(CPACK_NSIS_MUI_ICON ${sevrin_ico})
  set(CPACK_NSIS_MUI_UNIICON ${sevrin_ico})
  # A 64-bit setup: the programs are 64-bit only, and it sees the 64-bit
  # registry and Program Files as they are.
  set(CPACK_NSIS_DEFINES "Target amd64-unicode")
  # CPack's own placeholder licence would be shown otherwise.
  set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
  # Written to CPack's settings as they are, quotes and backslashes included.
  set(CPACK_VERBATIM_VARIABLES ON)
  # CPack's template always adds an Uninstall shortcut; Windows lists the
  # uninstaller in its Apps settings, and the Start menu keeps to the app.
  set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "Delete \"$SMPROGRAMS\\$STARTMENU_FOLDER\\Uninstall.lnk\"")
  # The launch monitor answers discovery on the bridge's local UDP ports; on
  # a direct cable or the device's hotspot (an unidentified, public network)
  # Windows' firewall would drop the answers, or ask on the first start. One
  # inbound rule per program that runs the bridge, for all profiles, only
  # from the local subnet. A rule of an earlier install goes first, so that
  # an update leaves one rule, and the uninstaller takes them away.
  set(sevrin_firewall_ports 19000-19001)
  foreach(program sevrin.exe sevrin-bridge.exe)
    set(rule "name=\"Sevrin (${program})\"")
    set(netsh "nsExec::ExecToLog '\"$SYSDIR\\netsh.exe\" advfirewall firewall")
    string(APPEND CPACK_NSIS_EXTRA_INSTALL_COMMANDS
      "\n${netsh} delete rule ${rule}'\nPop $0"
      "\n${netsh} add rule ${rule} dir=in action=allow program=\"$INSTDIR\\${program}\""
      " protocol=UDP localport=${sevrin_firewall_ports} remoteip=localsubnet profile=any'\nPop $0")
    string(APPEND CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "\n${netsh} delete rule ${rule}'\nPop $0")
  endforeach()
else()
  include(${CMAKE_CURRENT_LIST_DIR}/ManPages.cmake)
  set(SEVRIN_LINUX_FILES ${PROJECT_SOURCE_DIR}/packaging/linux)
  install(FILES ${SEVRIN_LINUX_FILES}/invalid.sevrin.Sevrin.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/golfers-guide.md
                ${PROJECT_SOURCE_DIR}/docs/sevrin.sample.json ${SEVRIN_LINUX_FILES}/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # What only the Debian package holds: its files name /usr/bin and /etc
  # outright, so a plain `cmake --install` (prefix /usr/local) leaves them out.
  set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
  add_custom_command(
    OUTPUT ${changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${SEVRIN_LINUX_FILES}/changelog ${changelog}
    DEPENDS ${SEVRIN_LINUX_FILES}/changelog
    VERBATIM)
  add_custom_target(deb_changelog ALL DEPENDS ${changelog})
  install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${SEVRIN_LINUX_FILES}/sevrin-bridge.service
          DESTINATION lib/systemd/system COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${SEVRIN_LINUX_FILES}/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME sevrin
          COMPONENT deb EXCLUDE_FROM_ALL)
  # Holds credentials: root's alone. The service gets it as a credential.
  install(FILES ${SEVRIN_LINUX_FILES}/sevrin.json DESTINATION /etc/sevrin
          PERMISSIONS OWNER_READ OWNER_WRITE COMPONENT deb EXCLUDE_FROM_ALL)
  file(WRITE ${PROJECT_BINARY_DIR}/packaging/conffiles "/etc/sevrin/sevrin.json\n")

  set(CPACK_GENERATOR DEB)
  # One package of the programs and the Debian-only files.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL ${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME} deb)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://sevrin.invalid/)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Shot history opens the page in the default browser through xdg-open.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
  set(CPACK_STRIP_FILES TRUE)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
  # The maintainer scripts reload systemd and restart or stop a running
  # service; none enables or starts it.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/conffiles
      ${SEVRIN_LINUX_FILES}/postinst ${SEVRIN_LINUX_FILES}/prerm ${SEVRIN_LINUX_FILES}/postrm)
  string(CONCAT CPACK_PACKAGE_DESCRIPTION
      "Sevrin finds a Dravix golf launch monitor on the network, keeps a link to it\n"
      "and passes every readiness change and every shot to the golf simulator on\n"
      "this computer: GSPro Open Connect, E6 Connect, ProTee or Creative Golf.\n"
      "The desktop app shows the launch monitor's state in a small window;\n"
      "sevrin-bridge runs the same bridge in a terminal or as a system service.\n"
      "dravix-emulator and sim-listener stand in for the device and the simulator.")
endif()

include(CPack)
