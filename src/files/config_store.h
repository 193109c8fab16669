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

  ConfigDocument() = default;
  ConfigDocument(const ConfigDocument&) = delete;
  ConfigDocument& operator=(const ConfigDocument&) = delete;
  ~ConfigDocument();  // saves when changed

  // Replaces the contents by the file's (found through the data resolver); a missing
  // file gives an empty document under the name as given.
  void Load(const RtString& name);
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
void ConfigOpenFile(const RtString& name);
RtString ConfigGetValue(const RtString& section, const RtString& key, const RtString& defaultValue);
// Sets or adds a value; an empty value deletes the key, an empty key the section.
void ConfigSetValue(const RtString& section, const RtString& key, const RtString& value);
