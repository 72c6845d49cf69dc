# The Debian package: scripts/package.sh runs CPack on the release build and leaves
# build/tolvanne-bench_VERSION_amd64.deb. Shared-library dependencies come from
# dpkg-shlibdeps; the libraries loaded at run time (the GL and EGL dispatch libraries,
# Mesa's drivers), the Japanese font of the dialog and the font of the batch runner's
# plot are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvanne-bench)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tolvanne Dev <dev@tolvanne.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "graphics and sound benchmark with one animated 3D scene")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "tolvanne-bench plays one fixed animated 3D scene on a 33.5-second timeline,\n"
       "over and over, with looping music, and scores each pass: 100 times its mean\n"
       "frame rate. tolvanne-batch runs the same benchmark from scripts and prints\n"
       "measured, machine-readable results; tolvanne-pack and tolvanne-inspect work\n"
       "on its content.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libgl1, libegl1, libgl1-mesa-dri, libvulkan1, mesa-vulkan-drivers | vulkan-icd, fonts-ipafont-gothic | fonts-noto-cjk, fonts-dejavu-core")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
