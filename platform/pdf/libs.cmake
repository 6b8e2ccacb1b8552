# Content-stream scanning of PDF pages and forms reads the file through libqpdf.
pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)
target_link_libraries(ZendryPlatform PUBLIC PkgConfig::QPDF)
