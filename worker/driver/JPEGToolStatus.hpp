#pragma once

#include <filesystem>

namespace zendry::jpegtoolstatus {

// djpeg and jpegtran end with 2 when libjpeg only warned, after writing all of their output: for a harmless
// quirk of the JPEG they read (the scan parameters many phone cameras write) as for real damage (a premature
// end, which they pad with grey). Their run counts as a success when it ended with 0, or with 2 for a JPEG
// that decodes whole with no damage warning (platform::jpegFileDecodesWhole, given 8 seconds).
bool succeeded(int status, const std::filesystem::path& jpeg);

}  // namespace zendry::jpegtoolstatus
