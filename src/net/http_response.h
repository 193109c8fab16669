// The reading side of an HTTP/1.0 GET: the response's bytes in, as they arrive, the body
// out into a file, a caller's text, or both. It knows nothing of sockets, so any source
// of bytes can feed it.
#pragma once
#include <cstdint>

#include "files/safe_save.h"

// The largest download (64 MiB): a body for a file fails past it (so does a header that
// announces more), and a text holds at most this many characters.
const int64_t kHttpMaxBodyBytes = int64_t(64) << 20;

// Seam: the largest body a file receives (default kHttpMaxBodyBytes; at most 2 GiB - 1).
void SetHttpMaxBodyBytes(int64_t bytes);

struct HttpResponse {
  enum Step { kMore, kDone, kFailed };

  // The caller's text: zero-terminated, at most size - 1 characters; a zero byte of the
  // body ends the text, but still counts towards its size.
  char* text = nullptr;
  int textSize = 0;
  int textPos = 0;

  bool toFile = false;
  SaveTemp file;

  bool headerDone = false;
  int lineEnds = 0;          // line ends in a row: the header ends at the second
  // The header line so far, read byte by byte so that a line of any length holds
  // nothing but these: how far it matched "content-length", where it is, its number.
  int lineName = 0;
  int lineState = 0;
  bool lineDigits = false;
  int64_t lineValue = 0;
  int64_t contentLength = -1;  // from the header; -1 when it gave none
  int64_t bodyBytes = 0;     // body bytes taken so far
  int64_t maxBodyBytes = kHttpMaxBodyBytes;
  int error = 0;             // the errno-style reason of a failure

  ~HttpResponse() { SaveTempAbandon(&file); }  // a transfer never finished leaves no temporary

  // Text may be null. Answers false when the file's temporary cannot be made (error
  // tells why).
  bool Begin(const char* fileName, char* textBuffer, int textBufferSize);
  // Takes the next bytes of the response. kDone: the body is complete (or, with no file,
  // the text is full), read no more; kFailed: error tells why.
  Step Feed(const char* bytes, int n);
  // The server closed the connection: answers whether the response was whole, that is
  // the header ended and, when it gave a length, that many body bytes came.
  bool Closed();
  // Ends the transfer: a good one renames the file over the target (answers false when
  // that fails, error telling why), a failed one removes the temporary and leaves the
  // target as it was.
  bool Finish(bool good);

 private:
  bool TextFull() const { return !text || textSize - textPos <= 1; }
  void HeaderByte(char c);
  void HeaderLine();
  Step Body(const char* bytes, int64_t n);
  Step Fail(int reason);
};
