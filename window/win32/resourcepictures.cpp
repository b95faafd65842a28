/*
 * Turns a PNG held in the program's own resources into a Picture of straight-alpha pixels. The
 * bytes pass through a chain of imaging objects, each fed by the one before: stream, decoder,
 * first frame, format converter, then a plain pixel vector. A failing step throws StartupError
 * naming the picture, and the ComPtr locals release whatever was made by then.
 */
#include "resourcepictures.h"

#include "startuperror.h"

#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdint>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

std::string resourceName(const char *component, int scale)
{
    return std::string(component) + '_' + std::to_string(scale) + 'X';
}

void check(HRESULT result, const std::string &what)
{
    // FAILED is true only for negative codes, so S_FALSE passes as success.
    if (FAILED(result))
        throw StartupError::fromResult(what, result);
}

} // namespace

namespace ResourcePictures {

Picture decode(const char *component, int scale)
{
    const std::string name = resourceName(component, scale);
    HRSRC found = FindResourceA(nullptr, name.c_str(), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    // Each step runs only if the one before gave a handle, so the single test of `bytes` covers
    // all three.
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    const void *bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes)
        throw StartupError::fromLastError("the picture " + name + " is missing from the program");
    const DWORD size = SizeofResource(nullptr, found);

    const std::string what = "cannot decode the picture " + name;
    ComPtr<IWICImagingFactory> factory;
    check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)),
          what + ": no Windows Imaging Component");
    ComPtr<IWICStream> stream;
    check(factory->CreateStream(&stream), what);
    // The stream reads the resource in place, without a copy; the cast only satisfies the
    // signature.
    check(stream->InitializeFromMemory(static_cast<BYTE *>(const_cast<void *>(bytes)), size), what);
    ComPtr<IWICBitmapDecoder> decoder;
    check(factory->CreateDecoderFromStream(stream.Get(), &GUID_ContainerFormatPng, WICDecodeMetadataCacheOnDemand,
                                           &decoder),
          what);
    ComPtr<IWICBitmapFrameDecode> frame;
    check(decoder->GetFrame(0, &frame), what);
    // Straight (not premultiplied) BGRA: in memory the 0xAARRGGBB words the
    // face premultiplies itself. The PNGs carry no gamma or colour profile,
    // so the stored 8-bit values arrive unchanged.
    ComPtr<IWICFormatConverter> converter;
    check(factory->CreateFormatConverter(&converter), what);
    check(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                WICBitmapPaletteTypeCustom),
          what);
    UINT width = 0, height = 0;
    check(converter->GetSize(&width, &height), what);
    // Widened before the multiplication, so the count is worked out in size_t.
    std::vector<std::uint32_t> argb(static_cast<std::size_t>(width) * height);
    // Rows are packed without padding: a 250 × 250 picture has a stride of 1000 bytes and fills
    // 250000.
    check(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(argb.size() * 4),
                                reinterpret_cast<BYTE *>(argb.data())),
          what);
    return Picture::fromStraightAlpha(argb.data(), static_cast<int>(width), static_cast<int>(height));
}

} // namespace ResourcePictures
