// Configuration files of sections and key=value lines, one process-wide document.
//
// Text form: "[name]" opens a section, "key=value" adds a pair, lines starting with
// ';' are comments (dropped on loading, never written). Names and keys compare
// ignoring ASCII letter case; the first match in order wins. Written back with CR LF.
#pragma once
#include <cstdint>
#include <vector>
#include "core/rt_string.h"

struct FileStream;

// Configuration files longer than this are not read (and not written over).
enum { kConfigMaxBytes = 1 << 20 };

struct ConfigPair {
  RtString key;
  RtString value;
};

struct ConfigSection {
  RtString name;
  std::vector<ConfigPair> pairs;
};

struct ConfigDocument {
  std::vector<ConfigSection> sections;
  RtString fileName;  // as resolved: an archive member has a "mem://" name (never saved)
  uint8_t changed = 0;
  uint8_t unreadable = 0;  // the file exists but could not be read: never saved over

  ConfigDocument() = default;
  ConfigDocument(const ConfigDocument&) = delete;
  ConfigDocument& operator=(const ConfigDocument&) = delete;
  ~ConfigDocument();  // saves when changed

  // Replaces the contents by the file's (found through the data resolver); a missing
  // file gives an empty document under the name as given. 1 when a file was read; 0
  // when it is missing, no regular file or longer than kConfigMaxBytes.
  int Load(const RtString& name);
  // Adds the sections and pairs of the stream's text (the loader's parsing step).
  void LoadFromStream(FileStream& stream);
  // Writes the document back when changed (safely: the old file survives a failure).
  // 1 when written or nothing had to be; 0 when the write failed.
  int Save();
  void ClearSections(int freeStorage);
  // The section or pair of that name, or null.
  ConfigSection* FindSection(const char* name);
  // The text as written back.
  RtString Text() const;
};

// The process-wide document, built on first use and saved at exit.
ConfigDocument& GetConfigStore();
// Saves a changed document, then loads the named file (an empty name only empties it).
// A file that could not be read sets error 3; the document is then empty.
void ConfigOpenFile(const RtString& name);
RtString ConfigGetValue(const RtString& section, const RtString& key, const RtString& defaultValue);
// Sets or adds a value; an empty value deletes the key, an empty key the section.
// 0, with nothing changed, for what a saved file cannot give back the same: a section
// name or key holding blanks, line breaks or "=", a key starting with "[" or ";", a
// value starting with a blank, ending in a control byte or holding a line feed, a line
// longer than one line read.
int ConfigSetValue(const RtString& section, const RtString& key, const RtString& value);
