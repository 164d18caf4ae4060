# Third-party libraries, all from Debian packages. Each becomes an imported target; a target links
# only what it uses.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(X11 REQUIRED)
find_package(Poco CONFIG REQUIRED COMPONENTS Foundation Net NetSSL Crypto JSON Util)

pkg_check_modules(VPX REQUIRED IMPORTED_TARGET vpx)
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
# Screencast frames: a decoder that reports damaged input instead of failing on it.
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
# sd-bus, for the system's sleep and wake from logind.
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(PIPEWIRE REQUIRED IMPORTED_TARGET libpipewire-0.3)

add_library(tavesk::vpx ALIAS PkgConfig::VPX)
add_library(tavesk::opus ALIAS PkgConfig::OPUS)
add_library(tavesk::webp ALIAS PkgConfig::WEBP)

# The narrow OpenCV -dev packages ship no CMake config: find the headers and the three libraries.
# The video I/O library (which brings some 240 libraries of media frameworks with it) is apart:
# only the camera's capture module and the tests' video writer link it.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
add_library(tavesk_opencv INTERFACE)
foreach(_cvmod core imgproc videoio)
    find_library(OPENCV_${_cvmod}_LIBRARY opencv_${_cvmod} REQUIRED)
endforeach()
target_link_libraries(tavesk_opencv INTERFACE "${OPENCV_core_LIBRARY}" "${OPENCV_imgproc_LIBRARY}")
target_include_directories(tavesk_opencv SYSTEM INTERFACE "${OPENCV_INCLUDE_DIR}")
add_library(tavesk::opencv ALIAS tavesk_opencv)
add_library(tavesk_opencv_videoio INTERFACE)
target_link_libraries(tavesk_opencv_videoio INTERFACE tavesk_opencv "${OPENCV_videoio_LIBRARY}")
add_library(tavesk::opencv_videoio ALIAS tavesk_opencv_videoio)
