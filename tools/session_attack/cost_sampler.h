// The receive thread's cost while an attack runs: its CPU (its time on a CPU, from the
// system's scheduler) and the session's passes (NetSession::passes, through the host's share), sampled every 250 ms.
#pragma once
#include "attack_basics.h"
#include "host.h"
#include "host_figures.h"

namespace attack_tool {

// Each thread's time on a CPU so far, in nanoseconds (/proc/<pid>/task/<tid>/schedstat),
// but the program's (the process's first thread): a quarter second measured so is exact,
// where the system's ticks (a hundred a second) would count it in steps of 4%.
struct ThreadTimes {
  std::vector<std::pair<int, int64_t>> ns;
  static ThreadTimes Of(pid_t pid) {
    ThreadTimes c;
    std::string base = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(base.c_str())) {
      while (dirent* e = readdir(d)) {
        int tid = atoi(e->d_name);
        if (tid <= 0 || tid == pid) continue;
        FILE* f = fopen((base + "/" + e->d_name + "/schedstat").c_str(), "r");
        long long v = -1;
        if (f && fscanf(f, "%lld", &v) != 1) v = -1;
        if (f) fclose(f);
        if (v >= 0) c.ns.push_back({tid, (int64_t)v});
      }
      closedir(d);
    }
    return c;
  }
  // The busiest thread's share of a core from `before` to this, in per cent over `us`.
  double Busiest(const ThreadTimes& before, int64_t us) const {
    double most = 0;
    for (const auto& t : ns)
      for (const auto& b : before.ns)
        if (t.first == b.first) most = std::max(most, (t.second - b.second) / 10.0 / (double)std::max<int64_t>(1, us));
    return most;
  }
};

// --series: each sample's figures are printed too (a line "<what>_series").
inline bool g_costSeries = false;

struct CostSampler {
  static const int kEveryMs = 250;
  struct Sample {
    int64_t atMs;      // the end of its span (NowMs)
    double cpuPct;     // the receive thread's, per cent of one core
    double passesPerS;
    double discardedKb;  // what the host counted thrown away in its span (NetSession::discardedBytes)
  };
  std::vector<Sample> samples;  // the thread's; read after Finish
  std::atomic<bool> stop{false};
  std::thread thread;

  void Start(const Host& h) {
    thread = std::thread([this, &h] {
      ThreadTimes before = ThreadTimes::Of(h.pid);
      int64_t beforeUs = NowUs();
      unsigned long passes = (unsigned long)h.share->passes.load();
      unsigned long discarded = h.share->discardedBytes.load();
      while (!stop) {
        usleep(kEveryMs * 1000);
        ThreadTimes now = ThreadTimes::Of(h.pid);
        int64_t nowUs = NowUs();
        unsigned long p = (unsigned long)h.share->passes.load();
        unsigned long d = h.share->discardedBytes.load();
        double seconds = std::max<int64_t>(1, nowUs - beforeUs) / 1e6;
        samples.push_back({nowUs / 1000, now.Busiest(before, nowUs - beforeUs), (double)(uint32_t)(p - passes) / seconds,
                           (double)(uint32_t)(d - discarded) / 1024.0});
        before = now;
        beforeUs = nowUs;
        passes = p;
        discarded = d;
      }
    });
  }
  void Finish() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  // The samples whose span ended within [fromMs, toMs] (NowMs; 0: all): a line
  // "<what> samples= cpu_pct_max= cpu_pct_mean= passes_per_s_max= passes_per_s_mean=".
  std::string Figures(const char* what, int64_t fromMs = 0, int64_t toMs = 0) const {
    int n = 0;
    double cpuMax = 0, cpuSum = 0, passMax = 0, passSum = 0;
    for (const Sample& s : samples) {
      if ((fromMs && s.atMs < fromMs) || (toMs && s.atMs > toMs)) continue;
      n++;
      cpuMax = std::max(cpuMax, s.cpuPct);
      cpuSum += s.cpuPct;
      passMax = std::max(passMax, s.passesPerS);
      passSum += s.passesPerS;
    }
    char buf[256];
    snprintf(buf, sizeof buf, "%s samples=%d cpu_pct_max=%.0f cpu_pct_mean=%.0f passes_per_s_max=%.0f passes_per_s_mean=%.0f",
             what, n, cpuMax, n ? cpuSum / n : 0, passMax, n ? passSum / n : 0);
    std::string line = buf;
    if (g_costSeries) {
      line += std::string("\n  ") + what + "_series cpu_pct/passes_per_s/discarded_kb:";
      for (const Sample& s : samples) {
        if ((fromMs && s.atMs < fromMs) || (toMs && s.atMs > toMs)) continue;
        snprintf(buf, sizeof buf, " %.1f/%.0f/%.0f", s.cpuPct, s.passesPerS, s.discardedKb);
        line += buf;
      }
    }
    return line;
  }
};

}  // namespace attack_tool
