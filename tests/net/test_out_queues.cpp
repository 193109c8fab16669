// The per-receiver out queues without sockets: scripts of pushes, takes, clock steps and
// clears, each run against a model of what the queues hold. After every step the model
// checks what holds for any script: the counts equal what is held, the limit is passed by
// answers alone, every packet comes out once, whole, with its mark and in its source's
// order, only the source holding most loses a packet and only when there is no room, the
// program's texts and the answers are never dropped, a flood is reported once, and a
// source holding packets waits at most one turn of each other source for its next turn.
// Each case then checks what it is about.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "net/net_session.h"
#include "net/out_queues.h"

namespace {

const uint32_t kProgram = kOutFromProgram;
const uint32_t kAnswers = kOutAnswers;
const uint32_t kW = 20;  // a well-behaved sender
const uint32_t kB = 21;  // a well-behaved broadcaster (its copies are packets like any)
const int kAll = 1 << 30;

// A packet tells who it is: target = its number in the run, sender = 1000 + its source,
// the payload a pattern of its number.
std::vector<uint8_t> MakePacket(uint32_t source, uint16_t id, uint16_t length) {
  std::vector<uint8_t> p(kNetHeaderSize + (size_t)length);
  NetWriteHeader(p.data(), kNetText, length, id, (uint16_t)(1000 + source));
  for (size_t i = 0; i < length; i++) p[kNetHeaderSize + i] = (uint8_t)(id * 31 + i);
  return p;
}

// What a packet counts for in the queues.
size_t Cost(uint16_t length) { return OutEntryCost(length); }

// What a packet costs differs between builds (the keeping of it: pointer sizes), so the
// cases work out from Cost how many packets fit, and which length costs exactly what they
// want: how many packets of `length` fit in `room`; the length of a packet that counts for
// exactly `cost` (past kNetMaxPayload when none does: the case then fails on its push).
int Fit(size_t room, uint16_t length) { return (int)(room / Cost(length)); }
uint16_t LengthCosting(size_t cost) {
  return cost >= Cost(0) && cost <= Cost(kNetMaxPayload) ? (uint16_t)(cost - Cost(0)) : (uint16_t)0xFFFF;
}

bool MayBeDropped(uint32_t source) { return source != kProgram && source != kAnswers; }

enum Op { kPush, kProbe, kTake, kWait, kClear, kOverShare, kUnderShare };

struct Step {
  Op op;
  uint32_t source;
  int count;  // packets pushed or taken (kAll: until none waits), or ms waited
  uint16_t length;
  uint8_t mark;
};

Step Push(uint32_t source, int count, uint16_t length, uint8_t mark = 0) {
  return {kPush, source, count, length, mark};
}
// One packet whose wait (in takes) the case bounds.
Step Probe(uint32_t source, uint16_t length) { return {kProbe, source, 1, length, 0}; }
Step Take(int count) { return {kTake, 0, count, 0, 0}; }
Step Wait(int ms) { return {kWait, 0, ms, 0, 0}; }
Step Clear() { return {kClear, 0, 0, 0, 0}; }
Step AnswersOverShare(bool over) { return {over ? kOverShare : kUnderShare, 0, 0, 0, 0}; }

using Script = std::vector<Step>;

Script Join(std::initializer_list<Script> parts) {
  Script all;
  for (const Script& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Script Repeat(int n, const Script& steps) {
  Script all;
  for (int i = 0; i < n; i++) all.insert(all.end(), steps.begin(), steps.end());
  return all;
}

// n sources from `first` on, each pushing `count` packets.
Script Flooders(uint32_t first, int n, int count, uint16_t length) {
  Script s;
  for (int i = 0; i < n; i++) s.push_back(Push(first + (uint32_t)i, count, length));
  return s;
}

struct Held {
  uint16_t id, length;
  uint8_t mark;
};

class Model {
 public:
  explicit Model(size_t limit) { q.limit = limit; }

  // Runs the steps: the first rule broken, or "".
  std::string Run(const Script& steps) {
    for (size_t i = 0; i < steps.size(); i++) {
      std::string e = Do(steps[i]);
      if (e.empty()) e = CheckCounts();
      if (!e.empty()) return "step " + std::to_string(i) + ": " + e;
    }
    return "";
  }

  std::map<uint32_t, int> lost;     // packets dropped, refused ones included
  std::map<uint32_t, int> refused;  // packets refused by OutPush itself
  std::map<uint32_t, int> floods;   // drops that began a flood
  int probeTakes = -1;              // takes from the probe's push to its packet out

 private:
  OutQueues q;
  int64_t now = 100000;
  uint16_t nextId = 1;
  std::map<uint32_t, std::deque<Held>> held;  // by source, oldest first
  std::map<uint32_t, int64_t> lastDrop;       // by source; absent: none dropped yet
  std::set<uint32_t> floodUnknown;            // cleared since: the next drop may begin one or not
  std::vector<uint32_t> takes;                // the source of every packet taken
  std::vector<size_t> takeBytes;              // and its bytes
  std::map<uint32_t, size_t> waitingSince;    // sources holding packets: takes at their last turn
  int probeId = -1;
  size_t probeAt = 0;

  size_t Bytes(uint32_t source) const {
    auto it = held.find(source);
    size_t n = 0;
    if (it != held.end())
      for (const Held& h : it->second) n += Cost(h.length);
    return n;
  }
  size_t Shared() const {
    size_t n = 0;
    for (auto& h : held)
      if (h.first != kProgram) n += Bytes(h.first);
    return n;
  }
  size_t Droppable() const {
    size_t n = 0;
    for (auto& h : held)
      if (MayBeDropped(h.first)) n += Bytes(h.first);
    return n;
  }
  bool AnyHeld() const {
    for (auto& h : held)
      if (!h.second.empty()) return true;
    return false;
  }

  std::string Do(const Step& s) {
    switch (s.op) {
      case kPush:
      case kProbe:
        if (s.length > kNetMaxPayload) return "a case's packet longer than any (no length costs what it wants)";
        for (int i = 0; i < s.count; i++) {
          std::string e = PushOne(s.source, s.mark, s.length, s.op == kProbe);
          if (!e.empty()) return e;
        }
        return "";
      case kTake:
        for (int i = 0; i < s.count; i++) {
          bool got = false;
          std::string e = TakeOne(&got);
          if (!e.empty() || !got) return e;
        }
        return "";
      case kWait:
        now += s.count;
        return "";
      case kClear:
        return ClearAll();
      case kOverShare:
      case kUnderShare:
        return OutAnswersOverShare(q) == (s.op == kOverShare) ? "" : "answers' share misjudged";
    }
    return "bad step";
  }

  // Checks one drop record against the model and takes the dropped packet out of it.
  std::string NoteDrop(const OutDrop& d, uint32_t source, uint16_t id, uint8_t mark, size_t cost, bool queued,
                       bool* self) {
    if (d.sender != 1000 + d.source) return "a drop's sender is not its packet's";
    auto last = lastDrop.find(d.source);
    bool begins = last == lastDrop.end() || now - last->second >= kOutFloodEndsAfterMs;
    if (floodUnknown.erase(d.source) == 0 && d.floodBegins != begins)
      return begins ? "a flood's first drop not marked" : "a flood marked again within its time";
    lastDrop[d.source] = now;
    lost[d.source]++;
    floods[d.source] += d.floodBegins;
    if (d.source == source && d.target == id) {  // the packet pushed, refused
      if (queued || *self) return "the packet pushed both queued and dropped";
      *self = true;
      refused[source]++;
      if (source == kProgram)
        return mark == 0 && Bytes(kProgram) + cost > (size_t)kOutProgramRoom ? "" : "a program's packet refused";
      if (source == kAnswers) return "an answer refused";
      return Droppable() == 0 && Shared() + cost > q.limit ? "" : "a packet refused while room could be made";
    }
    if (!MayBeDropped(d.source)) return "a packet of the program or an answer dropped";
    if (source == kProgram) return "the program's push dropped another's packet";
    if (Shared() + cost <= q.limit) return "a packet dropped while there was room";
    std::deque<Held>& from = held[d.source];
    if (from.empty() || from.front().id != d.target) return "a drop not of its source's oldest packet";
    for (auto& h : held)
      if (MayBeDropped(h.first) && Bytes(h.first) > Bytes(d.source)) return "a drop from a source not holding most";
    from.pop_front();
    if (from.empty()) waitingSince.erase(d.source);
    return "";
  }

  std::string PushOne(uint32_t source, uint8_t mark, uint16_t length, bool probe) {
    uint16_t id = nextId++;
    std::vector<uint8_t> packet = MakePacket(source, id, length);
    bool idle = held[source].empty();
    std::vector<OutDrop> drops;
    bool queued = OutPush(q, source, mark, packet.data(), now, &drops);
    bool self = false;
    for (const OutDrop& d : drops) {
      std::string e = NoteDrop(d, source, id, mark, Cost(length), queued, &self);
      if (!e.empty()) return e;
    }
    if (!queued && !self) return "a packet refused without a drop record";
    if (!queued) return "";
    held[source].push_back({id, length, mark});
    if (idle) waitingSince[source] = takes.size();
    if (probe) {
      probeId = id;
      probeAt = takes.size();
    }
    return "";
  }

  std::string TakeOne(bool* got) {
    std::vector<uint8_t> wire(3, 0xA5);  // what is on the wire already stays
    uint8_t mark = 0xEE;
    *got = OutTake(q, wire, &mark);
    if (!*got) {
      if (AnyHeld()) return "nothing taken while packets wait";
      return wire.size() == 3 ? "" : "the wire changed by a take of nothing";
    }
    if (!AnyHeld()) return "a packet taken from empty queues";
    if (wire.size() < 3 + kNetHeaderSize || wire[0] != 0xA5 || wire[1] != 0xA5 || wire[2] != 0xA5)
      return "a take wrote over the wire";
    const uint8_t* p = wire.data() + 3;
    uint32_t source = (uint32_t)LoadLe16(p + 5) - 1000;
    auto it = held.find(source);
    if (it == held.end() || it->second.empty()) return "a packet of a source holding nothing";
    Held h = it->second.front();
    if (LoadLe16(p + 3) != h.id) return "a source's packets out of order, or one taken twice";
    if (std::vector<uint8_t>(wire.begin() + 3, wire.end()) != MakePacket(source, h.id, h.length))
      return "a packet's bytes changed";
    if (mark != h.mark) return "a packet's mark changed";
    it->second.pop_front();
    takes.push_back(source);
    takeBytes.push_back(kNetHeaderSize + (size_t)h.length);
    if (h.id == probeId) probeTakes = (int)(takes.size() - probeAt);
    std::string e = CheckWait(source);
    if (it->second.empty()) waitingSince.erase(source);
    else waitingSince[source] = takes.size();
    return e;
  }

  // Since the source's last turn (or since its packets began to wait) every other source
  // had one turn at most: one run of takes, of at most a quantum and what was left of the
  // one before (under a packet).
  std::string CheckWait(uint32_t source) const {
    auto w = waitingSince.find(source);
    if (w == waitingSince.end()) return "";
    std::map<uint32_t, int> runs;
    size_t bytes = 0;
    for (size_t k = w->second; k + 1 < takes.size(); k++) {
      bool starts = k == w->second || takes[k] != takes[k - 1];
      bytes = starts ? takeBytes[k] : bytes + takeBytes[k];
      if ((starts && ++runs[takes[k]] > 1) || bytes >= 2 * (size_t)kOutQuantum) {
        std::string seen;
        for (size_t j = w->second; j < takes.size() && j < w->second + 60; j++) seen += " " + std::to_string(takes[j]);
        return "source " + std::to_string(source) + " waited more than a turn of each other; sources taken:" + seen;
      }
    }
    return "";
  }

  struct Cleared {
    Model* m;
    std::string error;
  };
  static void OnClear(void* context, uint8_t mark, const uint8_t* packet) {
    Cleared* c = (Cleared*)context;
    if (!c->error.empty()) return;
    uint32_t source = (uint32_t)LoadLe16(packet + 5) - 1000;
    auto it = c->m->held.find(source);
    if (it == c->m->held.end() || it->second.empty()) {
      c->error = "a cleared packet not held";
      return;
    }
    Held h = it->second.front();
    std::vector<uint8_t> want = MakePacket(source, h.id, h.length);
    if (LoadLe16(packet + 3) != h.id || mark != h.mark || !std::equal(want.begin(), want.end(), packet))
      c->error = "a cleared packet out of order or changed";
    it->second.pop_front();
  }

  std::string ClearAll() {
    Cleared c{this, ""};
    OutClear(q, OnClear, &c);
    if (!c.error.empty()) return c.error;
    if (AnyHeld()) return "a packet not reported by the clear";
    for (auto& l : lastDrop) floodUnknown.insert(l.first);
    lastDrop.clear();
    waitingSince.clear();
    return "";
  }

  std::string CheckCounts() const {
    if (q.shared != Shared() || q.program != Bytes(kProgram) || q.answers != Bytes(kAnswers))
      return "counts " + std::to_string(q.shared) + "/" + std::to_string(q.program) + "/" +
             std::to_string(q.answers) + ", held " + std::to_string(Shared()) + "/" +
             std::to_string(Bytes(kProgram)) + "/" + std::to_string(Bytes(kAnswers));
    if (q.shared > q.limit && Droppable() > 0) return "the limit passed by droppable packets";
    if (OutWaiting(q) != q.shared + q.program) return "waiting bytes miscounted";
    return "";
  }
};

struct Expect {
  int probeWithin = 0;  // the probe comes out within this many takes (0: no probe)
  std::set<uint32_t> keeps, loses;
  std::map<uint32_t, int> lost, refused, floods;
  Expect& Within(int takes) { probeWithin = takes; return *this; }
  Expect& Keeps(std::set<uint32_t> s) { keeps = s; return *this; }
  Expect& Loses(std::set<uint32_t> s) { loses = s; return *this; }
  Expect& Lost(uint32_t s, int n) { lost[s] = n; return *this; }
  Expect& Refused(uint32_t s, int n) { refused[s] = n; return *this; }
  Expect& Floods(uint32_t s, int n) { floods[s] = n; return *this; }
};

struct Case {
  const char* name;
  size_t limit;
  Script steps;
  Expect expect;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A mix of every kind of source, lengths, takes, clock steps and a rare clear.
Script Mixed(uint32_t seed, int n) {
  Script s;
  auto next = [&](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  for (int i = 0; i < n; i++) {
    uint32_t r = next(100);
    uint16_t length = (uint16_t)(next(4) == 0 ? (uint32_t)kNetMaxPayload : next(kNetMaxPayload + 1));
    if (r < 55) s.push_back(Push(2 + next(5), 1 + (int)next(3), length));
    else if (r < 62) s.push_back(Push(kProgram, 1, length, (uint8_t)next(2)));
    else if (r < 65) s.push_back(Push(kAnswers, 1, (uint16_t)next(135)));
    else if (r < 92) s.push_back(Take(1 + (int)next(6)));
    else if (r < 99) s.push_back(Wait((int)next(700)));
    else s.push_back(Clear());
  }
  s.push_back(Take(kAll));
  return s;
}

std::vector<Case> Cases() {
  const std::set<uint32_t> kEight = {2, 3, 4, 5, 6, 7, 8, 9};
  const int kFull = Fit(kOutLimit, kNetMaxPayload);  // packets of the largest size the limit holds
  const int kSmallFit = Fit(4096, 1000);              // packets of 1000 bytes a limit of 4 KiB holds
  return {
      // Packets of the largest size: a flooder's turn is one packet, so an idle source's
      // packet is out within one take per flooder and its own.
      {"IdleSourceBehindOneFlooder", kOutLimit,
       Join({Flooders(2, 1, 40, kNetMaxPayload), {Take(3), Probe(kW, 16), Take(kAll)}}), Expect().Within(2)},
      {"IdleSourceBehindThreeFlooders", kOutLimit,
       Join({Flooders(2, 3, 20, kNetMaxPayload), {Take(4), Probe(kW, 16), Take(kAll)}}), Expect().Within(4)},
      {"IdleSourceBehindEightFlooders", kOutLimit,
       Join({Flooders(2, 8, 7, kNetMaxPayload), {Take(5), Probe(kW, 16), Take(kAll)}}), Expect().Within(9)},
      // Small packets go many a turn; the probe still waits one turn of each.
      {"IdleSourceBehindSmallPackets", kOutLimit,
       {Push(2, 200, 16), Push(3, 100, 300), Push(4, 40, kNetMaxPayload), Take(7), Probe(kW, kNetMaxPayload),
        Take(kAll)},
       Expect()},
      // A source that goes idle and has a packet again between takes (a new queue each
      // time) has a turn each round, no more: the backlog beside it keeps its turns.
      {"ComersDoNotStarveTheWaiting", kOutLimit,
       Join({{Push(2, 10, kNetMaxPayload), Push(kW, 1, 16), Take(2)}, Repeat(30, {Push(kB, 1, 100), Take(1)}),
             {Take(kAll)}}),
       Expect()},
      // A source that flooded once and is quiet again keeps no worse a place (the two
      // flooders after it stay under the limit).
      {"IdleSourceAfterItsOwnFlood", kOutLimit,
       Join({{Push(kW, 70, 1000), Take(kAll)}, Flooders(2, 2, kFull / 2, kNetMaxPayload),
             {Take(3), Probe(kW, 16), Take(kAll)}}),
       Expect().Within(3).Lost(kW, 70 - Fit(kOutLimit, 1000)).Lost(2, 0).Lost(3, 0)},
      // A queue whose flood is over is forgotten from before the turn: the turn stays with
      // the source that has it.
      {"QueueForgottenBeforeTheTurn", kOutLimit,
       Join({{Push(kW, 70, 1000), Take(kAll)}, Flooders(2, 3, 5, kNetMaxPayload),
             {Take(4), Wait(1000), Push(kB, 1, 16), Take(kAll)}}),
       Expect().Lost(kW, 70 - Fit(kOutLimit, 1000))},
      // As many packets of the largest size as the limit holds and one costing what is
      // left fill it exactly; the smallest packet more costs the fattest one packet.
      {"LimitFilledExactly", kOutLimit,
       {Push(2, kFull, kNetMaxPayload), Push(3, 1, LengthCosting(kOutLimit - kFull * Cost(kNetMaxPayload))),
        Push(3, 1, 0), Take(kAll)},
       Expect().Lost(2, 1).Lost(3, 0)},
      // Eight flooders past the limit, beside a sender, a broadcaster, answers and the
      // program's texts, each within its share of a reader taking 16 packets a round.
      {"EightFloodersPayTheWellBehavedLoseNothing", kOutLimit,
       Join({Repeat(100, Join({Flooders(2, 8, 4, kNetMaxPayload),
                               {Push(kW, 1, 200), Push(kB, 1, 100), Push(kAnswers, 1, 134),
                                Push(kProgram, 1, 500, 1), Take(16)}})),
             {Take(kAll)}}),
       Expect().Loses(kEight).Keeps({kW, kB})},
      {"FloodersOfEverySizeLoseTheirOwn", kOutLimit,
       Join({Repeat(60, {Push(2, 60, 16), Push(3, 4, 300), Push(4, 2, kNetMaxPayload), Push(kW, 1, 64), Take(8)}),
             {Take(kAll)}}),
       Expect().Loses({2, 3, 4}).Keeps({kW})},
      // Two flooders pushing in turn past the limit: whichever holds more loses, so they
      // lose in turn. Their packets fit 63 times in the limit: an odd number, so one of
      // them always holds more.
      {"AlternateFloodersLoseInTurn", kOutLimit,
       Join({Repeat(65, {Push(2, 1, LengthCosting(kOutLimit / 63)), Push(3, 1, LengthCosting(kOutLimit / 63))}),
             {Take(kAll)}}),
       Expect().Lost(2, 34).Lost(3, 33)},
      // The program's texts are kept past its room (they reserved it); its copies take
      // what is left of it, to the byte: 32 texts leave 512 bytes of it, a copy costing
      // 513 is refused, one costing 512 fills it, the smallest after it is refused.
      {"ProgramTextsKeptCopiesTakeWhatIsLeft", kOutLimit,
       Join({{Push(kProgram, 32, LengthCosting((kOutProgramRoom - 512) / 32), 1), Push(kProgram, 1, LengthCosting(513)),
              Push(kProgram, 1, LengthCosting(512)), Push(kProgram, 1, 0), Push(kProgram, 2, 1000, 1)},
             Flooders(2, 1, 80, kNetMaxPayload),
             {Take(kAll), Push(kProgram, 4, 1000), Take(kAll)}}),
       Expect().Refused(kProgram, 2).Lost(kProgram, 2).Lost(2, 80 - kFull).Floods(kProgram, 1)},
      // Copies past the room are refused; five taken make room for five more, not six.
      {"ProgramCopiesRefusedPastItsRoom", kOutLimit,
       {Push(kProgram, 40, 1000), Take(5), Push(kProgram, 5, 1000), Push(kProgram, 1, 1000), Take(kAll)},
       Expect().Refused(kProgram, 40 - Fit(kOutProgramRoom, 1000) + 1).Floods(kProgram, 1)},
      // Answers fill their share to the byte without passing it, one more passes it and
      // they stay; the flooder after them loses its own.
      {"AnswersPastTheirShareKept", kOutLimit,
       Join({{Push(kAnswers, 16, LengthCosting(kOutAnswerShare / 16)), AnswersOverShare(false), Push(kAnswers, 1, 0),
              AnswersOverShare(true)},
             Flooders(2, 1, 70, kNetMaxPayload),
             {AnswersOverShare(true), Take(kAll), AnswersOverShare(false)}}),
       Expect().Lost(2, 70 - Fit(kOutLimit - kOutAnswerShare - Cost(0), kNetMaxPayload))},
      // Past a small limit answers push out others, then pass it; nothing else gets in.
      {"AnswersPastASmallLimit", 4096,
       {Push(2, 3, kNetMaxPayload), Push(kAnswers, 6, 1000), Push(3, 1, 10), Take(kAll), Push(3, 1, 10),
        Take(kAll)},
       Expect().Lost(2, 3).Refused(3, 1)},
      // Drops less than kOutFloodEndsAfterMs apart are one flood, the queue emptied between
      // them or not (every push past the packets the limit holds drops one).
      {"FloodReportedOnceUntilItEnds", 4096,
       {Push(2, 10, 1000), Wait(999), Push(2, 2, 1000), Take(kAll), Wait(999), Push(2, 5, 1000), Take(kAll),
        Wait(1000), Push(2, 5, 1000), Take(kAll)},
       Expect().Lost(2, (10 - kSmallFit) + 2 + (5 - kSmallFit) + (5 - kSmallFit)).Floods(2, 2)},
      // Another source's push forgets a flooder's empty queue only once its flood is over.
      {"FloodOverWhileAnotherSends", 4096,
       {Push(2, 10, 1000), Take(kAll), Wait(1000), Push(3, 1, 10), Take(kAll), Push(2, 10, 1000), Take(kAll)},
       Expect().Lost(2, 2 * (10 - kSmallFit)).Floods(2, 2)},
      {"FloodGoesOnWhileAnotherSends", 4096,
       {Push(2, 10, 1000), Take(kAll), Wait(999), Push(3, 1, 10), Take(kAll), Push(2, 10, 1000), Take(kAll)},
       Expect().Lost(2, 2 * (10 - kSmallFit)).Floods(2, 1)},
      {"RefusalsAreAFlood", 2048,
       {Push(kAnswers, 3, 1000), Push(3, 3, 10), Wait(999), Push(3, 1, 10), Wait(1000), Push(3, 1, 10),
        Take(kAll)},
       Expect().Refused(3, 5).Floods(3, 2)},
      // Every packet reported with its mark, in its source's order; the queues work on.
      {"ClearReportsEveryPacket", kOutLimit,
       Join({{Push(kProgram, 3, 100, 1), Push(kProgram, 2, 100), Push(kAnswers, 2, 50)},
             Flooders(2, 1, 80, 1000),
             {Push(3, 5, 0), Push(4, 2, 7, 9), Take(5), Clear(), Take(1), Push(2, 3, 100), Push(kProgram, 1, 10, 1),
              Take(1), Clear(), Push(2, 80, 1000), Take(kAll)}}),
       Expect().Loses({2}).Keeps({3, 4})},
      {"MixedScript", kOutLimit, Mixed(1, 4000), Expect()},
      {"MixedScriptSmallLimit", 3000, Mixed(2, 4000), Expect()},
  };
}

class OutQueuesTest : public ::testing::TestWithParam<Case> {};

TEST_P(OutQueuesTest, Script) {
  const Case& c = GetParam();
  Model m(c.limit);
  ASSERT_EQ(m.Run(c.steps), "");
  const Expect& e = c.expect;
  if (e.probeWithin > 0) {
    EXPECT_GT(m.probeTakes, 0) << "the probe never came out";
    EXPECT_LE(m.probeTakes, e.probeWithin);
  }
  for (uint32_t s : e.keeps) EXPECT_EQ(m.lost[s], 0) << "source " << s;
  for (uint32_t s : e.loses) EXPECT_GT(m.lost[s], 0) << "source " << s;
  for (auto& l : e.lost) EXPECT_EQ(m.lost[l.first], l.second) << "lost by source " << l.first;
  for (auto& r : e.refused) EXPECT_EQ(m.refused[r.first], r.second) << "refused from source " << r.first;
  for (auto& f : e.floods) EXPECT_EQ(m.floods[f.first], f.second) << "floods of source " << f.first;
}

INSTANTIATE_TEST_SUITE_P(Cases, OutQueuesTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
