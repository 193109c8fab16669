// Replays a fuzz target's seed corpus (every file of the folder given) without libFuzzer.
#include <dirent.h>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Supplied by the fuzz target this replayer is linked with; main calls it once for each file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  int files = 0;
  for (int i = 1; i < argc; i++) {
    DIR* d = opendir(argv[i]);
    // A folder that cannot be opened is skipped without a message.
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      // Skips "." and ".." as well as hidden files.
      if (e->d_name[0] == '.') continue;
      std::string path = std::string(argv[i]) + "/" + e->d_name;
      FILE* f = fopen(path.c_str(), "rb");
      if (!f) continue;
      std::vector<uint8_t> bytes;
      uint8_t buf[65536];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
      fclose(f);
      // An empty file is passed too, with size 0.
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      files++;
    }
    closedir(d);
  }
  printf("replayed %d inputs\n", files);
  return 0;
}
