# Imported targets for the Debian packages the libraries link.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS thread filesystem system regex date_time)

pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LOG4CPLUS REQUIRED IMPORTED_TARGET log4cplus)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(USBMUXD REQUIRED IMPORTED_TARGET libusbmuxd-2.0)
pkg_check_modules(IMOBILEDEVICE REQUIRED IMPORTED_TARGET libimobiledevice-1.0)
# MediaInfoLib is built with UNICODE; its pkg-config flags say so and carry the define to every user.
pkg_check_modules(MEDIAINFO REQUIRED IMPORTED_TARGET libmediainfo)
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET libudev)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
# Picture codecs of the iOS library's image core.
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng16)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(GIF REQUIRED IMPORTED_TARGET libgif)
pkg_check_modules(OPENJP2 REQUIRED IMPORTED_TARGET libopenjp2)
pkg_check_modules(WMF REQUIRED IMPORTED_TARGET libwmf)
pkg_check_modules(DE265 REQUIRED IMPORTED_TARGET libde265)
find_library(TAVRO_YUV_LIBRARY yuv REQUIRED)

# Libraries every copy of the common code links.
add_library(tavro_common_deps INTERFACE)
target_link_libraries(tavro_common_deps INTERFACE
  Boost::thread Boost::filesystem Boost::system Boost::regex Boost::date_time
  PkgConfig::JSONCPP PkgConfig::SQLITE3 PkgConfig::CURL PkgConfig::OPENSSL
  PkgConfig::LIBARCHIVE PkgConfig::LOG4CPLUS PkgConfig::ZLIB PkgConfig::PLIST Threads::Threads ${CMAKE_DL_LIBS})
