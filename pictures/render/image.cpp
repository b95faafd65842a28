/*
 * Composites, shrinks and stores RGBA pictures. Shrinking works on premultiplied doubles, one axis
 * after the other, and returns to straight-alpha bytes only at the end. Storing has two separate
 * steps: encodePng builds the whole PNG in memory by filtering the scanlines, compressing them and
 * wrapping them in checksummed chunks, and writeFile puts a byte vector on disk. Calls share no
 * state except a CRC table that is built once.
 */
#include "image.h"

#include "vec.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Changes dst in place. The source may hang over any edge or have a negative offset, as pixels
// that fall outside dst are skipped.
void paintOver(RgbaImage &dst, const RgbaImage &src, int left, int top)
{
    for (int y = 0; y < src.height; ++y) {
        const int dy = top + y;
        if (dy < 0 || dy >= dst.height)
            continue;
        for (int x = 0; x < src.width; ++x) {
            const int dx = left + x;
            if (dx < 0 || dx >= dst.width)
                continue;
            const std::uint8_t *s = src.at(x, y);
            std::uint8_t *d = dst.at(dx, dy);
            const double sa = s[3] / 255.0;
            const double da = d[3] / 255.0;
            const double oa = sa + da * (1 - sa);
            // Both pixels are fully transparent here, and the division by oa below would be by
            // zero.
            if (oa <= 0)
                continue;
            // Each colour is weighted by its share of the resulting alpha. With sa and da both
            // 0.5, oa is 0.75, so the source counts for 2/3 and the destination for 1/3.
            for (int c = 0; c < 3; ++c)
                d[c] = toByte((s[c] * sa + d[c] * da * (1 - sa)) / oa);
            d[3] = toByte(oa * 255);
        }
    }
}

namespace {

// Lanczos windowed sinc with three lobes: sharper than a box or tent when
// reducing, at the price of a faint ring along hard edges.
double lanczos3(double x)
{
    x = std::abs(x);
    // The formula below is 0/0 at the centre; its limit there is 1.
    if (x < 1e-9)
        return 1.0;
    if (x >= 3.0)
        return 0.0;
    const double px = kPi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// Reduces one axis: out[i] from the source samples under the filter
// stretched to the reduction factor. Values are premultiplied RGBA.
std::vector<double> resampleAxis(const std::vector<double> &in, int inLength, int outLength, int lines,
                                 bool alongRows)
{
    // From 256 to 32 pixels, scale is 8 and support 24. Output 0 is then centred on 4 and reads
    // source samples 0 to 28, the lower end being clamped from -20.
    const double scale = double(inLength) / outLength;
    const double support = 3.0 * scale;
    std::vector<double> out(std::size_t(outLength) * lines * 4, 0.0);
    for (int i = 0; i < outLength; ++i) {
        const double centre = (i + 0.5) * scale;
        const int first = std::max(0, int(std::floor(centre - support)));
        const int last = std::min(inLength - 1, int(std::ceil(centre + support)));
        std::vector<double> weights;
        double total = 0;
        for (int k = first; k <= last; ++k) {
            const double w = lanczos3((k + 0.5 - centre) / scale);
            weights.push_back(w);
            total += w;
        }
        for (int line = 0; line < lines; ++line) {
            double acc[4] = {0, 0, 0, 0};
            for (int k = first; k <= last; ++k) {
                // Both layouts are row by row. Along rows, a line is a picture row; otherwise a
                // line is a column, and lines is the picture's width.
                const std::size_t at = alongRows ? (std::size_t(line) * inLength + k) * 4
                                                 : (std::size_t(k) * lines + line) * 4;
                // Dividing by the total makes the weights sum to one, so a flat area keeps its
                // value even where the window is cut off at a border.
                const double w = weights[k - first] / total;
                for (int c = 0; c < 4; ++c)
                    acc[c] += in[at + c] * w;
            }
            const std::size_t to = alongRows ? (std::size_t(line) * outLength + i) * 4
                                             : (std::size_t(i) * lines + line) * 4;
            for (int c = 0; c < 4; ++c)
                out[to + c] = acc[c];
        }
    }
    return out;
}

} // namespace

RgbaImage downscale(const RgbaImage &src, int width, int height)
{
    // Colour is weighted by alpha first, so that the hidden colour of transparent pixels does not
    // bleed into visible edges.
    std::vector<double> premultiplied(src.pixels.size());
    for (std::size_t i = 0; i < src.pixels.size(); i += 4) {
        const double a = src.pixels[i + 3] / 255.0;
        for (int c = 0; c < 3; ++c)
            premultiplied[i + c] = src.pixels[i + c] * a;
        premultiplied[i + 3] = src.pixels[i + 3];
    }
    const std::vector<double> rows = resampleAxis(premultiplied, src.width, width, src.height, true);
    // The first pass already has the new width, so this one handles width columns of the old
    // height.
    const std::vector<double> both = resampleAxis(rows, src.height, height, width, false);
    RgbaImage out(width, height);
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        // The filter's negative lobes can push values below 0 or above 255.
        const double alpha = std::clamp(both[i + 3], 0.0, 255.0);
        out.pixels[i + 3] = toByte(alpha);
        if (alpha > 0)
            for (int c = 0; c < 3; ++c)
                out.pixels[i + c] = toByte(both[i + c] / (alpha / 255.0));
    }
    return out;
}

namespace {

// Most significant byte first, as PNG stores its integers: 250 becomes 00 00 00 FA.
void putU32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

// The CRC-32 that PNG chunks carry (ISO 3309, reflected, polynomial 0xEDB88320).
std::uint32_t crc32(const std::uint8_t *data, std::size_t size)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void putChunk(std::vector<std::uint8_t> &out, const char type[4], const std::vector<std::uint8_t> &data)
{
    // The length counts the data alone, while the checksum below covers the type and the data but
    // not the length.
    putU32(out, std::uint32_t(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putU32(out, crc32(out.data() + start, out.size() - start));
}

// Picks whichever of left, up and upper left is nearest to a + b - c. For 10, 20 and 12 the
// estimate is 18, so 20 wins. Ties go to a, then b, an order the decoder relies on too.
int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// One filtered scanline per row, the filter chosen by the usual
// minimum-sum-of-absolute-differences heuristic: small files, same bytes
// every time.
std::vector<std::uint8_t> filterRows(const RgbaImage &image)
{
    const int stride = image.width * 4;
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> candidate(stride), best(stride);
    const std::vector<std::uint8_t> zeros(stride, 0);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t *row = image.at(0, y);
        // The row above the first one counts as all zeros.
        const std::uint8_t *up = y > 0 ? image.at(0, y - 1) : zeros.data();
        long bestCost = -1;
        int bestType = 0;
        for (int type = 0; type < 5; ++type) {
            long cost = 0;
            for (int i = 0; i < stride; ++i) {
                const int a = i >= 4 ? row[i - 4] : 0;
                const int b = up[i];
                const int c = i >= 4 ? up[i - 4] : 0;
                const int predictor = type == 0 ? 0 : type == 1 ? a : type == 2 ? b
                                    : type == 3 ? (a + b) / 2 : paeth(a, b, c);
                candidate[i] = std::uint8_t(row[i] - predictor);
                // Differences wrap modulo 256, so they are costed as signed bytes: 255 stands for
                // -1 and costs 1.
                cost += std::abs(int(std::int8_t(candidate[i])));
            }
            // The strict comparison keeps the lowest filter type on a tie.
            if (bestCost < 0 || cost < bestCost) {
                bestCost = cost;
                bestType = type;
                best = candidate;
            }
        }
        out.push_back(std::uint8_t(bestType));
        out.insert(out.end(), best.begin(), best.end());
    }
    return out;
}

} // namespace

std::vector<std::uint8_t> encodePng(const RgbaImage &image)
{
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

    std::vector<std::uint8_t> header;
    putU32(header, std::uint32_t(image.width));
    putU32(header, std::uint32_t(image.height));
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8-bit, RGBA, deflate, adaptive, no interlace
    putChunk(out, "IHDR", header);

    // qCompress gives a zlib stream, as IDAT wants, after a 4-byte length.
    const std::vector<std::uint8_t> raw = filterRows(image);
    const QByteArray packed = qCompress(reinterpret_cast<const uchar *>(raw.data()), qsizetype(raw.size()), 9);
    putChunk(out, "IDAT", std::vector<std::uint8_t>(packed.begin() + 4, packed.end()));
    putChunk(out, "IEND", {});
    return out;
}

bool writeFile(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write. Its result counts
    // too, since buffered bytes may only fail to reach the disk at this point.
    return std::fclose(f) == 0 && ok;
}
