#pragma once
// libpng handles shared by the PNG reader and writer; never leaves this folder.

#include <png.h>

#include <string>

namespace zendry::platform::png {

// libpng reports errors by longjmp: the handler records the message, and every libpng call is
// made inside a small setjmp frame that holds no C++ object, so nothing with a destructor is skipped.
struct ErrorSink {
    std::string message;
};

void onError(png_structp png, png_const_charp message);
void onWarning(png_structp png, png_const_charp message);

// Owns a read or write struct and its info struct.
class ReadHandle {
public:
    ReadHandle();
    ~ReadHandle();
    ReadHandle(const ReadHandle&) = delete;
    ReadHandle& operator=(const ReadHandle&) = delete;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ErrorSink sink;
};

class WriteHandle {
public:
    WriteHandle();
    ~WriteHandle();
    WriteHandle(const WriteHandle&) = delete;
    WriteHandle& operator=(const WriteHandle&) = delete;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ErrorSink sink;
};

}  // namespace zendry::platform::png
