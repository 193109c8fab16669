#include "net/http_response.h"

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstring>

namespace {

// An int: 64-bit atomics need a helper library on the console's ARM926.
std::atomic<int32_t> g_maxBodyBytes{(int32_t)kHttpMaxBodyBytes};

// Where a header line stands for "Content-Length:", blanks, a plain decimal number,
// blanks (blanks also between the name and the colon; a CR may end the line).
enum LineState {
  kLineName,     // matching the name
  kLineColon,    // the whole name matched: blanks, then the colon
  kLineBlanks,   // blanks before the number
  kLineNumber,   // digits
  kLineAfter,    // blanks after the number
  kLineOther,    // another header's line
  kLineBad,      // a Content-Length that is no plain number
};
const char kLengthName[] = "content-length";
const int kLengthNameSize = sizeof kLengthName - 1;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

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
  if (!toFile || SaveTempOpen(fileName, &file)) return true;
  error = file.error;
  return false;
}

HttpResponse::Step HttpResponse::Fail(int reason) {
  error = reason;
  return kFailed;
}

void HttpResponse::HeaderByte(char c) {
  switch (lineState) {
    case kLineName:
      if (lineName < kLengthNameSize && (c >= 'A' && c <= 'Z' ? c + 32 : c) == kLengthName[lineName]) {
        if (++lineName == kLengthNameSize) lineState = kLineColon;
      } else {
        lineState = kLineOther;
      }
      break;
    case kLineColon:
      if (c == ':') lineState = kLineBlanks;
      else if (c != ' ' && c != '\t') lineState = kLineOther;
      break;
    case kLineBlanks:
    case kLineNumber:
      if (c >= '0' && c <= '9') {
        lineState = kLineNumber;
        if (lineValue > (INT64_MAX - (c - '0')) / 10) lineValue = INT64_MAX;  // past 63 bits
        else lineValue = lineValue * 10 + (c - '0');
        lineDigits = true;
      } else if (IsBlank(c)) {
        if (lineState == kLineNumber) lineState = kLineAfter;
      } else {
        lineState = kLineBad;
      }
      break;
    case kLineAfter:
      if (!IsBlank(c)) lineState = kLineBad;
      break;
  }
}

// A header line has ended: a Content-Length gives the body's length. One that is no
// plain number, two that disagree, or one past 63 bits fail the transfer.
void HttpResponse::HeaderLine() {
  int state = lineState;
  int64_t length = lineValue;
  bool digits = lineDigits;
  lineName = 0;
  lineDigits = false;
  lineState = kLineName;
  lineValue = 0;
  if (state == kLineName || state == kLineColon || state == kLineOther || error) return;
  if (state == kLineBad || !digits) error = EPROTO;
  else if (length == INT64_MAX) error = EFBIG;
  else if (contentLength >= 0 && contentLength != length) error = EPROTO;
  else contentLength = length;
}

HttpResponse::Step HttpResponse::Feed(const char* bytes, int n) {
  if (!headerDone) {
    int i = 0;
    while (i < n && !headerDone) {
      char c = bytes[i++];
      if (c == '\n') {
        lineEnds++;
        HeaderLine();
      } else {
        if (c != '\r') lineEnds = 0;
        HeaderByte(c);
      }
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
  if (toFile && n > 0 && !SaveTempWrite(&file, bytes, (uint32_t)n)) return Fail(file.error);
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
  if (good) {
    if (SaveTempCommit(&file)) return true;
    error = file.error;
    return false;
  }
  SaveTempAbandon(&file);
  return false;
}
