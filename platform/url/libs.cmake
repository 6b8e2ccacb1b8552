pkg_check_modules(LIBCURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(ZendryPlatform PUBLIC PkgConfig::LIBCURL)
