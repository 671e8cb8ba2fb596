// Reads arbitrary bytes as a mesh's cooked entry, as loading a damaged or
// hostile cache entry would: the first two bytes give the header's length,
// the header follows and the rest is the body. Whatever is accepted must
// hold together (section runs inside the index list, indices and edges
// below the vertex count, polygons of at most 16 vertices); a refused body
// leaves the mesh empty; the entry a mesh writes for itself is accepted back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "graphics/resources/mesh/Mesh.h"
#include "types/ByteArrayArchive.h"

namespace {

void CheckAcceptedMesh(Mesh& mesh) {
    const Array<MeshVertex>& vertices = mesh.GetVertexArray(true);
    const Array<uint16>& indices = mesh.GetIndexArray(true);
    for (uint16 i : indices)
        if (i >= vertices.Size()) std::abort();
    for (const MeshEdge& e : mesh.GetEdgeArray(true))
        if (e.mVertices[0] >= vertices.Size() || e.mVertices[1] >= vertices.Size()) std::abort();
    for (const MeshSection& s : mesh.GetSections())
        for (int32 level = 0; level < kMeshLodCount; ++level)
            if (uint64(s.mIndexStart[level]) + s.mIndexCount[level] > indices.Size()) std::abort();
    for (int32 list = 0; list < kMarkerPolygonListCount; ++list)
        for (const ConvexPolygon& p : mesh.GetPolygonList(list))
            if (p.mNumVertices > ConvexPolygon::kMaxVertices) std::abort();
    for (uint32 s = 0; s < uint32(mesh.GetSectionCount()); ++s) {
        Array<uint16> out;
        out.Resize(mesh.GetSection(s)->mIndexCount[0]);
        if (!mesh.CopyIndexData(out.Data(), s, 0)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetLogOutput(LogOutputDiscard);
        return true;
    }();
    (void)quiet;
    if (size < 2) return 0;
    size_t headerSize = size_t(data[0]) | (size_t(data[1]) << 8);
    if (headerSize > size - 2) headerSize = size - 2;
    const uint8_t* header = data + 2;
    const uint8_t* body = header + headerSize;
    const size_t bodySize = size - 2 - headerSize;

    SmartPtr<Mesh> mesh = NewObject<Mesh>(Mesh::GetTypeDesc());
    ByteArrayReader reader;
    reader.SetBuffer(header, headerSize);
    if (mesh->SerializeCacheHeader(reader)) {
        if (reader.GetError() != kArchiveOk) std::abort();
        if (mesh->ReadCookedBody(body, bodySize)) {
            CheckAcceptedMesh(*mesh);
        } else if (mesh->GetVertexCount() != 0 || mesh->GetSectionCount() != 0) {
            std::abort();
        }
    } else if (reader.GetError() == kArchiveOk) {
        std::abort();
    }

    // What a mesh writes for itself reads back.
    SmartPtr<Mesh> writer = NewObject<Mesh>(Mesh::GetTypeDesc());
    ByteBuffer cooked;
    ByteArrayWriter out;
    out.Begin(cooked);
    CacheHeaderWriters writers;
    writers.mArchives[0] = &out;
    if (!writer->WriteCacheHeaders(writers)) std::abort();
    out.End();
    SmartPtr<Mesh> back = NewObject<Mesh>(Mesh::GetTypeDesc());
    ByteArrayReader again;
    again.SetBuffer(cooked);
    if (!back->SerializeCacheHeader(again)) std::abort();
    const Array<uint8>& cookedBody = writer->GetCookedCacheBody(0);
    if (!back->ReadCookedBody(cookedBody.Data(), cookedBody.Size())) std::abort();
    return 0;
}
