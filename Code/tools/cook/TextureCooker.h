#pragma once
// The texture converter of the content tools: turns a texture's source
// images into its cooked entry (the header after the resource's standard
// part, and the body with the levels).
//
// Steps: the images are read through the bitmap plug-ins (".jpg" too);
// the gamma and contrast options apply to the source values; sRGB colours
// are made linear; the image is resampled to power-of-two sides within
// "mMaxResolution"; the smaller levels are filtered from the larger by the
// stored kernel (PF_KAISER, PF_BOX, PF_BARTLETT, PF_GAUSSIAN); normal maps
// are deepened and renormalised; the colours go back to sRGB and each level
// is encoded: DXT1, DXT1A, DXT3, DXT5 blocks (the compressor weighing
// colours by "mCompressionMetric") or, for DISABLED and uncompressed normal
// maps, bytes B, G, R, A. Levels are stored smallest first, a cube map's six
// faces ("_cube0" .. "_cube5") chain after chain, a volume's slices (its
// source: the S slices of side S stacked into an S x S*S image) slice after
// slice. A streamed, mipped texture keeps its smallest levels (up to the
// default stream level) in the body and the larger ones, in the same order,
// in the extra stream. Entries are made for the platforms "Windows" (0) and
// "Dx9" (5); others are refused.
#include "Base/Array.h"
#include "Base/Math/Vector.h"
#include "Base/Symbol.h"
#include "Base/Types.h"

class Archive;
class Bitmap;
class ResourceBase;
class Texture;

// A working image: linear or encoded colour as four floats per pixel.
struct TextureImage {
    uint32 width = 0;
    uint32 height = 0;
    Array<Vector> pixels;  // r, g, b, a
};

// Whether the converter cooks the resource (textures with source images).
bool IsCookableTexture(const ResourceBase& resource);
// The converter (ContentCookers' signature).
bool CookTexture(ResourceBase& resource, const Array<ScopedPath>& sources, int32 platform, Archive& header,
                 Array<uint8>& body, Array<uint8>& extra);

// ---- the steps, for tests and tools ----
// A bitmap of kind 0 or 1 as floats (0..1); false for other kinds.
bool BitmapToTextureImage(const Bitmap& bitmap, TextureImage& out);
// Halves the image (sides above 1) with the kernel of a PF_* value.
void DownsampleTextureImage(const TextureImage& in, int32 filter, TextureImage& out);
float SrgbToLinear(float value);
float LinearToSrgb(float value);
// Encodes one level (r, g, b, a floats 0..1) in a format; false for a
// format the converter does not make.
bool EncodeTextureLevel(const TextureImage& level, int32 format, int32 metric, Array<uint8>& out);
