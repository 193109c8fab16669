// Case-insensitive file lookup. The SD card's file system is case-sensitive while
// program text names files in any letter case: when a name does not open as given,
// its last component is matched ignoring ASCII case in the directory given.
#pragma once
#include <cstddef>
#include <cstdio>

// Size of the path buffers of the lookup; longer names are never found.
enum { kLookupPathSize = 1024 };

// Opens an existing regular file for reading without ever blocking: a FIFO, a device,
// a socket or a folder is refused (null). Never prints.
FILE* OpenRegularFileForRead(const char* path);

// True when the path exists as given and may be read (nothing is opened; folders count).
bool NameOpensAsGiven(const char* path);

// Opens name with a fopen mode ("rb", "wb", "ab", ...). When no spelling exists, 'w'
// and 'a' modes create the file under the spelling given. Prints a request line to
// stdout on failure and answers null. Read-only modes open regular files only.
FILE* fopen_case(const char* name, const char* mode);

// Finds the spelling of name on disk without opening it. Answers 1 with the path in
// out, or 0 (also when the path does not fit in outSize bytes). Prints nothing.
int FindFileCaseInsensitive(const char* name, char* out, size_t outSize = kLookupPathSize);
