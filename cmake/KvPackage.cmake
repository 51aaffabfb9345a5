# The Debian package of an existing build: `cpack --config
# <build>/CPackConfig.cmake` (scripts/package) packs what `cmake --install`
# puts under /usr, so that packaging reuses the build instead of building
# again from source as dpkg-buildpackage would.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvdsp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER
    "Kelvora DSP Example maintainers <maintainers@users.noreply.c-seed-f70dd3a4.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control window of a computer-controlled radio receiver")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Opens a receiver by device number, tunes it to a typed frequency, picks one"
    "of six modes, sets volume and power and shows two signal meters; on a"
    "receiver with a DSP, records its audio into a raw file or plays one back."
    "Its radio library offers a simulated band, CAT receivers through Hamlib and"
    "SDRs through SoapySDR, heard on the sound output; the SoapySDR module"
    "kvband serves the simulated band to every SoapySDR program.")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries every binary links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The one need no binary shows: the window's layout is drawn for this font's metrics.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-pulse | pulseaudio")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "soapysdr-tools, libhamlib-utils")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
