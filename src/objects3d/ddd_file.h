// ".ddd" object files: the binary form (read in versions 1.02 to 2.0, written as 2.0)
// and, for files that do not start with the binary magic number, the "DDDA" text form.
//
// Binary layout, little-endian: u32 magic 0x00C6B317; the version as a double whose two
// 32-bit words are stored high word first; i32 frameCount, colourCount, texCount;
// colourCount u32 colour words; texCount pairs f32 u, v; then per frame i32
// vertexCount and its vertices: version 2 records {f32 x, y, z; u8 normal; u8 colour},
// version 1 records {u8 qx, qy, qz, normal, colour} after f32 origin[3], scale[3].
#pragma once
#include <cstdint>

class MeshObject;

enum : uint32_t { kDddMagic = 0x00C6B317u, kDddHeaderSize = 24 };

// Writes the kDddHeaderSize bytes of a version 2.0 header at out.
void StoreDddHeader(uint8_t* out, uint32_t frameCount, uint32_t colourCount, uint32_t texCount);

// 1 when the mesh was loaded from the file or "mem://" block. Any fault in the file
// logs "# read error" and the name to the error log and leaves the mesh empty (0).
int LoadDddFile(MeshObject* mesh, const char* name);
// Same from bytes already in memory; name is only used in the log lines.
int LoadDddBytes(MeshObject* mesh, const uint8_t* data, uint32_t size, const char* name);
// Writes the mesh in the binary form, replacing the file only once all of it is
// written. 0 for a mesh without frames, a "mem://" name, a mesh the format cannot
// hold (more than 256 colours, frames of unequal length) or a failed write.
int SaveDddFile(const MeshObject* mesh, const char* name);
