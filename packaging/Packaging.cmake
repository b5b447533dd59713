# The Debian package: the programs below /usr/lib/vorgo, whose folder bin/ makes
# /usr/lib/vorgo their installation root. The folders the programs write there are links
# to /etc/vorgo and /var/lib/vorgo, which the package's scripts make and purge.
include(GNUInstallDirs)

set(vorgo_root lib/vorgo)
set(vorgo_programs vorgo vorgolookup vorgo-catalog)
install(TARGETS ${vorgo_programs} RUNTIME DESTINATION ${vorgo_root}/bin)

set(vorgo_links ${CMAKE_BINARY_DIR}/packaging-links)
file(MAKE_DIRECTORY ${vorgo_links}/root ${vorgo_links}/bin)
file(CREATE_LINK /etc/vorgo ${vorgo_links}/root/etc SYMBOLIC)
file(CREATE_LINK /var/lib/vorgo/usr ${vorgo_links}/root/usr SYMBOLIC)
file(CREATE_LINK /var/lib/vorgo/var ${vorgo_links}/root/var SYMBOLIC)
file(CREATE_LINK ../lib/vorgo/bin/vorgo ${vorgo_links}/bin/vorgo SYMBOLIC)
file(CREATE_LINK ../lib/vorgo/bin/vorgo-catalog ${vorgo_links}/bin/vorgo-catalog SYMBOLIC)
install(FILES ${vorgo_links}/root/etc ${vorgo_links}/root/usr ${vorgo_links}/root/var
    DESTINATION ${vorgo_root})
install(FILES ${vorgo_links}/bin/vorgo ${vorgo_links}/bin/vorgo-catalog
    DESTINATION ${CMAKE_INSTALL_BINDIR})

set(packaging ${CMAKE_SOURCE_DIR}/packaging)
install(FILES ${packaging}/vorgo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging}/vorgo.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${packaging}/systemd/vorgolookup.service ${packaging}/systemd/vorgolookup.timer
    DESTINATION lib/systemd/user)
install(FILES ${packaging}/systemd/vorgo-install.service ${packaging}/systemd/vorgo-install.timer
    DESTINATION lib/systemd/system)
install(FILES ${packaging}/registry.ini ${packaging}/nginx/quendra-updates.conf
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${packaging}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${packaging}/debian/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vorgo)

# Compressed as Debian wants them (gzip -9n: best, without name or time stamp), when the
# package is made, so that an edited source is never packed stale.
set(vorgo_compressed ${CMAKE_BINARY_DIR}/packaging-compressed)
function(vorgo_install_compressed source name destination)
    set(compressed ${vorgo_compressed}/${name}.gz)
    install(CODE "file(MAKE_DIRECTORY \"${vorgo_compressed}\")
        execute_process(COMMAND gzip -9n --stdout \"${source}\" OUTPUT_FILE \"${compressed}\"
            COMMAND_ERROR_IS_FATAL ANY)")
    install(FILES ${compressed} DESTINATION ${destination})
endfunction()
vorgo_install_compressed(${packaging}/debian/changelog changelog.Debian ${CMAKE_INSTALL_DOCDIR})
foreach(page vorgo vorgo-catalog)
    configure_file(${packaging}/man/${page}.1.in ${CMAKE_BINARY_DIR}/packaging-man/${page}.1 @ONLY)
    vorgo_install_compressed(${CMAKE_BINARY_DIR}/packaging-man/${page}.1 ${page}.1
        ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorgo)
set(CPACK_PACKAGE_VENDOR "Quendra")
set(CPACK_PACKAGE_CONTACT "Quendra <supporto@quendra.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "update system of the Quendra school suite")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "vorgo downloads package archives from the update server and installs them;\n"
    "vorgolookup looks for new packages after login and daily and offers them;\n"
    "vorgo-catalog shows, builds and publishes package catalogues.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The Debian revision: the version of packaging/debian/changelog's latest entry is
# ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not linked, but needed at run time: the platform plugins that open windows, the
# certificate store that https checks against, and addgroup for the install script.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, ca-certificates, adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging}/debian/postinst ${packaging}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

if(VORGO_TESTS)
    set(package_test_options)
    if(VORGO_CATALOGUE_PUBLIC_KEY)
        list(APPEND package_test_options --catalogue-key ${VORGO_CATALOGUE_PUBLIC_KEY})
    endif()
    add_test(NAME debian_package
        COMMAND ${packaging}/test-package.sh ${package_test_options} ${CMAKE_BINARY_DIR}
                ${vorgo_programs})
    set_tests_properties(debian_package PROPERTIES TIMEOUT 300)
endif()
