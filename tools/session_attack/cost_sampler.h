// The receive thread's cost while an attack runs: its CPU (from the system) and the
// session's passes (NetSession::passes, through the host's share), sampled every 250 ms.
#pragma once
#include "attack_basics.h"
#include "host.h"
#include "host_figures.h"

namespace attack_tool {

struct CostSampler {
  static const int kEveryMs = 250;
  struct Sample {
    int64_t atMs;      // the end of its span (NowMs)
    double cpuPct;     // the receive thread's, per cent of one core
    double passesPerS;
  };
  std::vector<Sample> samples;  // the thread's; read after Finish
  std::atomic<bool> stop{false};
  std::thread thread;

  void Start(const Host& h) {
    thread = std::thread([this, &h] {
      HostCpu before = HostCpu::Of(h.pid);
      unsigned long passes = (unsigned long)h.share->passes.load();
      while (!stop) {
        usleep(kEveryMs * 1000);
        HostCpu now = HostCpu::Of(h.pid);
        unsigned long p = (unsigned long)h.share->passes.load();
        double whole, thread;
        now.Since(before, &whole, &thread);
        double seconds = std::max<int64_t>(1, now.atMs - before.atMs) / 1000.0;
        samples.push_back({now.atMs, thread, (double)(uint32_t)(p - passes) / seconds});
        before = now;
        passes = p;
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
    return buf;
  }
};

}  // namespace attack_tool
