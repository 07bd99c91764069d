# Installation and the Debian package. The application's own install rules (binary, desktop
# entry with the velmora: URL scheme, icon, sounds) sit next to its target; this file adds the
# packaging: `cmake --install <build> --prefix <dir>` installs, `cpack` in the build makes a .deb.

# The status icons travel inside the binary; the installed copies are for themes and launchers
# that look them up by name.
if(TARGET velmora)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/ DESTINATION share/velmora/icons
    FILES_MATCHING PATTERN "*.svg")
  # Lets the user at the active seat create the virtual keyboard that pastes where nothing else can.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/70-velmora-uinput.rules DESTINATION lib/udev/rules.d)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Push-to-talk dictation for the Linux desktop (X11 and Wayland)")
set(CPACK_PACKAGE_DESCRIPTION
  "Hold a key, speak, let go: the recognised text is pasted where the caret is, and the former\n clipboard is put back. Speech goes to a recognition service, streamed or uploaded.")
set(CPACK_PACKAGE_CONTACT "Velmora developers <velmora@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Libraries it links against become Depends through dpkg-shlibdeps; what Qt loads at run time
# (the SVG icon plugin, the QML modules of the setup window) has to be named.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt6svg6, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-templates, qml6-module-qtquick-window, qml6-module-qtqml")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, at-spi2-core, libcanberra-pulse")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-utils")
# Only what `install` rules name goes in: tests and tools stay out.
set(CPACK_STRIP_FILES ON)
include(CPack)
