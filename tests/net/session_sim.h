// A seeded simulation of the host's receive thread through the stream feed: a scenario of
// peers made from a seed (readers at their paces behind their own system's TCP, senders of
// every kind and packet, connections that close, half-close, leave or are pushed out, the
// host's program and its own player, the host's stop while its peers write), run on the
// feed's own clock, and the README's promises checked against what each peer got.
//
// Every text a peer writes is numbered per sender ("<connection>:<number>:" padded), so a
// receiver tells loss and order apart. A sender writes as a socket takes it: only while
// what the host has not read of it yet is under its socket's size (NetStreamUnread), so a
// host that leaves it unread pushes back on it as TCP would; a text counts as sent once its
// last byte is written. What the host sends a peer goes through a model of that peer's
// TCP (tcp_model.h): the host's system takes it under its unsent mark, sends it as the
// peer's window and slow start allow over the peer's round trip, and the peer's reader
// takes it from its system's buffer at its own pace.
//
// In files by what each holds: sim_limits.h (the simulation's own numbers), sim_scenario.h
// (the plans), sim_generator.h (a seed's scenario), sim_state.h (what a run holds),
// sim_peers.h (what the peers do), sim_invariants.h (the checks), sim_runner.h (the run).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_generator.h"
#include "sim_runner.h"

namespace sessionsim {

// Every invariant a run found broken (but those only reported) is a failure of the test,
// under `name`.
inline void ExpectNoFailures(const std::vector<SimFailure>& failures, const std::string& name = "") {
  for (const SimFailure& f : failures)
    if (!ReportedOnly(f.invariant))
      ADD_FAILURE() << name << (name.empty() ? "" : ": ") << "invariant " << InvariantName(f.invariant) << ": "
                    << f.detail;
}

}  // namespace sessionsim
