// Builds packed archives for appending to a file (the packer tool and the tests).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ArchiveInput {
  std::string name;  // stored as given: at most 255 bytes
  std::vector<uint8_t> data;
};

// Packs every member with LZO1X-1 and answers the bytes to append to a file of baseSize
// bytes: the members, the directory and the "sbX" trailer. With offsetsFromEnd the
// directory offset and the member offsets count back from the end of the file, so the
// archive stays valid wherever it is appended. False (and a message in error) when a
// name is empty, too long or unsafe, or the result would pass 2 GiB.
bool BuildArchive(const std::vector<ArchiveInput>& members, uint32_t baseSize, bool offsetsFromEnd,
                  std::vector<uint8_t>* out, std::string* error);
