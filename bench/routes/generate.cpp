// Makes the same-format benchmark's images reproducibly (fixed seeds, no downloads):
//   generate KIND WIDTH HEIGHT SEED OUT.png [alpha]
// photo: multi-scale value noise for light and shade, soft colour regions and fine grain;
// screenshot: flat panels, window bars, rows of glyph-like marks and one gradient;
// illustration: flat shapes with antialiased edges and outlines on a plain ground.
// With "alpha" the picture gets a soft vignette of transparency and fully clear corners.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The SplitMix64 step. Unsigned overflow wraps by definition, so an input gives the same result
// everywhere, and each operation can be undone, so different inputs never share a result.
uint64_t mix(uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Dropping 11 bits leaves 53, which a double holds exactly, so the result can be 0 but never
// reaches 1.
double unit(uint64_t h) { return static_cast<double>(h >> 11) / static_cast<double>(1ull << 53); }

// The fixed random value of one grid point. It depends on nothing but the arguments, so
// neighbouring cells agree on their shared corners, and the casts let negative coordinates wrap in
// a defined way.
double lattice(int64_t x, int64_t y, uint64_t seed) {
    return unit(mix(static_cast<uint64_t>(x) * 0x1F1F1F1Full ^ static_cast<uint64_t>(y) * 0x51ED27ull ^ seed));
}

// Blends the four surrounding grid values, first along x, then along y, so the result stays within
// their range. The weights are smoothed to flatten out at grid points, which hides the cell
// borders: a fraction of 0.25 weighs 0.15625. Flooring keeps the fractions in 0 to 1 for negative
// coordinates too.
double valueNoise(double x, double y, uint64_t seed) {
    const int64_t x0 = static_cast<int64_t>(std::floor(x)), y0 = static_cast<int64_t>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = lattice(x0, y0, seed), b = lattice(x0 + 1, y0, seed);
    const double c = lattice(x0, y0 + 1, seed), d = lattice(x0 + 1, y0 + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Adds six layers of noise, each half as strong and about twice as fine as the one before. The
// strengths sum to 63/64, so the result stays below 1 and centres near 0.5, which callers subtract
// when they want a signed variation.
double fractal(double x, double y, uint64_t seed) {
    double sum = 0, amplitude = 0.5, frequency = 1;
    for (int octave = 0; octave < 6; ++octave) {
        sum += amplitude * valueNoise(x * frequency, y * frequency, seed + octave * 977);
        amplitude *= 0.5;
        // Slightly more than 2, so the grid points of successive layers do not fall on each other
        // across the picture.
        frequency *= 2.03;
    }
    return sum;
}

// Limits before narrowing, because a cast alone would turn 256 into 0.
uint8_t clamp8(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Pixels are stored row by row as doubles and may leave 0 to 255 while drawing; main rounds and
// limits them once, on output.
struct Canvas {
    int width, height;
    std::vector<double> rgb;  // 0…255
    Canvas(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, 0) {}
    // Does no bounds check, so the caller must stay inside the canvas.
    double* at(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    // Moves the pixel towards the colour by the coverage: ink 30 over ground 236 at 0.85 gives
    // 60.9. Points outside the canvas are ignored, so shapes may overhang its edges.
    void blend(int x, int y, const double colour[3], double coverage) {
        if (x < 0 || y < 0 || x >= width || y >= height || coverage <= 0) return;
        double* p = at(x, y);
        for (int c = 0; c < 3; ++c) p[c] += (colour[c] - p[c]) * std::min(coverage, 1.0);
    }
};

void photo(Canvas& canvas, uint64_t seed) {
    // The longer side spans three cells of the coarsest noise, so the composition keeps its scale
    // at any picture size.
    const double scale = 3.0 / std::max(canvas.width, canvas.height);
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) {
            const double light = fractal(x * scale, y * scale, seed);
            const double hue = fractal(x * scale * 0.6 + 17, y * scale * 0.6 + 5, seed ^ 0xABCD);
            const double detail = fractal(x * scale * 12, y * scale * 12, seed ^ 0x1234) - 0.5;
            // One value for all three channels, up to 5 either way, so grain changes brightness
            // and not tint.
            const double grain = (lattice(x, y, seed ^ 0x77) - 0.5) * 10;
            double* p = canvas.at(x, y);
            p[0] = 255 * light * (0.7 + 0.6 * hue) + 40 * detail + grain;
            p[1] = 255 * light * (0.9 - 0.2 * hue) + 35 * detail + grain;
            p[2] = 255 * light * (1.2 - 0.7 * hue) + 30 * detail + grain;
        }
    // Objects in focus: shaded discs with sharp rims and fine texture of their own.
    for (int object = 0; object < 14; ++object) {
        // One hash per disc; position, radius and colour come from further mixes of it, so they
        // vary independently of drawing order.
        const uint64_t h = mix(seed * 131 + object);
        const double cx = unit(h) * canvas.width, cy = unit(mix(h)) * canvas.height;
        const double r = (0.03 + 0.1 * unit(mix(h + 7))) * std::min(canvas.width, canvas.height);
        const double base[3] = {60 + 190 * unit(mix(h + 1)), 60 + 190 * unit(mix(h + 2)), 60 + 190 * unit(mix(h + 3))};
        for (int y = std::max(0, int(cy - r - 2)); y < std::min(canvas.height, int(cy + r + 2)); ++y)
            for (int x = std::max(0, int(cx - r - 2)); x < std::min(canvas.width, int(cx + r + 2)); ++x) {
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                // Light falls from the upper left: the factor is 0.85 at the centre, reaches 1
                // towards that rim and drops to about 0.64 at the opposite one.
                const double shade = 0.55 + 0.45 * std::clamp(1 - (dx + dy) / (2 * r), 0.0, 1.5) / 1.5;
                const double texture = 28 * (fractal(x * 0.15, y * 0.15, h) - 0.5);
                const double colour[3] = {base[0] * shade + texture, base[1] * shade + texture, base[2] * shade + texture};
                // Coverage fades over the last pixel inside the rim: a pixel centre half a pixel
                // inside gets 0.5.
                canvas.blend(x, y, colour, std::clamp(r - std::hypot(dx, dy), 0.0, 1.0));
            }
    }
}

// The right and bottom bounds are exclusive, and the area is clipped to the canvas.
void rect(Canvas& canvas, int x0, int y0, int x1, int y1, const double colour[3]) {
    for (int y = std::max(0, y0); y < std::min(canvas.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(canvas.width, x1); ++x) canvas.blend(x, y, colour, 1);
}

void screenshot(Canvas& canvas, uint64_t seed) {
    const double ground[3] = {236, 238, 241}, panel[3] = {255, 255, 255}, bar[3] = {52, 58, 70};
    const double ink[3] = {30, 32, 36}, accent[3] = {40, 110, 230}, muted[3] = {130, 136, 145};
    rect(canvas, 0, 0, canvas.width, canvas.height, ground);
    rect(canvas, 0, 0, canvas.width, 36, bar);
    const int side = canvas.width / 5;
    rect(canvas, 0, 36, side, canvas.height, panel);
    for (int y = 60; y < canvas.height - 20; y += 28) {
        rect(canvas, 16, y, 32, y + 16, accent);
        // For a side panel 384 wide the length runs from 40 to 333, so the bar ends inside the
        // panel.
        const int length = 40 + static_cast<int>(unit(mix(seed + y)) * (side - 90));
        rect(canvas, 44, y + 4, 44 + length, y + 12, muted);
    }
    // Rows of glyph-like marks: short vertical and horizontal strokes with antialiased ends.
    for (int line = 0, y = 70; y < canvas.height - 30; ++line, y += 22) {
        int x = side + 30;
        while (x < canvas.width - 40) {
            const uint64_t h = mix(seed ^ (static_cast<uint64_t>(line) << 20) ^ x);
            const int glyph = 5 + static_cast<int>(h % 6);
            // About one mark in nine becomes a gap between words. It must still advance x, or the
            // loop would meet the same hash forever.
            if (h % 9 == 0) {
                x += 8;
                continue;
            }
            for (int gy = 0; gy < 12; ++gy)
                for (int gx = 0; gx < glyph; ++gx) {
                    // The left column and bottom row are always inked, the middle row for odd
                    // hashes. The shifted bits depend on gx + gy, so they ink whole diagonals.
                    const bool stroke = ((h >> (gx + gy)) & 3) == 0 || gx == 0 || gy == 11 || (gy == 5 && (h & 1));
                    if (stroke) canvas.blend(x + gx, y + gy, line % 7 == 0 ? accent : ink, 0.85);
                }
            x += glyph + 2;
        }
    }
    // Drawn after the text rows, so it covers those that reach into its band.
    for (int y = canvas.height - 120; y < canvas.height - 40; ++y)
        for (int x = side + 30; x < canvas.width - 40; ++x) {
            const double t = double(x - side) / (canvas.width - side);
            const double g[3] = {40 + 200 * t, 110 + 60 * t, 230 - 150 * t};
            canvas.blend(x, y, g, 1);
        }
}

void illustration(Canvas& canvas, uint64_t seed) {
    const double ground[3] = {250, 246, 236};
    rect(canvas, 0, 0, canvas.width, canvas.height, ground);
    static const double palette[6][3] = {{231, 76, 60}, {46, 134, 193}, {244, 208, 63},
                                         {39, 174, 96}, {142, 68, 173}, {44, 62, 80}};
    for (int shape = 0; shape < 24; ++shape) {
        const uint64_t h = mix(seed + shape * 31);
        const double cx = unit(h) * canvas.width, cy = unit(mix(h)) * canvas.height;
        const double r = (0.04 + 0.12 * unit(mix(h + 1))) * std::min(canvas.width, canvas.height);
        const double* fill = palette[h % 6];
        const double outline[3] = {30, 30, 40};
        const bool square = (h >> 8) & 1;
        for (int y = std::max(0, int(cy - r - 4)); y < std::min(canvas.height, int(cy + r + 4)); ++y)
            for (int x = std::max(0, int(cx - r - 4)); x < std::min(canvas.width, int(cx + r + 4)); ++x) {
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                // The larger of the two distances makes a square with half side r, the straight
                // distance a circle with radius r.
                const double d = square ? std::max(std::abs(dx), std::abs(dy)) : std::hypot(dx, dy);
                // The outline is laid down as a full shape 2.5 pixels larger, and the fill then
                // covers its inside. Swapping the two would hide the fill.
                canvas.blend(x, y, outline, std::clamp(r + 2.5 - d, 0.0, 1.0));
                canvas.blend(x, y, fill, std::clamp(r - d, 0.0, 1.0));
            }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: generate photo|screenshot|illustration WIDTH HEIGHT SEED OUT.png [alpha]\n");
        return 2;
    }
    const std::string kind = argv[1];
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    const uint64_t seed = std::strtoull(argv[4], nullptr, 10);
    const volatile bool alpha = argc > 6 && std::string(argv[6]) == "alpha";
    Canvas canvas(width, height);
    if (kind == "photo") photo(canvas, seed);
    else if (kind == "screenshot") screenshot(canvas, seed);
    else if (kind == "illustration") illustration(canvas, seed);
    else return 2;

    // Opened only after drawing, so an unknown kind leaves an existing output file untouched.
    FILE* out = std::fopen(argv[5], "wb");
    if (!out) return 1;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so this must be set before the first write call.
    if (setjmp(png_jmpbuf(png))) return 1;
    png_init_io(png, out);
    const int channels = alpha ? 4 : 3;
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    std::vector<uint8_t> row(static_cast<size_t>(width) * channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double* p = canvas.at(x, y);
            uint8_t* o = &row[static_cast<size_t>(x) * channels];
            for (int c = 0; c < 3; ++c) o[c] = clamp8(p[c]);
            if (alpha) {
                const double dx = (x + 0.5) / width - 0.5, dy = (y + 0.5) / height - 0.5;
                const double d = std::hypot(dx, dy);
                // Distance is measured in fractions of each side, so the vignette is an ellipse:
                // opaque up to 0.44, about half at 0.53.
                double a = std::clamp((0.62 - d) / 0.18, 0.0, 1.0) * 255;
                // The ramp would still give about 28 here; cutting it makes the corners, at up to
                // 0.707, fully clear. The colour beneath stays as drawn.
                if (d > 0.6) a = 0;
                o[3] = clamp8(a);
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return 0;
}
