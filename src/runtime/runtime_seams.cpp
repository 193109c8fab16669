#include "runtime/runtime_seams.h"

#include <cstdlib>

bool RandomSeedOverride(uint32_t* seed) {
  const char* env = getenv("OST_RANDOM_SEED");
  if (!env || !*env) return false;
  *seed = (uint32_t)strtoul(env, nullptr, 10);
  return true;
}
