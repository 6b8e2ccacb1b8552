# Video and audio reading, decoding, scaling, AAC encoding and MP4 writing through FFmpeg.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale libswresample libavfilter)
target_link_libraries(ZendryPlatform PUBLIC PkgConfig::FFMPEG)
