// The file-name resolver: every loader passes its file name through it. A name found on
// disk (any letter case of its last component) is used as it is; otherwise the member
// of that name in the packed archive is unpacked and handed out as a "mem://" block or
// as a temporary file in the SD folder.
//
// Packed archive, at the end of any file (little-endian): ... members ... directory ...
// "sbX" i32 dirOffset. dirOffset >= 0 counts from the start of the file, < 0 from its
// end. Directory entries: u8 nameLength (0 ends), name, u32 offset (from the start, or
// signed from the end when dirOffset < 0), u32 packedSize. A member is a u32 unpacked
// size and an LZO1X stream.
#pragma once
#include <cstdint>

enum { kResolvedPathSize = 1024 };

struct FileResolver {
  uint8_t enabled;                     // cleared for good when the archive is missing or bad
  char archivePath[kResolvedPathSize];  // archive file or "mem://" name; empty = none
  char lastTempFile[kResolvedPathSize]; // temporary file of the previous call
  uint8_t* lastMemoryBlock;            // block of the previous call
};

// The data resolver (images, fonts, configuration, tables, objects, sound effects) and
// the music resolver. Null outside the runtime's lifetime.
extern FileResolver* g_DataResolver;
extern FileResolver* g_MusicResolver;

// Start-up: creates both (enabled, no archive) and hands the program end their release.
void CreateResolvers();
// Shut-down: frees held blocks, removes held temporary files, deletes both.
void ReleaseResolvers();
// Points both resolvers at archives (start-up gives the executable's own path twice).
void SetArchiveFiles(const char* dataPath, const char* musicPath);

// Resolves name into out (kResolvedPathSize bytes). wantMemory 1 gives a "mem://" name
// for archive members, 0 a temporary file "/mnt/sd/sbx??<member>". Answers 1, or 0
// when the name is found neither on disk nor in the archive. The product of the
// previous call on the same resolver is released first. A null resolver looks on disk
// only.
int ResolveFilePath(FileResolver* resolver, const char* name, char* out, int wantMemory);

// The archive trailer's letters.
extern const uint8_t kArchiveMagic[3];
