// Makes the benchmark's test images reproducibly (fixed seeds, no downloads):
//   generate photo|screenshot WIDTH HEIGHT OUT.png
// "photo": smooth multi-scale value noise for light and shade, soft colour regions, a few blurred
// shapes and fine sensor grain; "screenshot": flat panels, window bars, rows of glyph-like marks,
// antialiased edges, icons and one gradient.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The SplitMix64 step: a stateless hash, so a value depends on its input alone and not on the
// order in which pixels are drawn.
uint64_t mix(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A repeatable random value for one grid point. The shift keeps 53 bits, as many as a double holds
// exactly, so the result is at least 0 and below 1.
double lattice(int64_t x, int64_t y, uint64_t seed) {
  return static_cast<double>(mix(static_cast<uint64_t>(x) * 0x1F1F1F1Full ^ static_cast<uint64_t>(y) * 0x51ED27ull ^ seed) >> 11) /
         static_cast<double>(1ull << 53);
}

// The slope is zero at 0 and 1, so neighbouring noise cells meet without a visible crease. For
// example, 0.25 becomes about 0.156.
double smooth(double t) { return t * t * (3 - 2 * t); }

// Blends the four surrounding grid values, first along x on the upper and lower edges, then
// between those along y. Using floor keeps the fraction within 0 to 1 for negative coordinates
// too.
double valueNoise(double x, double y, uint64_t seed) {
  const double fx = std::floor(x), fy = std::floor(y);
  const int64_t ix = static_cast<int64_t>(fx), iy = static_cast<int64_t>(fy);
  const double tx = smooth(x - fx), ty = smooth(y - fy);
  const double a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
  const double c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Sums octaves of halving strength, so the total stays below 1 - 0.5^octaves: under 0.9375 for
// four. The frequency factor is slightly off 2 so that the grids of successive octaves do not line
// up, and each octave has its own seed.
double fractal(double x, double y, uint64_t seed, int octaves) {
  double sum = 0, amplitude = 0.5, frequency = 1;
  for (int o = 0; o < octaves; ++o) {
    sum += amplitude * valueNoise(x * frequency, y * frequency, seed + static_cast<uint64_t>(o) * 7919);
    amplitude *= 0.5;
    frequency *= 2.03;
  }
  return sum;
}

// Clamps before narrowing, so 260 becomes 255 rather than wrapping to 4.
uint8_t byte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0l, 255l)); }

// Writes every pixel of rgb, which must already hold w * h * 3 bytes.
void photo(int w, int h, std::vector<uint8_t>& rgb) {
  // Dividing both axes by the longer side keeps shapes undistorted and makes features scale with
  // the picture. At 1600 x 1200, u runs up to 1 and v up to 0.75.
  const double scale = 1.0 / std::max(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double u = x * scale, v = y * scale;
      const double light = fractal(u * 6, v * 6, 11, 7);
      const double hue = fractal(u * 2.5, v * 2.5, 23, 4);
      const double detail = fractal(u * 90, v * 90, 37, 3);
      // Sky to foliage to earth, by height and a wandering horizon.
      const double horizon = 0.45 + 0.1 * (fractal(u * 3, 0.5, 41, 4) - 0.5);
      double r, g, b;
      // The horizon depends on u only and stays between 0.40 and 0.50, so an image three times as
      // wide as it is high, where v ends at 0.33, is all sky.
      if (v < horizon) {
        const double t = v / horizon;
        r = 90 + 80 * t;
        g = 140 + 60 * t;
        b = 220 - 30 * t;
      } else {
        r = 60 + 120 * hue;
        g = 90 + 70 * (1 - hue);
        b = 40 + 40 * hue;
      }
      const double shade = 0.55 + 0.9 * light + 0.15 * (detail - 0.5);
      // A warm disc, like a blurred subject in front.
      const double dx = u - 0.62, dy = v - 0.58 * h * scale / 0.75;
      // A soft falloff with no edge: the weight is 0.55 at a distance of 0.1 and 0.09 at 0.2.
      const double disc = std::exp(-(dx * dx + dy * dy) * 60);
      r = r * shade * (1 - disc) + 230 * disc * shade;
      g = g * shade * (1 - disc) + 150 * disc * shade;
      b = b * shade * (1 - disc) + 110 * disc * shade;
      // Sensor grain: shared luminance noise plus a little noise per channel.
      const uint64_t grain = mix(static_cast<uint64_t>(y) * 1000003ull + static_cast<uint64_t>(x));
      // The lowest byte gives shared noise of -4 to 4; the next three bytes give each channel its
      // own -2.5 to 2.5. Grain is added after shading, so its strength does not follow the light.
      const double n = (static_cast<double>(grain & 0xFF) - 127.5) / 127.5 * 4.0;
      auto chroma = [&](int shift) { return (static_cast<double>((grain >> shift) & 0xFF) - 127.5) / 127.5 * 2.5; };
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = byte(r + n + chroma(8));
      p[1] = byte(g + n * 0.8 + chroma(16));
      p[2] = byte(b + n * 1.2 + chroma(24));
    }
  }
}

// The right and bottom bounds are exclusive. The rectangle is clipped to the image, so callers may
// pass one that runs over an edge, and an inverted one draws nothing.
void fill(std::vector<uint8_t>& rgb, int w, int h, int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
  for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
}

// Mixes a colour over the pixel with weight a from 0 to 1: ink of 20 at 0.25 over 250 gives 193.
// It does no clipping, so callers check the position first.
void blend(uint8_t* p, double a, uint8_t r, uint8_t g, uint8_t b) {
  p[0] = byte(p[0] * (1 - a) + r * a);
  p[1] = byte(p[1] * (1 - a) + g * a);
  p[2] = byte(p[2] * (1 - a) + b * a);
}

void screenshot(int w, int h, std::vector<uint8_t>& rgb) {
  // A photograph shown in a viewer window takes about a sixth of the screen.
  const int pw = w / 3, ph = h / 2;
  std::vector<uint8_t> picture(static_cast<size_t>(pw) * ph * 3);
  // The picture is rendered at its own size now and copied into the last window later.
  photo(pw, ph, picture);
  fill(rgb, w, h, 0, 0, w, h, 236, 236, 240);
  // A desktop gradient behind the windows.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      const double t = static_cast<double>(x + y) / (w + h);
      p[0] = byte(40 + 60 * t);
      p[1] = byte(70 + 50 * t);
      p[2] = byte(120 + 80 * t);
    }
  uint64_t state = 99;
  // All random choices come from this one counter, so adding, removing or reordering a call
  // changes everything drawn after it.
  auto next = [&] { return mix(state++); };
  for (int window = 0; window < 6; ++window) {
    const int x0 = static_cast<int>(next() % static_cast<uint64_t>(w * 2 / 3));
    const int y0 = static_cast<int>(next() % static_cast<uint64_t>(h * 2 / 3));
    // At a width of 1920 a window is 640 to 1119 pixels wide before it is cut at the screen edge.
    // Later windows paint over earlier ones.
    const int x1 = std::min(w, x0 + w / 3 + static_cast<int>(next() % static_cast<uint64_t>(w / 4)));
    const int y1 = std::min(h, y0 + h / 3 + static_cast<int>(next() % static_cast<uint64_t>(h / 4)));
    // Drawn before the window itself, so only a 6-pixel strip on the right and bottom stays
    // visible.
    fill(rgb, w, h, x0 + 6, y0 + 6, x1 + 6, y1 + 6, 30, 30, 40);  // shadow
    fill(rgb, w, h, x0, y0, x1, y1, 250, 250, 250);
    fill(rgb, w, h, x0, y0, x1, y0 + 36, 222, 224, 228);
    const uint8_t accent[3] = {static_cast<uint8_t>(next() % 200), static_cast<uint8_t>(next() % 200), 220};
    fill(rgb, w, h, x0, y0 + 36, x0 + 180, y1, 244, 245, 247);  // sidebar
    for (int i = 0; i < 3; ++i) {  // title-bar buttons, antialiased discs
      const int cx = x0 + 20 + i * 22, cy = y0 + 18;
      const uint8_t colours[3][3] = {{255, 95, 86}, {255, 189, 46}, {39, 201, 63}};
      for (int y = cy - 8; y <= cy + 8; ++y)
        for (int x = cx - 8; x <= cx + 8; ++x) {
          if (x < 0 || y < 0 || x >= w || y >= h) continue;
          const double d = std::hypot(x - cx, y - cy);
          // Full cover up to 5.5 pixels from the centre, half at 6 and none from 6.5 on, which
          // softens the rim.
          const double a = std::clamp(6.5 - d, 0.0, 1.0);
          if (a > 0) blend(&rgb[(static_cast<size_t>(y) * w + x) * 3], a, colours[i][0], colours[i][1], colours[i][2]);
        }
    }
    // Lines of "text": glyph-like strokes with grey antialiased edges.
    for (int line = y0 + 56; line + 14 < y1; line += 22) {
      int x = x0 + 196;
      while (x < x1 - 40) {
        // Words have 3 to 10 glyphs.
        const int word = 3 + static_cast<int>(next() % 8);
        for (int g = 0; g < word && x < x1 - 12; ++g) {
          const uint64_t shape = next();
          for (int gy = 0; gy < 12; ++gy)
            for (int gx = 0; gx < 7; ++gx) {
              // Each pair of rows shares seven bits of the hash, making a 7 x 6 pattern stretched
              // to 12 rows. The highest bit used is 41, and 46 for the grey marks below, so both
              // shifts stay within 64 bits.
              const bool on = (shape >> ((gy / 2) * 7 + gx)) & 1;
              const int px = x + gx, py = line + gy;
              if (px >= w || py >= h) continue;
              uint8_t* p = &rgb[(static_cast<size_t>(py) * w + px) * 3];
              if (on) blend(p, 0.92, 20, 20, 28);
              else if ((shape >> (gy * 3 + gx + 7)) & 1) blend(p, 0.25, 20, 20, 28);
            }
          // Seven columns of glyph and one of gap; the extra 7 after a word widens that gap to 8.
          x += 8;
        }
        x += 7;
      }
      // About one line in seven gets an accent-coloured rule beneath it.
      if (next() % 7 == 0) fill(rgb, w, h, x0 + 196, line + 14, x0 + 320, line + 16, accent[0], accent[1], accent[2]);
    }
    if (window == 5) {
      // Moves the picture left or up where needed so that it fits whole; the row copies below do
      // no clipping.
      const int px0 = std::max(0, std::min(x0 + 190, w - pw)), py0 = std::max(0, std::min(y0 + 50, h - ph));
      for (int y = 0; y < ph; ++y)
        std::copy_n(&picture[static_cast<size_t>(y) * pw * 3], pw * 3, &rgb[(static_cast<size_t>(py0 + y) * w + px0) * 3]);
    }
    // An icon grid in the sidebar.
    for (int iy = y0 + 50; iy + 24 < y1; iy += 34)
      fill(rgb, w, h, x0 + 14, iy, x0 + 38, iy + 24, accent[0], static_cast<uint8_t>(accent[1] / 2 + 60), accent[2]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: generate photo|screenshot WIDTH HEIGHT OUT.png\n");
    return 2;
  }
  const std::string kind = argv[1];
  const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  // Any kind other than "photo" draws the screenshot.
  if (kind == "photo") photo(w, h, rgb);
  else screenshot(w, h, rgb);
  // libpng's simplified API expects the structure zeroed before the version is set.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGB;
  // The zero row stride means tightly packed rows, which matches how rgb is laid out.
  if (!png_image_write_to_file(&image, argv[4], 0, rgb.data(), 0, nullptr)) {
    std::fprintf(stderr, "generate: %s\n", image.message);
    return 1;
  }
  return 0;
}
