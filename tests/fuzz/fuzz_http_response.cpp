// Fuzz target: the HTTP response reader, fed a server's bytes in chunks, into a file and
// a text. Input: a flags byte (bit 0: into a file, bit 1: into a text, bits 2-7 pick
// the chunk size), the text's size byte, then the response as the server sends it; the
// server closes after the last byte. The largest file body is 4096 bytes here.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "net/http_response.h"

static const int64_t kMaxBody = 4096;

static std::string Folder() {
  static std::string folder;
  if (folder.empty()) {
    // A memory file system where there is one: every good body is flushed to the disk.
    struct stat st;
    std::string base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/fuzz_http_response.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) abort();
    folder = name.data();
    atexit([] {
      unlink((folder + "/body.bin").c_str());
      rmdir(folder.c_str());
    });
  }
  return folder;
}

static std::string ReadWhole(const std::string& path) {
  std::string s;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return s;
  char b[4096];
  size_t n;
  while ((n = fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
  fclose(f);
  return s;
}

static int EntriesIn(const std::string& folder) {
  int n = 0;
  DIR* d = opendir(folder.c_str());
  while (dirent* e = readdir(d)) n += strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0;
  closedir(d);
  return n;
}

// Whether the response's header (up to its blank line) has a line that begins with the
// name Content-Length and a colon (blanks allowed between them): such a header is never
// ignored, so a response taken as good has a length.
static bool HeaderNamesALength(const char* bytes, int n) {
  int lineEnds = 0, lineStart = 0;
  for (int i = 0; i < n; i++) {
    char c = bytes[i];
    if (c == '\n') {
      lineEnds++;
      int j = lineStart;
      if (i - j >= 15 && strncasecmp(bytes + j, "content-length", 14) == 0) {
        j += 14;
        while (j < i && (bytes[j] == ' ' || bytes[j] == '\t')) j++;
        if (j < i && bytes[j] == ':') return true;
      }
      lineStart = i + 1;
    } else if (c != '\r') {
      lineEnds = 0;
    }
    if ((c == '\n' || c == '\r') && lineEnds == 2) return false;
  }
  return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool toFile = data[0] & 1, toText = data[0] & 2;
  const int chunk = 1 + ((data[0] >> 2) * 17) % 1023;
  const int textSize = data[1];
  const char* bytes = (const char*)data + 2;
  const char* response_bytes = bytes;
  int left = (int)(size - 2);

  const std::string folder = Folder(), target = folder + "/body.bin";
  const std::string before = ReadWhole(target);
  char text[256];
  memset(text, '#', sizeof text);

  SetHttpMaxBodyBytes(kMaxBody);
  HttpResponse response;
  if (!response.Begin(toFile ? target.c_str() : nullptr, toText ? text : nullptr, textSize)) abort();
  HttpResponse::Step step = HttpResponse::kMore;
  while (left > 0 && step == HttpResponse::kMore) {
    int n = left < chunk ? left : chunk;
    step = response.Feed(bytes, n);
    bytes += n;
    left -= n;
  }
  bool good = step == HttpResponse::kDone || (step == HttpResponse::kMore && response.Closed());
  if (!good && response.error == 0) __builtin_trap();  // a failure always has a reason
  if (good && response.contentLength < 0 && HeaderNamesALength(response_bytes, (int)(size - 2))) __builtin_trap();
  bool fed = good;
  good = response.Finish(good);
  if (fed && !good && response.error == 0) __builtin_trap();

  if (toText && textSize >= 1 && strlen(text) >= (size_t)textSize) __builtin_trap();
  if (response.contentLength >= 0 && response.bodyBytes > response.contentLength) __builtin_trap();
  if (toFile) {
    if (EntriesIn(folder) > 1) __builtin_trap();  // no temporary stays
    std::string after = ReadWhole(target);
    if (!good && after != before) __builtin_trap();  // a failure keeps the old file
    if (good) {
      if ((int64_t)after.size() != response.bodyBytes || response.bodyBytes > kMaxBody) __builtin_trap();
      if (response.contentLength >= 0 && response.bodyBytes != response.contentLength) __builtin_trap();
      // The text is the body up to its first zero byte, as far as it holds.
      if (toText && textSize >= 1 && after.compare(0, strlen(text), text) != 0) __builtin_trap();
    }
  }
  return 0;
}
