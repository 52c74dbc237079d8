# The Debian package: `cpack --config build/CPackConfig.cmake` (or
# `cmake --build build --target package`) writes
# quorvane-ostrelink_<version>_amd64.deb into the build folder. Its library
# dependencies are found by dpkg-shlibdeps; the post-install step lets the
# program send ICMP echo requests without root, as Debian's ping package does.

set(QVOL_DEB_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quorvane-ostrelink)

# Debian's policy wants the copyright file, the changelog and the manual
# pages, the last two compressed (gzip -n: no time stamp, reproducible).
set(QVOL_DEB_GZ_DIR ${CMAKE_BINARY_DIR}/packaging)
set(QVOL_DEB_GZ_FILES)
foreach(name changelog quorvane-ostrelink.1 qvol-reg.1)
  set(out ${QVOL_DEB_GZ_DIR}/${name}.gz)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QVOL_DEB_GZ_DIR}
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" gzip ${CMAKE_CURRENT_LIST_DIR}/${name} ${out}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${name}
    VERBATIM)
  list(APPEND QVOL_DEB_GZ_FILES ${out})
endforeach()
add_custom_target(qvol-package-docs ALL DEPENDS ${QVOL_DEB_GZ_FILES})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${QVOL_DEB_GZ_DIR}/changelog.gz
        DESTINATION ${QVOL_DEB_DOC_DIR} COMPONENT desktop)
install(FILES ${QVOL_DEB_GZ_DIR}/quorvane-ostrelink.1.gz ${QVOL_DEB_GZ_DIR}/qvol-reg.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT desktop)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane-ostrelink)
set(CPACK_PACKAGE_VENDOR "Quorvane Group")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quorvane Group <support@quorvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "notification-area Internet connection and traffic monitor")
set(CPACK_PACKAGE_DESCRIPTION
    "Watches the Internet connection from the notification area (connected,\n"
    "disconnected, name resolution failing), measures the traffic of one network\n"
    "adapter, keeps daily statistics, raises notifications at daily or monthly\n"
    "thresholds and shows all-time and per-period statistics with export and\n"
    "import. The user interface is in Russian.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the window system
# plug-ins (X11, and Wayland, where the program runs natively), setcap for
# the post-install step, and libcanberra (opened with the first sound).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-wayland, libcap2-bin, libcanberra0")
# The system's ping is the probe's last resort; the Russian translation of
# the message boxes' buttons.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "iputils-ping, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
