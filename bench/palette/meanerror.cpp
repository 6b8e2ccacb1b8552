// Mean error of a reduced PNG against its source, as the palette tool measures it: the alpha-weighted
// mean absolute channel difference (R, G, B each a third), printed with four decimals.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

static bool load(const char* path, png_image& image, std::vector<unsigned char>& pixels) {
  image = png_image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return false;
  image.format = PNG_FORMAT_RGBA;
  pixels.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  png_image a, b;
  std::vector<unsigned char> pa, pb;
  if (!load(argv[1], a, pa) || !load(argv[2], b, pb) || a.width != b.width || a.height != b.height) {
    std::fprintf(stderr, "meanerror: cannot compare\n");
    return 1;
  }
  double error = 0, weight = 0;
  for (size_t i = 0; i < pa.size(); i += 4) {
    if (pa[i + 3] == 0) continue;
    const double w = pa[i + 3] / 255.0;
    for (int c = 0; c < 3; ++c) error += w * std::abs(int(pa[i + c]) - int(pb[i + c])) / 3.0;
    weight += w;
  }
  std::printf("%.4f\n", weight > 0 ? error / weight : 0.0);
  return 0;
}
