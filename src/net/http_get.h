// A plain HTTP/1.0 GET over the socket layer: the body, without the response header,
// goes into a file, a caller's text buffer, or both.
#pragma once
#include <cstdint>

#include "net/socket_table.h"

// 1 on success, 0 on failure (the socket layer's last error tells why).
// port 0 means 80. The file is written to a temporary file beside it and renamed over
// it only when the whole body arrived, so a failed download leaves the old file as it
// was. The text gets at most textSize - 1 characters and stops at a zero byte of the
// body; a transfer into a text alone ends as soon as the text is full. A connection
// closed or reset before the body, a server that goes quiet for the inactivity time-out
// and a transfer that runs past the overall time-out are failures. Host and path with
// control characters, and a host with a blank, are refused.
int HttpGet(const char* host, const char* path, int port, const char* fileName, char* text, int textSize,
            int connectTimeoutMs);

// The address a request goes to (port 0 means 80), resolved as HttpGet does.
IpAddress HttpTargetAddress(const char* host, int port);

// Seam: the time-outs of a transfer (defaults 30 s without data, 5 minutes in all).
void SetHttpTimeouts(int inactivityMs, int totalMs);
