# Content-stream scanning of PDF pages and forms reads the file through libqpdf.
pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)
target_link_libraries(ZendryPlatform PUBLIC PkgConfig::QPDF)
# Page counts, page rendering and page drawing through poppler-glib with cairo.
pkg_check_modules(POPPLER REQUIRED IMPORTED_TARGET poppler-glib cairo)
target_link_libraries(ZendryPlatform PUBLIC PkgConfig::POPPLER)
