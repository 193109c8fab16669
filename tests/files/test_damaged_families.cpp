// Damaged copies of good archives, configuration files and line tables through the
// real load paths (files on disk, the resolver, channels, the stores). Nothing may
// crash (the sanitizer build runs these too), and what the stores keep must survive a
// save and a reload.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "builtins_fixture.h"
#include "core/error_state.h"
#include "damaged_bytes.h"
#include "files/config_store.h"
#include "files/file_channels.h"
#include "files/file_resolver.h"
#include "files/file_stream.h"
#include "files/line_table.h"

namespace {

std::string Corpus(const char* target) { return std::string(OST_SOURCE_DIR) + "/tests/fuzz/corpus/" + target; }

// Writes every step-th damaged copy of each seed of the corpus target to `file` in turn
// and runs the check on it: enough shapes of damage, few enough file writes and saves
// to keep the test fast. Stops at the first fatal failure.
template <typename Check>
void ForEachDamagedFile(const char* target, const std::string& file, size_t step, Check check) {
  std::vector<std::string> seeds = ReadFolderFiles(Corpus(target));
  ASSERT_FALSE(seeds.empty());
  for (const std::string& seed : seeds) {
    std::vector<std::string> copies = DamagedCopies(seed);
    for (size_t i = 0; i < copies.size(); i += step) {
      WriteFileText(file, copies[i]);
      check();
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

struct DamagedFamilies : StoresTest {};

TEST_F(DamagedFamilies, ArchivesGiveMembersOrClearFailuresToEveryReader) {
  int copies = 0, found = 0;
  const std::string archive = folder.File("data.pak");
  ForEachDamagedFile("fuzz_archive", archive, 8, [&] {
    copies++;
    SetArchiveFiles(archive.c_str(), archive.c_str());
    for (const char* name : {"m0", "dir/M1.BIN"}) {
      if (ChannelOpen(0, name, 1)) {
        found++;
        FileStream* s = FileChannelStream(0);
        RtString line;
        while ((int32_t)s->pos < (int32_t)s->size) ChannelReadLine(0, line);
        CloseFileChannel(0);
      } else {
        EXPECT_EQ(kErrNoSuchFile, RuntimeErrorCode());
      }
      ConfigOpenFile(name);
      ConfigOpenFile("");
      RtString out;
      float result = LineTableGetLine(name, 0u, out);
      EXPECT_TRUE(result == 0.0f || (result == 3.0f && strcmp(out.c_str(), "NO_FILE") == 0)) << name;
      GetLineTable().Open(nullptr);
    }
  });
  EXPECT_GT(copies, 50);
  EXPECT_GT(found, 0);  // the damage left some members readable
}

TEST_F(DamagedFamilies, ConfigurationFilesKeepEveryValueThroughASave) {
  ForEachDamagedFile("fuzz_config", folder.File("c.ini"), 5, [] {
    ConfigOpenFile("c.ini");
    std::vector<std::pair<std::string, std::string>> keys;
    std::vector<std::string> values;
    for (const ConfigSection& s : GetConfigStore().sections)
      for (const ConfigPair& p : s.pairs) {
        keys.emplace_back(s.name.c_str(), p.key.c_str());
        values.push_back(ConfigGetValue(s.name, p.key, "").c_str());
      }
    ASSERT_EQ(1, ConfigSetValue("added", "key", "value"));
    ConfigOpenFile("");
    ConfigOpenFile("c.ini");
    EXPECT_STREQ("value", ConfigGetValue("added", "key", "").c_str());
    for (size_t i = 0; i < keys.size(); i++)
      EXPECT_EQ(values[i], ConfigGetValue(keys[i].first.c_str(), keys[i].second.c_str(), "").c_str())
          << keys[i].first << "/" << keys[i].second;
    ConfigOpenFile("");
  });
}

TEST_F(DamagedFamilies, LineTablesKeepEveryOtherLineThroughAWriteBack) {
  ForEachDamagedFile("fuzz_line_table", folder.File("t.txt"), 5, [] {
    std::vector<std::string> before;
    for (uint32_t i = 0; i < 8; i++) {
      RtString line;
      LineTableGetLine("t.txt", i, line);
      before.push_back(line.c_str());
    }
    LineTableSetLine("t.txt", 1u, "changed");
    GetLineTable().Open(nullptr);
    for (uint32_t i = 0; i < 8; i++) {
      RtString line;
      EXPECT_EQ(0.0f, LineTableGetLine("t.txt", i, line));
      EXPECT_EQ(i == 1 ? std::string("changed") : before[i], line.c_str()) << i;
    }
    GetLineTable().Open(nullptr);
  });
}

}  // namespace
