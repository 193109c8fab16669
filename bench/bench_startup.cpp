// The whole process from exec to its first presented frame, under the dummy drivers:
// zindo is started with OST_QUIT_AFTER_STARTUP=1, so it starts up, presents one frame
// and ends. The figure is the wall time of the child, exit included.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <unistd.h>

static std::string ZindoPath() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "./zindo";
  self[n] = 0;
  std::string dir(self);
  return dir.substr(0, dir.rfind('/')) + "/zindo";
}

static void BM_StartupToFirstFrame(benchmark::State& state) {
  std::string zindo = ZindoPath();
  char root[] = "/tmp/ost_bench_XXXXXX";
  if (!mkdtemp(root)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) {
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("OST_EXIT_WAIT_MS", "0", 1);
      setenv("OST_QUIT_AFTER_STARTUP", "1", 1);
      setenv("OST_FRAME_PACING", "0", 1);  // the frame is presented before any pacing wait
      setenv("OST_CONSOLE_ROOT", root, 1);
      if (!freopen("/dev/null", "w", stdout)) _exit(126);
      // A cross build starts zindo through the emulator.
      std::vector<std::string> words;
#ifdef OST_EMULATOR
      std::istringstream emulator(OST_EMULATOR);
      for (std::string w; emulator >> w;) words.push_back(w);
#endif
      words.push_back(zindo);
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(&w[0]);
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("zindo did not end cleanly");
      break;
    }
  }
  std::string cleanup = std::string("rm -rf ") + root;
  if (system(cleanup.c_str()) != 0) {
  }
}
BENCHMARK(BM_StartupToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
