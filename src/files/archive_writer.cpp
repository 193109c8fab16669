/*
 * Lays out the bytes appended after a file of baseSize bytes: the packed member data in order,
 * then a directory of one entry per member (length byte, name, 4-byte offset, 4-byte packed size)
 * ended by a 0 byte, then the three magic bytes and the 4-byte directory offset. Members are
 * packed first, recording positions as they go; the 2 GiB limit is checked only once the directory
 * size is known.
 */
#include "files/archive_writer.h"

#include <cstring>

#include "files/file_resolver.h"
#include "core/little_endian.h"
#include "files/packed_stream.h"

static void PutU32(std::vector<uint8_t>* v, uint32_t x) {
  uint8_t b[4];
  StoreLe32(b, x);
  v->insert(v->end(), b, b + 4);
}

static bool NameIsStorable(const std::string& name) {
  if (name.empty() || name.size() > 255) return false;
  // The three-argument string keeps the NUL byte in the set, which a plain C literal would end at.
  if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return false;
  return name.find("..") == std::string::npos;
}

bool BuildArchive(const std::vector<ArchiveInput>& members, uint32_t baseSize, bool offsetsFromEnd,
                  std::vector<uint8_t>* out, std::string* error) {
  out->clear();
  std::vector<uint8_t> dir;
  std::vector<uint32_t> positions, packedSizes;
  PackedStream* ps = new PackedStream(1);
  bool ok = true;
  for (const ArchiveInput& m : members) {
    if (!NameIsStorable(m.name)) {
      if (error) *error = "member name not storable: " + m.name;
      ok = false;
      break;
    }
    uint32_t n = ps->Pack(m.data.data(), (uint32_t)m.data.size());
    if (!n || m.data.size() > kMaxUnpackedSize) {
      if (error) *error = "cannot pack member: " + m.name;
      ok = false;
      break;
    }
    positions.push_back(baseSize + (uint32_t)out->size());
    packedSizes.push_back(n);
    out->insert(out->end(), ps->out, ps->out + n);
  }
  delete ps;
  if (!ok) return false;
  uint64_t dirStart = baseSize + (uint64_t)out->size();
  // One byte ends the directory and seven form the trailer (3 magic bytes and a 4-byte offset).
  // Example: a single member "a.txt" adds 1 + 5 + 8, giving 22.
  uint64_t dirSize = 1 + 7;
  for (const ArchiveInput& m : members) dirSize += 1 + m.name.size() + 8;
  uint64_t total = dirStart + dirSize;
  if (total > 0x7FFFFFFFu) {
    if (error) *error = "archive too large";
    return false;
  }
  for (size_t i = 0; i < members.size(); i++) {
    dir.push_back((uint8_t)members[i].name.size());
    dir.insert(dir.end(), members[i].name.begin(), members[i].name.end());
    // Example: position 100 in an archive whose file ends at 300 is stored as -200, that is
    // 0xFFFFFF38.
    PutU32(&dir, offsetsFromEnd ? (uint32_t)((int64_t)positions[i] - (int64_t)total) : positions[i]);
    PutU32(&dir, packedSizes[i]);
  }
  dir.push_back(0);
  out->insert(out->end(), dir.begin(), dir.end());
  out->insert(out->end(), kArchiveMagic, kArchiveMagic + 3);
  PutU32(out, offsetsFromEnd ? (uint32_t)((int64_t)dirStart - (int64_t)total) : (uint32_t)dirStart);
  return true;
}
