# The Debian package (cpack -G DEB): what `cmake --install` puts in place, plus the Debian
# documentation files. Dependencies come from dpkg-shlibdeps on the installed executable and shell module.
include(GNUInstallDirs)

set(TESK_DEB_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tesk-desktop)
set(TESK_DEB_STAGE ${CMAKE_CURRENT_BINARY_DIR}/deb)

# The changelog's entry and the manual page's header: the release's version, date and notes.
include(${CMAKE_CURRENT_LIST_DIR}/../release-entry.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${TESK_DEB_STAGE}/changelog @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tesk-desktop.1.in ${TESK_DEB_STAGE}/tesk-desktop.1 @ONLY)
# Compressed without names or time stamps, so the package is reproducible.
add_custom_command(
  OUTPUT ${TESK_DEB_STAGE}/changelog.gz ${TESK_DEB_STAGE}/tesk-desktop.1.gz
  COMMAND gzip -9nc ${TESK_DEB_STAGE}/changelog > ${TESK_DEB_STAGE}/changelog.gz
  COMMAND gzip -9nc ${TESK_DEB_STAGE}/tesk-desktop.1 > ${TESK_DEB_STAGE}/tesk-desktop.1.gz
  DEPENDS ${TESK_DEB_STAGE}/changelog ${TESK_DEB_STAGE}/tesk-desktop.1
  COMMENT "Compressing the changelog and the manual page")
add_custom_target(tesk_deb_docs ALL DEPENDS ${TESK_DEB_STAGE}/changelog.gz ${TESK_DEB_STAGE}/tesk-desktop.1.gz)

install(FILES ${TESK_DEB_STAGE}/tesk-desktop.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${TESK_DEB_STAGE}/changelog.gz DESTINATION ${TESK_DEB_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tesk-desktop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tesk <desktop@tesk.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "native desktop shell for the Tesk stock-research service")
set(CPACK_PACKAGE_DESCRIPTION
    "Shows the Tesk web application in its own window on the system web engine,\n"
    "keeps one running copy per session and opens tesk: links in it.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.tesk.app")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/drop-comment-section.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
