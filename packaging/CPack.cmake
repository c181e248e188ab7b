# The Debian package vyro_<version>_amd64.deb: `cpack -G DEB` in a Release
# tree (scripts/package). Library dependencies come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vyro)
set(CPACK_PACKAGE_VENDOR Orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and editor for QlikView QVD and QVX table files")
set(CPACK_PACKAGE_DESCRIPTION
  "Vyro opens QlikView QVD and QVX table files in tabs of one window, edits,\n\
searches and saves them, and exports them as text, XML, SQL or Excel\n\
workbooks. vyro-cli runs the same engine from a terminal, and\n\
vyro-thumbnailer gives file managers a picture of a table's first records.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Orvane <vyro@orvane.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt draws text with whatever fonts fontconfig finds; the thumbnails need one.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils")
include(CPack)
