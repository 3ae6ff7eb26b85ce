# The Debian package, built by CPack from the install rules (scripts/package.sh
# makes it from a Release build of the program alone). dpkg-shlibdeps fills
# in the shared libraries the executable links; what the program loads at run
# time is named by hand: Qt's X11 platform plugin, and a sound server, which
# it never starts itself.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmarsh)
set(CPACK_PACKAGE_VENDOR "The Quillmarsh developers")
set(CPACK_PACKAGE_CONTACT "The Quillmarsh developers <support@quillmarsh.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop sound recorder for WAV and MP3 files")
set(CPACK_PACKAGE_DESCRIPTION
    "Quillmarsh records what the chosen input line delivers, to an uncompressed
WAV file or, encoded while it records, to an MP3 file. It keeps a list of the
recordings with their size and duration, plays them back, and renames, copies
and deletes them. A level meter shows the input while a recording runs, a
recording can stop by itself after a set time, and global hot keys start,
pause and stop a recording while another program has the focus.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QM_HOMEPAGE_LINK})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")

include(CPack)
