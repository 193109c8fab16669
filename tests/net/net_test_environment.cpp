// Every network test runs with a name lookup that answers "does not resolve" without
// asking anyone: only dotted quads reach an address.
#include <gtest/gtest.h>

#include "net/socket_table.h"

namespace {

int NoLookup(const char*, uint32_t*) { return 0; }

class NetEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { SetHostLookup(NoLookup); }
};

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new NetEnvironment);

}  // namespace
