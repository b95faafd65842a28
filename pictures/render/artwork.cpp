#include "artwork.h"

#include "catalogue.h"
#include "dial.h"
#include "icon.h"
#include "stones.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <sys/stat.h>
#include <thread>

RgbaImage renderComponent(std::string_view name, int scale)
{
    if (name == "Cyferblat")
        return renderDial(scale);
    if (const Stone *stone = findStone(name))
        return renderStone(*stone, scale);
    return {};
}

const std::vector<Placed> &faceAt101037()
{
    // The hands at steps 101, 42 and 37 of their orbits; every other
    // picture where the component table places it.
    static constexpr std::array<Placed, 3> hands = {{
        {"g_Tanzanit", 73, 84}, {"m_Szafir", 180, 74}, {"s_Brylant", 42, 192}}};
    static const std::vector<Placed> placed = [] {
        std::vector<Placed> out;
        for (const Component &row : PictureRows) {
            Placed p{row.name, row.left, row.top};
            for (const Placed &hand : hands)
                if (hand.name == p.name)
                    p = hand;
            out.push_back(p);
        }
        return out;
    }();
    return placed;
}

RgbaImage assembleFace(const std::vector<RgbaImage> &pictures, int scale)
{
    // The bottom picture, the dial, covers the whole face.
    const std::vector<Placed> &placed = faceAt101037();
    RgbaImage face = pictures[0];
    for (std::size_t i = 1; i < placed.size(); ++i)
        paintOver(face, pictures[i], placed[i].left * scale, placed[i].top * scale);
    return face;
}

RgbaImage iconFromFace(const RgbaImage &face2x, int size)
{
    if (size < kFaceIconFrom)
        return drawSmallIcon(size);
    return downscale(face2x, size, size);
}

namespace {

// Runs jobs 0..count-1 on a few threads; each job writes only its own slot,
// so the results do not depend on the scheduling.
template <typename Job>
void runInParallel(int count, int threads, Job job)
{
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < std::max(1, threads); ++t)
        pool.emplace_back([&] {
            for (int i = next++; i < count; i = next++)
                job(i);
        });
    for (std::thread &t : pool)
        t.join();
}

} // namespace

std::vector<RgbaImage> renderAllPictures(int threads)
{
    // Slots: scale-major, catalogue order; largest jobs (the dials) first.
    const int perScale = int(Catalogue::components.size());
    const int count = perScale * int(Catalogue::scales.size());
    std::vector<RgbaImage> out(count);
    runInParallel(count, threads, [&](int i) {
        const int scale = Catalogue::scales[i / perScale];
        out[i] = renderComponent(Catalogue::components[i % perScale].name, scale);
    });
    return out;
}

bool renderAll(const std::string &outDir, int threads)
{
    const std::vector<RgbaImage> pictures = renderAllPictures(threads);
    const int perScale = int(Catalogue::components.size());
    for (const char *sub : {"", "/1x", "/2x", "/icons"})
        mkdir((outDir + sub).c_str(), 0755);

    // Encoding is slow enough to share out too; each job writes its own file.
    std::atomic<bool> ok{true};
    runInParallel(int(pictures.size()), threads, [&](int i) {
        const std::string path = outDir + "/" + std::to_string(Catalogue::scales[i / perScale]) + "x/"
                               + std::string(Catalogue::components[i % perScale].name) + ".png";
        if (!writeFile(path, encodePng(pictures[i])))
            ok = false;
    });
    const std::vector<RgbaImage> twoX(pictures.begin() + perScale, pictures.end());
    const RgbaImage face = assembleFace(twoX, 2);
    runInParallel(int(Catalogue::iconSizes.size()), threads, [&](int i) {
        const int size = Catalogue::iconSizes[i];
        if (!writeFile(outDir + "/icons/icon-" + std::to_string(size) + ".png", encodePng(iconFromFace(face, size))))
            ok = false;
    });
    return ok;
}
