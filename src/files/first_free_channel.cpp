#include "files/first_free_channel.h"

#include "files/file_channels.h"
#include "files/file_stream.h"

int32_t FirstFreeChannel() {
  for (uint32_t i = 0; i < 8; i++) {
    const FileStream* s = FileChannelStream(i);
    // A channel reading an archive member or a mem:// block has no file handle but is
    // open all the same.
    if (s && !s->fp && !s->mem) return (int32_t)i;
  }
  return -1;
}
