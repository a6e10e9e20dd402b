# The libraries the picture decoders are built on, found once: the decoders'
# library (src/picture) and the fuzz targets, which compile a decoder each,
# both include this file and link the target it defines.
include_guard(GLOBAL)

find_package(PkgConfig REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
find_package(PNG REQUIRED)
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET GLOBAL librsvg-2.0)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET GLOBAL cairo)
find_path(EMF2SVG_INCLUDE_DIR emf2svg.h REQUIRED)
find_library(EMF2SVG_LIBRARY emf2svg REQUIRED)

add_library(litho_picture_libraries INTERFACE)
target_include_directories(litho_picture_libraries INTERFACE ${EMF2SVG_INCLUDE_DIR})
target_link_libraries(litho_picture_libraries INTERFACE
  JPEG::JPEG GIF::GIF PNG::PNG PkgConfig::RSVG PkgConfig::CAIRO ${EMF2SVG_LIBRARY})
