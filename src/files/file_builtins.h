// Built-ins for files and folders as wholes: tests, sizes, copies, folders, listings,
// deletion and handing the console to another program. Numbers the dialect sees as
// yes/no are 1.0 and 0.0.
#pragma once
#include <cstdint>
#include "core/rt_array.h"
#include "core/rt_string.h"

// 1 when the name opens for reading (any letter case of its last component).
float DoesFileExist(const RtString& name);
// The file's length in bytes; error 3 and 0 when it does not open.
float GetFileSize(const RtString& name);
float DoesDirectoryExist(const RtString& name);
float DoesDirectoryExist(const char* name);
// Creates the folder (0755). 0 when it cannot, an existing folder included.
float MakeDirectory(const RtString& name);
// The current folder with '/' separators, always ending in "/".
RtString GetCurrentDir();
// Logs "set cdir to: <name>" and enters the folder (the name as given, else the
// spelling of a folder that differs only in letter case). 1, or error 3 and 0.
float SetCurrentDir(const RtString& name);
// Copies a whole file (error 3 when either side cannot be opened or the copy fails;
// a failed copy leaves no destination behind).
void CopyFile(const RtString& source, const RtString& destination);
// remove() on the name as given: 0 on success, -1 on failure.
int32_t DeleteFileNamed(const RtString& name);

// Lists the current folder: every folder, then the files matching the pattern ('*' any
// run, '?' any one character but '.', letters in any case; "*.*" matches all), each
// group sorted ignoring letter case. Answers files + folders x 65536.
float ListDirectory(const RtString& pattern, RtArray<RtString>& names);
bool MatchFilePattern(const char* pattern, const char* name);

// In-place quicksort of elements first..last (inclusive); compare answers <0, 0, >0 as
// a number, and strcmp order is used without one.
typedef float (*StringCompareFn)(const RtString& a, const RtString& b);
void SortStringArray(RtString* elements, int32_t first, int32_t last, StringCompareFn compare);

// Shuts the runtime down and replaces the process by the program at path, passing the
// path as its only argument (no shell). When that fails: logs "failed to call: <path>"
// and exits with status 0. Never returns.
[[noreturn]] void CallExecutable(const RtString& path);
