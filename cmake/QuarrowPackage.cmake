# What a desktop needs installed, `cmake --install` and the Debian package
# alike: the program, its menu entry, its icon in the sizes a desktop asks
# for, and the entry software centres list. Included from the top-level
# CMakeLists.txt, after project() has named and described the program.
include(GNUInstallDirs)

set(QUARROW_PACKAGE_NAME quarrow)
# Software centres know the program by a reversed domain name: its maker's.
set(QUARROW_APPSTREAM_ID test.quarrow.Quarrow)

install(TARGETS quarrow RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The menu entry and the software-centre entry.
string(JOIN "</p>\n    <p>" paragraphs ${QUARROW_DESCRIPTION})
set(QUARROW_METAINFO_DESCRIPTION "    <p>${paragraphs}</p>")
configure_file(${PROJECT_SOURCE_DIR}/resources/quarrow.desktop.in
  ${PROJECT_BINARY_DIR}/quarrow.desktop @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/quarrow.metainfo.xml.in
  ${PROJECT_BINARY_DIR}/${QUARROW_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quarrow.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/${QUARROW_APPSTREAM_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# What Debian asks of every package's documentation folder: who made the
# program and under what terms (the machine-readable copyright format), and
# its changes, compressed as dpkg-dev's tools compress them (no name or time
# in the gzip header, so the same sources make the same package).
string(SUBSTRING ${QUARROW_RELEASE_DATE} 0 4 QUARROW_RELEASE_YEAR)
execute_process(COMMAND date -u -R -d "${QUARROW_RELEASE_DATE}"
  OUTPUT_VARIABLE QUARROW_RELEASE_TIME OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(doc_tree ${PROJECT_BINARY_DIR}/doc)
configure_file(${PROJECT_SOURCE_DIR}/resources/copyright.in ${doc_tree}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/changelog.in ${doc_tree}/changelog @ONLY)
execute_process(COMMAND gzip -9 -n -c ${doc_tree}/changelog
  OUTPUT_FILE ${doc_tree}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${doc_tree}/copyright ${doc_tree}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${QUARROW_PACKAGE_NAME})

# The icon theme's pictures, drawn at build time from the drawing the
# program's windows carry (src/application/appicon.cpp), so there is one.
set(icon_sizes 16 22 24 32 48 64 128 256)
set(icon_tree ${PROJECT_BINARY_DIR}/icons)
set(icon_files)
foreach(size IN LISTS icon_sizes)
  list(APPEND icon_files ${icon_tree}/${size}x${size}/apps/quarrow.png)
endforeach()
add_executable(make_icon ${PROJECT_SOURCE_DIR}/tools/make_icon.cpp)
target_link_libraries(make_icon PRIVATE quarrow_application)
add_custom_command(OUTPUT ${icon_files}
  COMMAND make_icon ${icon_tree} ${icon_sizes}
  DEPENDS make_icon
  COMMENT "Drawing the icon in the sizes of the icon theme"
  VERBATIM)
add_custom_target(quarrow_icons ALL DEPENDS ${icon_files})
install(DIRECTORY ${icon_tree}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

# The Debian package: quarrow_<version>_<arch>.deb, made by
# `cpack --config BUILD/CPackConfig.cmake` (./build.sh package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QUARROW_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR ${QUARROW_MAKER})
set(CPACK_PACKAGE_CONTACT ${QUARROW_CONTACT})
string(JOIN "\n\n" CPACK_PACKAGE_DESCRIPTION ${QUARROW_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The tested build, without its debugging information.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# dpkg-shlibdeps finds the libraries the program links. Qt loads its
# platform plugins (X11, offscreen) at run time, where that tool cannot see
# them, and without one the program cannot start.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
# Loaded at run time too, and not needed everywhere: Qt's Wayland platform
# (else a Wayland session runs the program through Xwayland), and the fonts
# that stand in for the windows' Tahoma and Arial.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, fonts-liberation2")
# cpack installs the build tree as `cmake --install` does, and that writes the
# list of the files it installed into the build tree. Named by the component
# (every rule above is in the default one), cpack's list goes to
# install_manifest_Unspecified.txt, and the install_manifest.txt that a
# `cmake --install` left, which uninstalls it, stays as it was.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
# Nor does cpack build: it packages what was built (./build.sh package builds
# the program and its icons first), so a test that packages this tree never
# starts a build of it. (`make install` then installs without building too.)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
