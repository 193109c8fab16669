#include "net/http_response.h"

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstring>

namespace {

// An int: 64-bit atomics need a helper library on the console's ARM926.
std::atomic<int32_t> g_maxBodyBytes{(int32_t)kHttpMaxBodyBytes};

const size_t kLineKept = 256;

// "Content-Length:" in any letter case, blanks, one or more digits, blanks: the length,
// else -1. Lengths beyond 18 digits count as too long for any download (INT64_MAX).
int64_t ContentLengthOf(const std::string& line) {
  static const char kName[] = "content-length:";
  const size_t nameLength = sizeof kName - 1;
  if (line.size() < nameLength || strncasecmp(line.c_str(), kName, nameLength) != 0) return -1;
  size_t i = nameLength;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  int64_t value = 0;
  size_t digits = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; i++, digits++)
    if (digits < 18) value = value * 10 + (line[i] - '0');
  if (digits > 18) value = INT64_MAX;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) i++;
  return digits > 0 && i == line.size() ? value : -1;
}

}  // namespace

void SetHttpMaxBodyBytes(int64_t bytes) {
  g_maxBodyBytes.store(bytes < 1 ? 1 : bytes > INT32_MAX ? INT32_MAX : (int32_t)bytes);
}

bool HttpResponse::Begin(const char* fileName, char* textBuffer, int textBufferSize) {
  maxBodyBytes = g_maxBodyBytes.load();
  if (textBuffer && textBufferSize >= 1) {
    textBuffer[0] = 0;
    text = textBuffer;
    textSize = textBufferSize;
  }
  toFile = fileName != nullptr;
  return !toFile || SaveTempOpen(fileName, &file);
}

HttpResponse::Step HttpResponse::Fail(int reason) {
  error = reason;
  return kFailed;
}

// A header line has ended: a valid Content-Length gives the body's length; two that
// disagree leave the length unknowable.
void HttpResponse::HeaderLine() {
  int64_t length = line.size() < kLineKept ? ContentLengthOf(line) : -1;
  line.clear();
  if (length < 0) return;
  if (contentLength >= 0 && contentLength != length) error = EPROTO;
  contentLength = length;
}

HttpResponse::Step HttpResponse::Feed(const char* bytes, int n) {
  if (!headerDone) {
    int i = 0;
    while (i < n && !headerDone) {
      char c = bytes[i++];
      if (c == '\n') {
        lineEnds++;
        HeaderLine();
      } else if (c != '\r') {
        lineEnds = 0;
      }
      if (c != '\n' && line.size() < kLineKept) line += c;
      if ((c == '\n' || c == '\r') && lineEnds == 2) headerDone = true;
    }
    if (error) return kFailed;
    if (!headerDone) return kMore;
    if (toFile && contentLength > maxBodyBytes) return Fail(EFBIG);
    bytes += i;
    n -= i;
    if (contentLength == 0) return kDone;
  }
  return Body(bytes, n);
}

HttpResponse::Step HttpResponse::Body(const char* bytes, int64_t n) {
  if (contentLength >= 0 && n > contentLength - bodyBytes) n = contentLength - bodyBytes;
  if (toFile && n > maxBodyBytes - bodyBytes) return Fail(EFBIG);
  if (toFile && n > 0 && !SaveTempWrite(&file, bytes, (uint32_t)n)) return Fail(errno ? errno : EIO);
  if (!TextFull() && n > 0) {
    int piece = n < textSize - textPos - 1 ? (int)n : textSize - textPos - 1;
    const char* zero = (const char*)memchr(bytes, 0, (size_t)piece);
    int copy = zero ? (int)(zero - bytes) : piece;
    memcpy(text + textPos, bytes, (size_t)copy);
    memset(text + textPos + copy, 0, (size_t)(piece - copy));
    textPos += piece;
    text[textPos] = 0;
  }
  bodyBytes += n;
  if (contentLength >= 0 && bodyBytes == contentLength) return kDone;
  if (!toFile && TextFull()) return kDone;  // nothing more to keep
  return kMore;
}

bool HttpResponse::Closed() {
  if (headerDone && (contentLength < 0 || bodyBytes == contentLength)) return true;
  error = ECONNABORTED;  // cut off: before the header's end or short of its length
  return false;
}

bool HttpResponse::Finish(bool good) {
  if (!toFile) return good;
  if (good) return SaveTempCommit(&file);
  SaveTempAbandon(&file);
  return false;
}
