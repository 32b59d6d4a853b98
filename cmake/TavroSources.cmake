# Source sets. Folders are globbed so that a new file needs no build edit.
#   common:  compiled once per device library (its own copy in each)
#   kelvoro: the iOS library's own code
#   vestrel: the Android library's own code
function(tavro_glob out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.cc ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

set(TAVRO_COMMON_DIRS src/Common src/XNetCore ext/Sqlite3 ext/mongoose
    platform/Carbon platform/mongoose platform/CoreFoundation)
set(TAVRO_KELVORO_DIRS src/Kelvoro src/XMediaCore src/XImageCore Srcs/reader_heif
    platform/MobileDevice platform/AirTrafficHost platform/CxImage platform/heif_reader platform/async)
set(TAVRO_VESTREL_DIRS src/Vestrel ext/AdbLib ext/QREncode platform/adb platform/IOKit)

set(TAVRO_INCLUDE_DIRS
  ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/Common ${CMAKE_SOURCE_DIR}/ext
  ${CMAKE_SOURCE_DIR}/platform ${CMAKE_SOURCE_DIR})

# iOS-library units that live in src/Common but only libKelvoro compiles.
set(TAVRO_KELVORO_ONLY_IN_COMMON "/src/Common/(BinaryReader|BinaryWriter|BufferOperator|SqliteManager)[^/]*$")
