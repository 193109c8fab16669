#include "files/config_store.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "core/error_state.h"
#include "files/mem_blocks.h"

#include "files/file_resolver.h"
#include "files/file_stream.h"
#include "files/safe_save.h"
#include "files/stream_lines.h"

static inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

static const char* SkipBlanks(const char* p) {
  while (IsBlank(*p)) p++;
  return p;
}

// The store is a function-local static, so changes still unsaved at exit are written here.
ConfigDocument::~ConfigDocument() { Save(); }

void ConfigDocument::ClearSections(int freeStorage) {
  sections.clear();
  if (freeStorage) sections.shrink_to_fit();
}

ConfigSection* ConfigDocument::FindSection(const char* name) {
  for (ConfigSection& s : sections)
    if (strcasecmp(s.name.c_str(), name) == 0) return &s;
  return nullptr;
}

static ConfigPair* FindPair(ConfigSection& section, const char* key) {
  for (ConfigPair& p : section.pairs)
    if (strcasecmp(p.key.c_str(), key) == 0) return &p;
  return nullptr;
}

// Removes element i by moving the last one into its place.
template <typename T>
static void RemoveByLast(std::vector<T>& v, size_t i) {
  // Order is not kept: removing element 0 of [A, B, C] leaves [C, B]. The test avoids moving the
  // last element onto itself.
  if (i + 1 != v.size()) v[i] = std::move(v.back());
  v.pop_back();
}

void ConfigDocument::LoadFromStream(FileStream& stream) {
  char line[kStreamLineMax + 1];
  // Pending starts with an empty name, so pairs before any section line go to a nameless section.
  ConfigSection pending;
  while (ReadStreamLine(stream, line) >= 0) {
    const char* p = SkipBlanks(line);
    if (*p == ';' || *p == 0) continue;
    if (*p == '[') {
      p = SkipBlanks(p + 1);
      // The name ends at a blank, '=' or line end, and a closing ']' is cut off. Examples:
      // "[Video]" gives "Video", "[ Video ]" gives "Video", and "[]" gives an empty name, so the
      // line is skipped and later pairs stay in the current section.
      size_t n = strcspn(p, " \t\r\n=");
      if (n > 0 && p[n - 1] == ']') n--;
      if (n == 0) continue;
      // A section with no pairs is dropped. Repeated names become separate sections, and
      // FindSection answers the first.
      if (!pending.pairs.empty()) sections.push_back(std::move(pending));
      pending = ConfigSection();
      pending.name.AppendBytes(p, (uint32_t)n);
      continue;
    }
    size_t keyLength = strcspn(p, "= \t\r\n");
    const char* rest = SkipBlanks(p + keyLength);
    if (*rest != '=') continue;
    const char* value = SkipBlanks(rest + 1);
    size_t valueLength = strlen(value);
    while (valueLength > 0 && (uint8_t)value[valueLength - 1] < 32) valueLength--;
    if (valueLength == 0) continue;
    ConfigPair pair;
    pair.key.AppendBytes(p, (uint32_t)keyLength);
    pair.value.AppendBytes(value, (uint32_t)valueLength);
    pending.pairs.push_back(std::move(pair));
  }
  if (!pending.pairs.empty()) sections.push_back(std::move(pending));
}

int ConfigDocument::Load(const RtString& name) {
  changed = 0;
  unreadable = 0;
  ClearSections(0);
  char path[1024];
  // An unresolved name is kept as given, so a later save of a missing file creates it there.
  if (ResolveFilePath(g_DataResolver, name.c_str(), path, 1)) fileName = path;
  else fileName = name;
  sections.reserve(8);
  FileStream stream = {};
  if (!stream.OpenRead(fileName.c_str())) {
    // Something that exists but is no readable file (a folder, a FIFO, a device) is
    // never replaced by a save.
    struct stat st;
    // Only an existing non-mem name that failed to open marks the document unreadable; a missing
    // file does not.
    if (!IsMemName(fileName.c_str()) && stat(fileName.c_str(), &st) == 0) unreadable = 1;
    return 0;
  }
  if (stream.size > kConfigMaxBytes) {
    stream.Close();
    unreadable = 1;  // not read, so not written over either
    return 0;
  }
  LoadFromStream(stream);
  stream.Close();
  return 1;
}

RtString ConfigDocument::Text() const {
  RtString text;
  // Pairs of the section without a name come first: "[]" is no section line when read
  // back, so anywhere else they would join the section before them.
  for (int pass = 0; pass < 2; pass++) {
    for (const ConfigSection& s : sections) {
      // Pass 0 writes only the nameless section and pass 1 the named ones.
      if (s.name.IsEmpty() != (pass == 0)) continue;
      text.Append("[").Append(s.name).Append("]\r\n");
      for (const ConfigPair& p : s.pairs) text.Append(p.key).Append("=").Append(p.value).Append("\r\n");
    }
  }
  return text;
}

int ConfigDocument::Save() {
  if (!changed || fileName.IsEmpty()) return 1;
  if (unreadable) {
    printf("can't write to file: %s\n", fileName.c_str());
    return 0;
  }
  if (IsMemName(fileName.c_str())) return 1;
  RtString text = Text();
  // Changed is not cleared here, so each later Save writes the file again.
  return ReplaceFileContents(fileName.c_str(), text.data, text.length);
}

ConfigDocument& GetConfigStore() {
  static ConfigDocument document;
  return document;
}

void ConfigOpenFile(const RtString& name) {
  ConfigDocument& doc = GetConfigStore();
  ClearRuntimeError();
  // The current document is saved before it is replaced; the answer of Save is not looked at.
  doc.Save();
  if (!name.IsEmpty()) {
    // After a missing file the name is still kept, so values set afterwards are saved to it.
    if (!doc.Load(name)) SetRuntimeError(kErrNoSuchFile);
    return;
  }
  doc.ClearSections(0);
  doc.fileName.Clear();
  doc.changed = 0;
  doc.unreadable = 0;
}

RtString ConfigGetValue(const RtString& section, const RtString& key, const RtString& defaultValue) {
  ConfigDocument& doc = GetConfigStore();
  if (ConfigSection* s = doc.FindSection(section.c_str()))
    if (ConfigPair* p = FindPair(*s, key.c_str())) return p->value;
  return defaultValue;
}

// What the text form can give back unchanged. A section line is "[" name "]", a key
// line key "=" value, each with CR LF within one line read.
static bool HasAny(const RtString& s, const char* bytes) {
  // A zero byte always counts as found.
  for (uint32_t i = 0; i < s.length; i++)
    if (s.data[i] == 0 || strchr(bytes, s.data[i])) return true;
  return false;
}

static bool StorableSection(const RtString& name) {
  // The 4 covers "[", "]" and CR LF around the name.
  return name.length + 4 <= kStreamLineMax && !HasAny(name, " \t\r\n=");
}

static bool StorablePair(const RtString& key, const RtString& value) {
  // The key is not empty here, since the caller deals with an empty key first.
  if (key.data[0] == ';' || key.data[0] == '[' || HasAny(key, " \t\r\n=")) return false;
  // The 3 covers "=" and CR LF.
  if ((uint64_t)key.length + value.length + 3 > kStreamLineMax) return false;
  if (value.IsEmpty()) return true;
  // A leading blank would be skipped by the loader, and a trailing control byte would be cut, so
  // neither could come back the same.
  return !IsBlank(value.data[0]) && (uint8_t)value.data[value.length - 1] >= 32 && !HasAny(value, "\n");
}

int ConfigSetValue(const RtString& section, const RtString& key, const RtString& value) {
  ConfigDocument& doc = GetConfigStore();
  ConfigSection* s = doc.FindSection(section.c_str());
  if (key.IsEmpty()) {
    if (s) {
      // Only the first section of that name is removed; others of the same name stay.
      RemoveByLast(doc.sections, (size_t)(s - doc.sections.data()));
      doc.changed = 1;
    }
    return 1;
  }
  // Checked before any section is added, so a refused call leaves the document unchanged.
  if (!StorableSection(section) || !StorablePair(key, value)) return 0;
  if (!s) {
    doc.sections.emplace_back();
    s = &doc.sections.back();
    s->name = section;
  }
  if (ConfigPair* p = FindPair(*s, key.c_str())) {
    doc.changed = 1;
    // Deletion moves the last pair into the removed pair's place.
    if (value.IsEmpty()) RemoveByLast(s->pairs, (size_t)(p - s->pairs.data()));
    else p->value = value;
    return 1;
  }
  if (value.IsEmpty()) return 1;
  ConfigPair pair;
  pair.key = key;
  pair.value = value;
  s->pairs.push_back(std::move(pair));
  doc.changed = 1;
  return 1;
}
