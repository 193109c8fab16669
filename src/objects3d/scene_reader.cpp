#include "objects3d/scene_reader.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/rt_string.h"
#include "files/config_store.h"
#include "files/file_resolver.h"
#include "files/file_stream.h"
#include "gfx2d/image_files.h"
#include "objects3d/ddd_file.h"
#include "objects3d/object_slot.h"
#include "objects3d/rainbows3d.h"

static bool IsMemName(const char* s) { return strncasecmp(s, "mem://", 6) == 0; }

// The value under key in section, or "0".
static const char* SceneValue(ConfigDocument& doc, const char* section, const char* key) {
  ConfigSection* s = doc.FindSection(section);
  if (s)
    for (const ConfigPair& p : s->pairs)
      if (strcasecmp(p.key.c_str(), key) == 0) return p.value.c_str();
  return "0";
}

static int32_t SceneNumber(ConfigDocument& doc, const char* section, const char* key) {
  return StringToInt(RtString(SceneValue(doc, section, key)));
}

// The file an entry names: the scene's folder + the entry, resolved through the data
// resolver into out. False for an entry that would form a "mem://" name, a name too long
// for the buffer, or a file that is not found. (The readers refuse folders and devices.)
static bool ResolveEntry(const char* prefix, const char* entry, char out[kResolvedPathSize]) {
  if (IsMemName(entry)) return false;
  char file[kResolvedPathSize];
  int n = snprintf(file, sizeof file, "%s%s", prefix, entry);
  if (n < 0 || n >= (int)sizeof file || IsMemName(file)) return false;
  return ResolveFilePath(g_DataResolver, file, out, 1) != 0;
}

// Decodes the picture and drops it again: the readers check it; nothing keeps scene
// textures yet.
static void LoadSceneTexture(const char* name, uint32_t colourKey) {
  DecodedImage image;
  if (!LoadAnyImage(image, name, colourKey, true)) return;
  if (image.ownAlpha == 0) BleedTransparentTexels(image);
  image.Reset();
}

int LoadDdwScene(const char* name, const uint8_t* text, uint32_t size, ObjectSlot* slot, uint32_t colourKey) {
  slot->isScene = 1;
  slot->inUse = 1;
  size_t nameLength = strlen(name);
  if (nameLength >= kResolvedPathSize) {
    slot->Reset();
    return 0;
  }
  ConfigDocument doc;
  FileStream stream = {};  // a memory stream over the text, which it does not own
  stream.mem = text;
  stream.size = size;
  doc.LoadFromStream(stream);
  int32_t textures = SceneNumber(doc, "textures", "count");
  int32_t objects = SceneNumber(doc, "objects", "count");
  if (textures > kMaxSceneEntries || objects > kMaxSceneEntries) {
    slot->Reset();
    return 0;
  }
  if (textures < 0) textures = 0;
  if (objects < 0) objects = 0;

  // The folder prefix, taken before any entry is resolved (the resolver may free the
  // block the scene came from). A scene held in a "mem://" block has no folder: its
  // entries are looked up by their plain names.
  char prefix[kResolvedPathSize] = "";
  if (!IsMemName(name)) {
    memcpy(prefix, name, nameLength + 1);
    char* cut = prefix;
    for (char* p = prefix; *p; p++)
      if (*p == '/' || *p == '\\') cut = p + 1;
    *cut = 0;
  }

  slot->textures.Resize(textures);
  for (int32_t i = 0; i < textures; i++) slot->textures[i] = 0;
  char key[16], resolved[kResolvedPathSize];
  for (int32_t i = 1; i <= textures; i++) {
    snprintf(key, sizeof key, "%d", (int)i);
    if (ResolveEntry(prefix, SceneValue(doc, "textures", key), resolved)) LoadSceneTexture(resolved, colourKey);
  }

  slot->meshes.Resize(objects);
  for (int32_t i = 1; i <= objects; i++) {
    MeshObjectX& m = slot->meshes[i - 1];
    snprintf(key, sizeof key, "%d", (int)i);
    if (ResolveEntry(prefix, SceneValue(doc, "objects", key), resolved)) LoadDddFile(&m, resolved);
    snprintf(key, sizeof key, "%dta", (int)i);
    m.textureA = SceneNumber(doc, "objects", key);
    snprintf(key, sizeof key, "%dtb", (int)i);
    m.textureB = SceneNumber(doc, "objects", key);
    if (m.textureA > 0) m.textureA--;
    if (m.textureB > 0) m.textureB--;
    m.BuildBatches();
    Rainbows3D::ComputeBounds(&m);
  }
  return 1;
}
