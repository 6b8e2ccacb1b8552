# The image layer's codecs and colour management.
pkg_check_modules(IMAGE_LIBS REQUIRED IMPORTED_TARGET
  libpng libjpeg libwebp libwebpdemux libwebpmux libavif libheif libtiff-4 lcms2)
# giflib ships no pkg-config file.
find_library(GIF_LIBRARY gif REQUIRED)
find_path(GIF_INCLUDE_DIR gif_lib.h REQUIRED)
target_include_directories(ZendryPlatform PUBLIC ${GIF_INCLUDE_DIR})
target_link_libraries(ZendryPlatform PUBLIC PkgConfig::IMAGE_LIBS ${GIF_LIBRARY})
