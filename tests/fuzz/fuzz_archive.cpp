// Fuzzes the archive reader: the input is an archive held in memory (trailer, directory
// and members); a few member names are resolved from it, and the input is also
// unpacked directly by both schemes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "files/file_resolver.h"
#include "files/mem_blocks.h"
#include "files/packed_stream.h"
#include "platform/console.h"

static void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  // Temporary members go to the console root's SD folder; requests are looked up on
  // disk in an empty folder of the root.
  EnsureConsoleFolder("/mnt/sd");
  EnsureConsoleFolder("/tmp/fuzz_archive");
  if (chdir(ConsolePath("/tmp/fuzz_archive").c_str()) != 0) abort();
  setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  if (size > (1u << 20)) return 0;
  // Copy into a block of exactly the input's size so reads past it are caught.
  uint8_t* block = NewMemBlock((uint32_t)size);
  if (size) memcpy(block, data, size);
  char name[kMemNameSize];
  FormatMemName(name, sizeof name, block, (uint32_t)size);

  static const char* requests[] = {"m0", "dir/M1.BIN", "x.wav", "..", "a\\b\\c"};
  FileResolver* r = new FileResolver;
  r->enabled = 1;
  strcpy(r->archivePath, name);
  r->lastTempFile[0] = 0;
  r->lastMemoryBlock = nullptr;
  char out[kResolvedPathSize];
  int choice = size ? data[0] : 0;
  for (int i = 0; i < 5; i++) {
    int wantMemory = (choice >> i) & 1;
    if (ResolveFilePath(r, requests[i], out, wantMemory) && IsMemName(out)) {
      // The block handed out must be live and readable to its end.
      const uint8_t* member;
      uint32_t n;
      if (!ParseMemName(out, &member, &n)) abort();
      volatile uint8_t sum = 0;
      for (uint32_t k = 0; k < n; k++) sum += member[k];
    }
  }
  ResolveFilePath(r, "", out, 0);  // releases the last product
  delete r;

  PackedStream* ps = new PackedStream(1);
  ps->Unpack(block, (uint32_t)size);
  ps->mode = 0;
  ps->Unpack(block, (uint32_t)size);
  delete ps;
  DeleteMemBlock(block);
  return 0;
}
