#include "runtime/runtime_seams.h"

#include <cstdlib>
#include <ctime>

bool RandomSeedOverride(uint32_t* seed) {
  const char* env = getenv("OST_RANDOM_SEED");
  if (!env || !*env) return false;
  *seed = (uint32_t)strtoul(env, nullptr, 10);
  return true;
}

uint32_t GameSeed(float timerMilliseconds) {
  uint32_t seed = 0;
  if (RandomSeedOverride(&seed)) return seed;
  timespec t = {0, 0};
  clock_gettime(CLOCK_REALTIME, &t);
  uint64_t micros = (uint64_t)t.tv_sec * 1000000u + (uint64_t)t.tv_nsec / 1000u;
  return (uint32_t)(int32_t)timerMilliseconds ^ (uint32_t)micros ^ (uint32_t)(micros >> 32);
}
