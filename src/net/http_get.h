// A plain HTTP/1.0 GET over the socket layer: the body, without the response header,
// goes into a file, a caller's text buffer, or both.
#pragma once
#include <cstdint>

#include "net/socket_table.h"

// 1 on success, 0 on failure (the socket layer's last error tells why).
// port 0 means 80. The file is written to a temporary file beside it (the way saved
// files are, see files/safe_save.h) and renamed over it only when the whole body
// arrived, so a failed download leaves the old file as it was. The text gets at most
// textSize - 1 characters and stops at a zero byte of the body; a transfer into a text
// alone ends as soon as the text is full. The body ends where the server closes the
// connection, or after the length its header announced. Failures: a connection reset,
// or closed before the header's end or short of the announced length; a body for a file
// longer than the maximum download size (net/http_response.h); a server quiet for the
// inactivity time-out; a transfer past the overall time-out. Host and path with control
// characters, and a host with a blank, are refused.
int HttpGet(const char* host, const char* path, int port, const char* fileName, char* text, int textSize,
            int connectTimeoutMs);

// The address a request goes to (port 0 means 80), resolved as HttpGet does.
IpAddress HttpTargetAddress(const char* host, int port);

// Seam: the time-outs of a transfer (defaults 30 s without data, 5 minutes in all).
void SetHttpTimeouts(int inactivityMs, int totalMs);
