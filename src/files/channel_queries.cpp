#include "files/channel_queries.h"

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

uint32_t ChannelPosition(uint32_t channel) {
  const FileStream* s = CheckedChannelStream(channel);
  return s ? s->pos : 0;
}
