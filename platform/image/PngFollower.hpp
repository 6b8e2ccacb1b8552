#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/image/Bitmap.hpp"
#include "platform/image/ImageFormatTable.hpp"
#include "platform/image/ImageSource.hpp"
#include "platform/image/PixelMemory.hpp"
#include "platform/process/FollowedFile.hpp"

namespace zendry::platform {

// Told that rows [0, rows) of the bitmap being decoded are in.
using RowsRead = std::function<void(const Bitmap& partial, int rows)>;

// Decodes a PNG file on its own thread while another process is still writing it, so that the decode is
// done by the time the writer ends. What it decoded counts only for the file as it finally stands: the
// bytes it read must be the start of that file, else the file is decoded afresh.
class PNGFollower {
public:
    // Starts reading `file` as soon as it appears; a file already there must have been removed first.
    // `rowsRead`, when given, follows the decode row by row on a thread of its own beside the decoding
    // one (one call at a time, the counts rising, every row by the last call of a decode that ends well);
    // it has been told all it will be by the time image() returns. What it makes counts only when image()
    // gives the image decoded while written (decodedWhileWritten).
    explicit PNGFollower(std::filesystem::path file, RowsRead rowsRead = {});
    ~PNGFollower();
    PNGFollower(const PNGFollower&) = delete;
    PNGFollower& operator=(const PNGFollower&) = delete;

    // The writer has ended: the reader takes what is left of the file and stops.
    void writerEnded();
    // After writerEnded: the image createImage gives for `finished` (the file reopened), decoded while it
    // was written when every byte read is the file's own, else decoded now.
    std::optional<Bitmap> image(const ImageSource& finished);
    // After image: whether it gave the image decoded while the file was written.
    bool decodedWhileWritten() const { return followed_; }

    // For the reading thread's decoder: reads at least `n` more bytes past `have` into the buffer,
    // waiting for the writer; false at the end of the file once the writer has ended (or when it cannot
    // be read).
    bool await(size_t have, size_t n);
    Bytes bytes() const { return Bytes(bytes_.data(), read_); }

private:
    void follow();
    // Room for at least `size` bytes, the bytes read kept.
    void makeRoom(size_t size);
    std::filesystem::path file_;
    FollowedFile growing_;
    // What has been read, as large as the file.
    PixelMemory bytes_;
    size_t read_ = 0;
    std::optional<Bitmap> decoded_;
    std::optional<Cicp> cicp_;
    RowsRead rowsRead_;
    bool followed_ = false;
    std::thread thread_;
};

}  // namespace zendry::platform
