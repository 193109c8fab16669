// The per-receiver out queues without sockets: scripts of pushes, takes, clock steps and
// clears, each run against a model of what the queues hold. A source's packets wait in its
// flow of the table (sources that hash alike share one). After every step the model checks
// what holds for any script: the counts equal what is held, the limit is passed by answers
// alone, every packet comes out once, whole, with its mark and in its flow's order, only the
// flow holding most loses a packet and only when there is no room, the program's texts and
// the answers are never dropped, a flood is reported once, and a flow holding packets waits
// at most one turn of each other flow for its next turn. Each case then checks what it is
// about (some the exact order of the turns: a flow that gets a packet joins the end of the
// round).
// Then, beside the scripts: what a receiver holds, records included, while 100,000 senders
// come and go; the holding of senders at a receiver that keeps up (OutHolds, OutFairShare,
// a place taken over: OutTakeOver); the program's room counted in OutEntryCost.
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
// The scripted cases' limit: small, so that a few dozen packets pass it.
const size_t kCaseLimit = 64 * 1024;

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

// Flows of sending places may lose packets; the program's and the answers' never.
bool MayBeDropped(int flow) { return flow >= (int)kOutFirstPlace; }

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

std::vector<uint32_t> Then(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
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
  uint32_t source;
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

  // By flow (a source's own number below the table's size).
  std::map<uint32_t, int> lost;     // packets dropped, refused ones included
  std::map<uint32_t, int> refused;  // packets refused by OutPush itself
  std::map<uint32_t, int> floods;   // drops that began a flood
  std::vector<uint32_t> order;      // the source of every packet taken
  int probeTakes = -1;              // takes from the probe's push to its packet out

 private:
  OutQueues q;
  int64_t now = 100000;
  uint16_t nextId = 1;
  std::map<int, std::deque<Held>> held;  // by flow, oldest first
  std::map<int, int64_t> lastDrop;       // by flow; absent: none dropped yet
  std::set<int> floodUnknown;            // cleared since: the next drop may begin one or not
  std::vector<int> takes;                // the flow of every packet taken
  std::vector<size_t> takeBytes;         // and its bytes
  std::map<int, size_t> waitingSince;    // flows holding packets: takes at their last turn
  int probeId = -1;
  size_t probeAt = 0;

  size_t Bytes(int flow) const {
    auto it = held.find(flow);
    size_t n = 0;
    if (it != held.end())
      for (const Held& h : it->second) n += Cost(h.length);
    return n;
  }
  size_t Shared() const {
    size_t n = 0;
    for (auto& h : held)
      if (h.first != (int)kProgram) n += Bytes(h.first);
    return n;
  }
  size_t Droppable() const {
    size_t n = 0;
    for (auto& h : held)
      if (MayBeDropped(h.first)) n += Bytes(h.first);
    return n;
  }
  int Holders() const {
    int n = 0;
    for (auto& h : held) n += MayBeDropped(h.first) && !h.second.empty();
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
    uint32_t from = (uint32_t)d.sender - 1000;  // the dropped packet's source
    if (d.sender < 1000 || d.source != (uint32_t)OutFlowOf(from)) return "a drop's flow is not its packet's";
    int flow = (int)d.source;
    auto last = lastDrop.find(flow);
    bool begins = last == lastDrop.end() || now - last->second >= kOutFloodEndsAfterMs;
    if (floodUnknown.erase(flow) == 0 && d.floodBegins != begins)
      return begins ? "a flood's first drop not marked" : "a flood marked again within its time";
    lastDrop[flow] = now;
    lost[d.source]++;
    floods[d.source] += d.floodBegins;
    if (from == source && d.target == id) {  // the packet pushed, refused
      if (queued || *self) return "the packet pushed both queued and dropped";
      *self = true;
      refused[d.source]++;
      if (source == kProgram)
        return mark == 0 && Bytes(kProgram) + cost > (size_t)kOutProgramRoom ? "" : "a program's packet refused";
      if (source == kAnswers) return "an answer refused";
      return Droppable() == 0 && Shared() + cost > q.limit ? "" : "a packet refused while room could be made";
    }
    if (!MayBeDropped(flow)) return "a packet of the program or an answer dropped";
    if (source == kProgram) return "the program's push dropped another's packet";
    if (Shared() + cost <= q.limit) return "a packet dropped while there was room";
    std::deque<Held>& f = held[flow];
    if (f.empty() || f.front().id != d.target) return "a drop not of its flow's oldest packet";
    for (auto& h : held)
      if (MayBeDropped(h.first) && Bytes(h.first) > Bytes(flow)) return "a drop from a flow not holding most";
    f.pop_front();
    if (f.empty()) waitingSince.erase(flow);
    return "";
  }

  std::string PushOne(uint32_t source, uint8_t mark, uint16_t length, bool probe) {
    uint16_t id = nextId++;
    int flow = OutFlowOf(source);
    std::vector<uint8_t> packet = MakePacket(source, id, length);
    bool idle = held[flow].empty();
    std::vector<OutDrop> drops;
    bool queued = OutPush(q, source, mark, packet.data(), now, &drops);
    bool self = false;
    for (const OutDrop& d : drops) {
      std::string e = NoteDrop(d, source, id, mark, Cost(length), queued, &self);
      if (!e.empty()) return e;
    }
    if (!queued && !self) return "a packet refused without a drop record";
    if (!queued) return "";
    held[flow].push_back({source, id, length, mark});
    if (idle) waitingSince[flow] = takes.size();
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
    int flow = OutFlowOf(source);
    auto it = held.find(flow);
    if (it == held.end() || it->second.empty()) return "a packet of a flow holding nothing";
    Held h = it->second.front();
    if (LoadLe16(p + 3) != h.id || source != h.source) return "a flow's packets out of order, or one taken twice";
    if (std::vector<uint8_t>(wire.begin() + 3, wire.end()) != MakePacket(source, h.id, h.length))
      return "a packet's bytes changed";
    if (mark != h.mark) return "a packet's mark changed";
    it->second.pop_front();
    takes.push_back(flow);
    takeBytes.push_back(kNetHeaderSize + (size_t)h.length);
    order.push_back(source);
    if (h.id == probeId) probeTakes = (int)(takes.size() - probeAt);
    std::string e = CheckWait(flow);
    if (it->second.empty()) waitingSince.erase(flow);
    else waitingSince[flow] = takes.size();
    return e;
  }

  // Since the flow's last turn (or since its packets began to wait) every other flow had
  // one turn at most: one run of takes, of at most a quantum and what was left of the one
  // before (under a packet).
  std::string CheckWait(int flow) const {
    auto w = waitingSince.find(flow);
    if (w == waitingSince.end()) return "";
    std::map<int, int> runs;
    size_t bytes = 0;
    for (size_t k = w->second; k + 1 < takes.size(); k++) {
      bool starts = k == w->second || takes[k] != takes[k - 1];
      bytes = starts ? takeBytes[k] : bytes + takeBytes[k];
      if ((starts && ++runs[takes[k]] > 1) || bytes >= 2 * (size_t)kOutQuantum) {
        std::string seen;
        for (size_t j = w->second; j < takes.size() && j < w->second + 60; j++) seen += " " + std::to_string(takes[j]);
        return "flow " + std::to_string(flow) + " waited more than a turn of each other; flows taken:" + seen;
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
    auto it = c->m->held.find(OutFlowOf(source));
    if (it == c->m->held.end() || it->second.empty()) {
      c->error = "a cleared packet not held";
      return;
    }
    Held h = it->second.front();
    std::vector<uint8_t> want = MakePacket(source, h.id, h.length);
    if (LoadLe16(packet + 3) != h.id || h.source != source || mark != h.mark ||
        !std::equal(want.begin(), want.end(), packet))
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
    if (q.holders != Holders())
      return "holders " + std::to_string(q.holders) + ", flows of places holding " + std::to_string(Holders());
    return "";
  }
};

struct Expect {
  int probeWithin = 0;  // the probe comes out within this many takes (0: no probe)
  std::set<uint32_t> keeps, loses;
  std::map<uint32_t, int> lost, refused, floods;  // by flow
  std::vector<uint32_t> order;                    // the sources of the packets taken, in turn (empty: any)
  Expect& Within(int takes) { probeWithin = takes; return *this; }
  Expect& Keeps(std::set<uint32_t> s) { keeps = s; return *this; }
  Expect& Loses(std::set<uint32_t> s) { loses = s; return *this; }
  Expect& Lost(uint32_t s, int n) { lost[s] = n; return *this; }
  Expect& Refused(uint32_t s, int n) { refused[s] = n; return *this; }
  Expect& Floods(uint32_t s, int n) { floods[s] = n; return *this; }
  Expect& Order(std::vector<uint32_t> o) { order = o; return *this; }
};

struct Case {
  const char* name;
  size_t limit;
  Script steps;
  Expect expect;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A mix of every kind of source, lengths, takes, clock steps and a rare clear; `alike`:
// a third of the pushes of sending places come from sources past the table that share
// their flows.
Script Mixed(uint32_t seed, int n, bool alike = false) {
  Script s;
  auto next = [&](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  for (int i = 0; i < n; i++) {
    uint32_t r = next(100);
    uint16_t length = (uint16_t)(next(4) == 0 ? (uint32_t)kNetMaxPayload : next(kNetMaxPayload + 1));
    if (r < 55) {
      uint32_t source = 2 + next(5);
      if (alike && next(3) == 0) source += kOutPlaces * (1 + next(400));
      s.push_back(Push(source, 1 + (int)next(3), length));
    } else if (r < 62) {
      s.push_back(Push(kProgram, 1, length, (uint8_t)next(2)));
    } else if (r < 65) {
      s.push_back(Push(kAnswers, 1, (uint16_t)next(135)));
    } else if (r < 92) {
      s.push_back(Take(1 + (int)next(6)));
    } else if (r < 99) {
      s.push_back(Wait((int)next(700)));
    } else {
      s.push_back(Clear());
    }
  }
  s.push_back(Take(kAll));
  return s;
}

std::vector<Case> Cases() {
  const std::set<uint32_t> kEight = {2, 3, 4, 5, 6, 7, 8, 9};
  const int kFull = Fit(kCaseLimit, kNetMaxPayload);  // packets of the largest size the limit holds
  const int kSmallFit = Fit(4096, 1000);              // packets of 1000 bytes a limit of 4 KiB holds
  return {
      // Packets of the largest size: a flooder's turn is one packet, so an idle source's
      // packet is out within one take per flooder and its own.
      {"IdleSourceBehindOneFlooder", kCaseLimit,
       Join({Flooders(2, 1, 40, kNetMaxPayload), {Take(3), Probe(kW, 16), Take(kAll)}}), Expect().Within(2)},
      {"IdleSourceBehindThreeFlooders", kCaseLimit,
       Join({Flooders(2, 3, 20, kNetMaxPayload), {Take(4), Probe(kW, 16), Take(kAll)}}), Expect().Within(4)},
      {"IdleSourceBehindEightFlooders", kCaseLimit,
       Join({Flooders(2, 8, 7, kNetMaxPayload), {Take(5), Probe(kW, 16), Take(kAll)}}), Expect().Within(9)},
      // Small packets go many a turn; the probe still waits one turn of each.
      {"IdleSourceBehindSmallPackets", kCaseLimit,
       {Push(2, 200, 16), Push(3, 100, 300), Push(4, 40, kNetMaxPayload), Take(7), Probe(kW, kNetMaxPayload),
        Take(kAll)},
       Expect()},
      // A source that goes idle and has a packet again between takes (it leaves the round
      // and joins its end each time) has a turn each round, no more: the backlog beside it
      // keeps its turns.
      {"ComersDoNotStarveTheWaiting", kCaseLimit,
       Join({{Push(2, 10, kNetMaxPayload), Push(kW, 1, 16), Take(2)}, Repeat(30, {Push(kB, 1, 100), Take(1)}),
             {Take(kAll)}}),
       Expect()},
      // A source that flooded once and is quiet again keeps no worse a place (the two
      // flooders after it stay under the limit).
      {"IdleSourceAfterItsOwnFlood", kCaseLimit,
       Join({{Push(kW, 70, 1000), Take(kAll)}, Flooders(2, 2, kFull / 2, kNetMaxPayload),
             {Take(3), Probe(kW, 16), Take(kAll)}}),
       Expect().Within(3).Lost(kW, 70 - Fit(kCaseLimit, 1000)).Lost(2, 0).Lost(3, 0)},
      // A flood over (the flow emptied long since) while three flooders share the round: a
      // comer joins its end, the turn stays with the flow that has it.
      {"ComerAfterAFloodEnds", kCaseLimit,
       Join({{Push(kW, 70, 1000), Take(kAll)}, Flooders(2, 3, 5, kNetMaxPayload),
             {Take(4), Wait(1000), Push(kB, 1, 16), Take(kAll)}}),
       Expect().Lost(kW, 70 - Fit(kCaseLimit, 1000))},
      // As many packets of the largest size as the limit holds and one costing what is
      // left fill it exactly; the smallest packet more costs the fattest one packet.
      {"LimitFilledExactly", kCaseLimit,
       {Push(2, kFull, kNetMaxPayload), Push(3, 1, LengthCosting(kCaseLimit - kFull * Cost(kNetMaxPayload))),
        Push(3, 1, 0), Take(kAll)},
       Expect().Lost(2, 1).Lost(3, 0)},
      // Eight flooders past the limit, beside a sender, a broadcaster, answers and the
      // program's texts, each within its share of a reader taking 16 packets a round.
      {"EightFloodersPayTheWellBehavedLoseNothing", kCaseLimit,
       Join({Repeat(100, Join({Flooders(2, 8, 4, kNetMaxPayload),
                               {Push(kW, 1, 200), Push(kB, 1, 100), Push(kAnswers, 1, 134),
                                Push(kProgram, 1, 500, 1), Take(16)}})),
             {Take(kAll)}}),
       Expect().Loses(kEight).Keeps({kW, kB})},
      {"FloodersOfEverySizeLoseTheirOwn", kCaseLimit,
       Join({Repeat(60, {Push(2, 60, 16), Push(3, 4, 300), Push(4, 2, kNetMaxPayload), Push(kW, 1, 64), Take(8)}),
             {Take(kAll)}}),
       Expect().Loses({2, 3, 4}).Keeps({kW})},
      // Two flooders pushing in turn past the limit: whichever holds more loses, so they
      // lose in turn. Their packets fit 63 times in the limit: an odd number, so one of
      // them always holds more.
      {"AlternateFloodersLoseInTurn", kCaseLimit,
       Join({Repeat(65, {Push(2, 1, LengthCosting(kCaseLimit / 63)), Push(3, 1, LengthCosting(kCaseLimit / 63))}),
             {Take(kAll)}}),
       Expect().Lost(2, 34).Lost(3, 33)},
      // The program's texts are kept past its room (they reserved it); its copies take
      // what is left of it, to the byte: 32 texts leave 512 bytes of it, a copy costing
      // 513 is refused, one costing 512 fills it, the smallest after it is refused.
      {"ProgramTextsKeptCopiesTakeWhatIsLeft", kCaseLimit,
       Join({{Push(kProgram, 32, LengthCosting((kOutProgramRoom - 512) / 32), 1), Push(kProgram, 1, LengthCosting(513)),
              Push(kProgram, 1, LengthCosting(512)), Push(kProgram, 1, 0), Push(kProgram, 2, 1000, 1)},
             Flooders(2, 1, 80, kNetMaxPayload),
             {Take(kAll), Push(kProgram, 4, 1000), Take(kAll)}}),
       Expect().Refused(kProgram, 2).Lost(kProgram, 2).Lost(2, 80 - kFull).Floods(kProgram, 1)},
      // Copies past the room are refused; five taken make room for five more, not six.
      {"ProgramCopiesRefusedPastItsRoom", kCaseLimit,
       {Push(kProgram, 40, 1000), Take(5), Push(kProgram, 5, 1000), Push(kProgram, 1, 1000), Take(kAll)},
       Expect().Refused(kProgram, 40 - Fit(kOutProgramRoom, 1000) + 1).Floods(kProgram, 1)},
      // Answers fill their share to the byte without passing it, one more passes it and
      // they stay; the flooder after them loses its own.
      {"AnswersPastTheirShareKept", kCaseLimit,
       Join({{Push(kAnswers, 16, LengthCosting(kOutAnswerShare / 16)), AnswersOverShare(false), Push(kAnswers, 1, 0),
              AnswersOverShare(true)},
             Flooders(2, 1, 70, kNetMaxPayload),
             {AnswersOverShare(true), Take(kAll), AnswersOverShare(false)}}),
       Expect().Lost(2, 70 - Fit(kCaseLimit - kOutAnswerShare - Cost(0), kNetMaxPayload))},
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
      // A flood ends kOutFloodEndsAfterMs after its last drop, whatever another source sends
      // meanwhile.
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
      {"ClearReportsEveryPacket", kCaseLimit,
       Join({{Push(kProgram, 3, 100, 1), Push(kProgram, 2, 100), Push(kAnswers, 2, 50)},
             Flooders(2, 1, 80, 1000),
             {Push(3, 5, 0), Push(4, 2, 7, 9), Take(5), Clear(), Take(1), Push(2, 3, 100), Push(kProgram, 1, 10, 1),
              Take(1), Clear(), Push(2, 80, 1000), Take(kAll)}}),
       Expect().Loses({2}).Keeps({3, 4})},
      // What is left of a turn carries to the flow's next: packets of 607 bytes on the wire,
      // one fits a quantum, the 424 left and a quantum fit two.
      {"WhatIsLeftOfATurnCarries", kCaseLimit, {Push(2, 4, 600), Push(3, 4, 600), Take(kAll)},
       Expect().Order({2, 3, 2, 2, 3, 3, 2, 3})},
      // A flow that empties at its turn leaves the round, a flood of it going on or not:
      // its next packet joins the end, behind the one that came meanwhile.
      {"EmptiedAtItsTurnJoinsTheEnd", 4096,
       {Push(2, kSmallFit + 1, 1000), Take(kAll), Push(3, 1, 16), Push(2, 1, 16), Take(kAll)},
       Expect().Lost(2, 1).Order(Then(std::vector<uint32_t>((size_t)kSmallFit, 2), {3, 2}))},
      // A flow emptied out of its turn (its packet dropped to make room) keeps its place in
      // the round: its next packet goes before those of the flows that joined after it.
      {"EmptiedOutOfTurnKeepsItsPlace", 2048,
       {Push(2, 1, LengthCosting(1040)), Push(3, 1, LengthCosting(1020)), Push(4, 1, 16), Push(2, 1, 16),
        Take(kAll)},
       Expect().Lost(2, 1).Order({2, 3, 4})},
      // Sources that hash alike (2 and 2 + kOutPlaces) share a flow: one turn between them
      // (a turn is one packet of the largest size)...
      {"SourcesThatHashAlikeShareATurn", kCaseLimit,
       {Push(2, 1, kNetMaxPayload), Push(2 + kOutPlaces, 1, kNetMaxPayload), Push(3, 1, kNetMaxPayload),
        Take(kAll)},
       Expect().Order({2, 3, 2 + kOutPlaces})},
      // ... and they are the flow holding most together: four packets costing 1024 fill the
      // 4 KiB to the byte, the fifth drops the shared flow's oldest (source 2's).
      {"SourcesThatHashAlikePayTogether", 4096,
       {Push(3, 1, LengthCosting(1024)), Push(2, 1, LengthCosting(1024)), Push(2 + kOutPlaces, 1, LengthCosting(1024)),
        Push(4, 1, LengthCosting(1024)), Push(5, 1, LengthCosting(1024)), Take(kAll)},
       Expect().Lost(2, 1).Lost(3, 0).Lost(4, 0).Lost(5, 0).Order({3, 2 + kOutPlaces, 4, 5})},
      {"MixedScript", kCaseLimit, Mixed(1, 4000), Expect()},
      {"MixedScriptSmallLimit", 3000, Mixed(2, 4000), Expect()},
      {"MixedScriptSharedFlows", 3000, Mixed(3, 4000, true), Expect()},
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
  for (auto& l : e.lost) EXPECT_EQ(m.lost[l.first], l.second) << "lost by flow " << l.first;
  for (auto& r : e.refused) EXPECT_EQ(m.refused[r.first], r.second) << "refused from flow " << r.first;
  for (auto& f : e.floods) EXPECT_EQ(m.floods[f.first], f.second) << "floods of flow " << f.first;
  if (!e.order.empty()) {
    EXPECT_EQ(m.order, e.order) << "the sources of the packets taken, in turn";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutQueuesTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A text of `length` bytes; its sender field is the source's low 16 bits.
std::vector<uint8_t> Text(uint32_t source, uint16_t length) {
  std::vector<uint8_t> p(kNetHeaderSize + (size_t)length, 't');
  NetWriteHeader(p.data(), kNetText, length, 101, (uint16_t)source);
  return p;
}

// What the queues hold, walked: every packet waiting is one block of its own (it counts for
// OutEntryCost); the flows and the round are the table inside OutQueues, nothing else.
struct Holding {
  size_t cost = 0;  // the entries' OutEntryCost (walked only when asked)
  int round = 0;    // flows in the round
  std::string error;
};

Holding Walk(const OutQueues& q, bool entries) {
  Holding h;
  for (int i = 0; entries && i < kOutFlows && h.error.empty(); i++) {
    size_t bytes = 0;
    int n = 0;
    for (const OutEntry* e = q.flows[i].first; e && n < 1000000; e = e->next, n++)
      bytes += OutEntryCost(LoadLe16((const uint8_t*)(e + 1) + 1));
    if (bytes != q.flows[i].bytes) h.error = "flow " + std::to_string(i) + " counts other than its entries";
    h.cost += bytes;
  }
  if (entries && h.error.empty() && h.cost != OutWaiting(q)) h.error = "the counts are not the entries'";
  for (int i = q.head; i != kOutNone && h.error.empty(); i = q.flows[i].next)
    if (i >= kOutFlows || ++h.round > kOutFlows) h.error = "the round leaves the table or goes round";
  return h;
}

struct Storm {
  size_t most = 0;       // the most held, records included: sizeof(OutQueues) and the entries
  int longestRound = 0;  // what a push looks through for the fattest, a take passes at most
  int pushed = 0, held = 0, dropped = 0;
  std::string error;
};

// What a source's flow holds of the source's own (not what the place's last holder left).
size_t Own(const OutQueues& q, uint32_t source) {
  const OutFlow& f = q.flows[OutFlowOf(source)];
  return f.bytes - f.inherited;
}

// 100,000 texts (0, 100 and 1000 bytes in turn) from `senders` distinct sources in turn
// (the places, and past them; a source new to its place takes it over) to a receiver at
// its limit, beside the program's broadcast copies (one every 10 texts, to its room and
// past it); the receiver takes a packet every other text. holding: it keeps up, a text is
// pushed only when !OutHolds (else it waits unread at its sender: counted held), and only
// a sender's first text there (nothing of its own waiting) may make room; else every text
// is pushed, and what passes the limit drops from the fattest. The clock stands still:
// every drop is of one flood.
Storm RunStorm(int senders, bool holding) {
  Storm r;
  OutQueues q;
  std::vector<OutDrop> drops;
  std::vector<uint8_t> wire;
  uint8_t mark;
  const uint16_t lengths[3] = {0, 100, 1000};
  const std::vector<uint8_t> copy = Text(kOutFromProgram, 100);
  std::vector<uint8_t> texts[3];
  for (int k = 0; k < 3; k++) texts[k] = Text(kOutFirstPlace, lengths[k]);
  while (!OutPastLimit(q, kOutFirstPlace, texts[2].data())) OutPush(q, kOutFirstPlace, 0, texts[2].data(), 0, nullptr);
  for (int n = 0; n < 100000 && r.error.empty(); n++) {
    uint32_t source = kOutFirstPlace + (uint32_t)(n % senders);
    if (n < senders) OutTakeOver(q, source);
    drops.clear();
    bool first = Own(q, source) == 0;
    if (holding && OutHolds(q, source, lengths[n % 3])) {
      r.held++;
      if (first) r.error = "a sender's first text held";
    } else {
      bool queued = OutPush(q, source, 0, texts[n % 3].data(), 0, &drops);
      r.pushed += queued;
      r.dropped += (int)drops.size();
      if (holding && !first && (!queued || !drops.empty())) r.error = "a text let in by OutHolds dropped, or made room";
    }
    if (n % 10 == 0) OutPush(q, kOutFromProgram, 0, copy.data(), 0, nullptr);
    if (n % 2 == 1) {
      wire.clear();
      OutTake(q, wire, &mark);
    }
    if (q.shared > q.limit || q.program > (size_t)kOutProgramRoom) r.error = "the limit or the program's room passed";
    Holding h = Walk(q, n % 997 == 0 || n == 99999);
    r.longestRound = std::max(r.longestRound, h.round);
    r.most = std::max(r.most, sizeof(OutQueues) + h.cost);
    if (!h.error.empty()) r.error = h.error;
    if (!r.error.empty()) r.error = "text " + std::to_string(n) + ": " + r.error;
  }
  return r;
}

// What one receiver holds is its limit, the program's room and the table, however many
// senders come and go, and a push looks through the table at most. Held, 10 senders that
// stay are held to their shares; 100,000 that come and go each send a first text, which
// is never held: past the limit the fattest flow pays.
TEST(OutQueuesTable, WhatAReceiverHoldsWhileSendersComeAndGo) {
  EXPECT_LE(sizeof(OutQueues), (size_t)kOutLimit / 8) << "the table is a small fixed part beside the limit";
  struct {
    int senders;
    bool holding, someHeld, someDropped;
  } cases[] = {{10, false, false, true}, {10, true, true, false}, {100000, false, false, true}, {100000, true, false, true}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.senders) + (c.holding ? " senders held" : " senders, drops"));
    Storm r = RunStorm(c.senders, c.holding);
    EXPECT_EQ(r.error, "");
    EXPECT_LE(r.most, (size_t)kOutLimit + kOutProgramRoom + sizeof(OutQueues));
    EXPECT_LE(r.longestRound, 1 + std::min(c.senders, (int)kOutPlaces));  // the program's flow and the senders'
    EXPECT_GT(r.pushed, 10000);
    EXPECT_EQ(r.held > 10000, c.someHeld) << r.held << " held";
    EXPECT_EQ(r.dropped > 10000, c.someDropped) << r.dropped << " dropped";
  }
}

// What the senders' fair shares at a receiver add up to (so what a sender alone may
// fill): three quarters of the pace room, the rest room for senders' first texts.
const size_t kSendersPart = (size_t)kOutPaceRoom * kOutSharedPart / 4;

// A receiver that keeps up: a sender's text is pushed only when OutHolds lets it, else it
// waits unread at its sender. Only a sender's first text there (nothing of its own
// waiting) may make room (from the fattest flow); any other let in fits as it is.
class Keeper {
 public:
  explicit Keeper(size_t limit = kOutPaceRoom) { q.limit = q.paceRoom = limit; }  // (paced by all its room)
  OutQueues q;
  std::map<uint32_t, int> holds;  // texts waiting, by source (none taken over)
  std::vector<OutDrop> drops;     // of the last text let in
  std::string error;              // the first text let in that broke the rule above

  bool Offer(uint32_t source, uint16_t length) {
    if (OutHolds(q, source, length)) return false;
    bool first = Own(q, source) == 0;
    std::vector<uint8_t> text = Text(source, length);
    drops.clear();
    bool queued = OutPush(q, source, 0, text.data(), 0, &drops);
    if ((!queued || (!first && !drops.empty()) || q.shared > q.limit) && error.empty())
      error = "a text from " + std::to_string(source) + " let in by OutHolds was dropped, or made room";
    holds[source]++;
    for (const OutDrop& d : drops) holds[d.sender]--;
    return true;
  }
  // Texts let in before the sender is held.
  int Fill(uint32_t source, uint16_t length) {
    int n = 0;
    while (n < 100000 && Offer(source, length)) n++;
    return n;
  }
  // The source of the text taken; kNone when none waited.
  static const uint32_t kNone = 0xFFFFFFFF;
  uint32_t Take() {
    std::vector<uint8_t> wire;
    uint8_t mark;
    if (!OutTake(q, wire, &mark)) return kNone;
    uint32_t source = LoadLe16(wire.data() + 5);
    holds[source]--;
    return source;
  }
};

TEST(OutQueuesHolding, ASenderAloneMayFillTheSendersPart) {
  for (uint16_t length : {0, 100, 1000, (int)kNetMaxPayload}) {
    SCOPED_TRACE("length " + std::to_string(length));
    Keeper r;
    EXPECT_EQ(OutFairShare(r.q, 2), kSendersPart);
    EXPECT_EQ(r.Fill(2, length), Fit(kSendersPart, length));
    EXPECT_EQ(OutFairShare(r.q, 2), kSendersPart);
    EXPECT_EQ(r.q.holders, 1);
    EXPECT_EQ(r.error, "");
  }
}

TEST(OutQueuesHolding, TwoSendersKeepToHalfEach) {
  for (uint16_t length : {0, 100, 1000}) {
    SCOPED_TRACE("length " + std::to_string(length));
    Keeper r;
    for (int n = 0; n < 100000; n++) {
      bool a = r.Offer(2, length);
      bool b = r.Offer(3, length);
      if (!a && !b) break;
    }
    EXPECT_EQ(r.holds[2], Fit(kSendersPart / 2, length));
    EXPECT_EQ(r.holds[3], Fit(kSendersPart / 2, length));
    EXPECT_EQ(r.q.holders, 2);
    EXPECT_EQ(OutFairShare(r.q, 2), kSendersPart / 2);
    EXPECT_EQ(r.error, "");
  }
}

// A sender's first text is never held, however small its share (a text of the largest size
// costs more than a 128th of the senders' part): a sender holding something is held by its
// share, and so is a source that hashes alike with it (its flow holds something).
TEST(OutQueuesHolding, AFirstTextIsNeverHeld) {
  struct {
    int holders;  // senders holding a text of 16 bytes each
    bool heldByShare;
  } cases[] = {{1, false}, {10, false}, {kOutPlaces - 1, true}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.holders) + " holding");
    Keeper r;
    for (int i = 0; i < c.holders; i++) ASSERT_TRUE(r.Offer(kOutFirstPlace + (uint32_t)i, 16));
    uint32_t comer = kOutFirstPlace + (uint32_t)c.holders;
    EXPECT_EQ(OutFairShare(r.q, kOutFirstPlace), kSendersPart / (size_t)c.holders);
    EXPECT_EQ(OutFairShare(r.q, comer), kSendersPart / (size_t)(c.holders + 1));
    EXPECT_TRUE(r.Offer(comer, kNetMaxPayload));
    EXPECT_EQ(OutHolds(r.q, kOutFirstPlace, kNetMaxPayload), c.heldByShare);
    EXPECT_EQ(OutHolds(r.q, kOutFirstPlace + kOutPlaces, kNetMaxPayload), c.heldByShare);
    EXPECT_EQ(r.error, "");
  }
  // Nor past the limit: 64 texts costing 1024 (of a receiver that did not keep up) fill it
  // to the byte; a comer's text of the largest size (costing more than 1024) is let in and
  // drops the two oldest of the fattest flow, which is held, by the limit and its share.
  Keeper r;
  const std::vector<uint8_t> text = Text(2, LengthCosting(1024));
  for (int i = 0; i < 64; i++) ASSERT_TRUE(OutPush(r.q, 2, 0, text.data(), 0, nullptr));
  r.holds[2] = 64;
  EXPECT_EQ(r.q.shared, (size_t)kOutPaceRoom);
  EXPECT_TRUE(OutHolds(r.q, 2, 0));
  EXPECT_TRUE(r.Offer(3, kNetMaxPayload));
  ASSERT_EQ(r.drops.size(), 2u);
  EXPECT_EQ(r.drops[0].source, 2u);
  EXPECT_EQ(r.drops[1].source, 2u);
  EXPECT_EQ(r.holds[2], 62);
  EXPECT_TRUE(OutHolds(r.q, 3, kNetMaxPayload)) << "its next one would pass the limit";
  EXPECT_EQ(r.error, "");
}

// A connection that takes a place over starts there with nothing of its own: what its last
// holder left still goes out first, but its first text is not held for it, nor its next
// ones by its share (only by the limit) until that drained. (OutOverShare: the share part
// of the holding alone.)
TEST(OutQueuesHolding, APlaceTakenOverStartsWithNothingOfItsOwn) {
  const uint16_t length = 1000;
  Keeper r;
  const int left = r.Fill(2, length);  // the last holder, to its share
  ASSERT_EQ(left, Fit(kSendersPart, length));
  EXPECT_TRUE(OutOverShare(r.q, 2, length));
  OutTakeOver(r.q, 2);
  EXPECT_EQ(r.q.holders, 1);
  EXPECT_FALSE(OutOverShare(r.q, 2, length));
  // (Its first text is let in; then the senders' part of the limit, full of what was left,
  // holds it.)
  const int room = std::max(1, Fit(kSendersPart - left * OutEntryCost(length), length));
  EXPECT_EQ(r.Fill(2, length), room) << "the new holder, to the senders' part";
  EXPECT_FALSE(OutOverShare(r.q, 2, length)) << "held by the senders' part, not by its share";
  for (int i = 0; i < left; i++) r.Take();  // what was left goes out first
  EXPECT_EQ(r.Fill(2, length), Fit(kSendersPart, length) - room) << "then to its own share";
  EXPECT_TRUE(OutOverShare(r.q, 2, length));
  EXPECT_EQ(r.error, "");
}

// Two senders at half the senders' part each; a third comes: its first text is let in, and
// the two are over their new share, a third of the part: held until they drain under it,
// while the third fills its own.
TEST(OutQueuesHolding, AThirdSenderIsLetInTheOthersHeldUntilTheyDrain) {
  const uint32_t a = 2, b = 3, c = 4;
  const uint16_t length = 1000;
  const int half = Fit(kSendersPart / 2, length), third = Fit(kSendersPart / 3, length);
  Keeper r;
  EXPECT_EQ(r.Fill(a, length), Fit(kSendersPart, length));  // alone, a may fill the part...
  while (r.holds[a] > 0) r.Take();
  for (int n = 0; n < 100000; n++) {  // ... beside b, half of it
    bool more = r.Offer(a, length);
    more |= r.Offer(b, length);
    if (!more) break;
  }
  ASSERT_EQ(r.holds[a], half);
  ASSERT_EQ(r.holds[b], half);
  EXPECT_TRUE(r.Offer(c, length));
  EXPECT_EQ(OutFairShare(r.q, a), kSendersPart / 3);
  int takes = 0;
  for (; takes < 1000 && (r.holds[a] >= third || r.holds[b] >= third); takes++) {
    EXPECT_EQ(OutHolds(r.q, a, length), r.holds[a] >= third) << "take " << takes;
    EXPECT_EQ(OutHolds(r.q, b, length), r.holds[b] >= third) << "take " << takes;
    r.Offer(c, length);
    EXPECT_LE(r.holds[c], third);
    r.Take();
  }
  EXPECT_GE(takes, 2 * (half - third + 1));
  EXPECT_TRUE(r.Offer(a, length));
  EXPECT_TRUE(r.Offer(b, length));
  EXPECT_EQ(r.error, "");
}

// What the caller let through and has not pushed yet counts as if queued: a sender with n
// texts pending is held as if it had pushed them; others' pending texts bring the limit
// nearer for a sender holding something, never for one's first text.
TEST(OutQueuesHolding, PendingCountsAsQueued) {
  const uint16_t length = 1000;
  const size_t cost = OutEntryCost(length);
  Keeper pushed, pending;
  ASSERT_TRUE(pending.Offer(3, 100));  // (another sender holds something in both)
  ASSERT_TRUE(pushed.Offer(3, 100));
  int n = 0;
  for (; n <= Fit(kOutPaceRoom, length); n++) {
    SCOPED_TRACE(std::to_string(n) + " pending");
    EXPECT_EQ(OutHolds(pending.q, 2, length, n * cost, n * cost), OutHolds(pushed.q, 2, length));
    if (!pushed.Offer(2, length)) break;
  }
  EXPECT_EQ(n, Fit(kSendersPart / 2, length));
  size_t room = kSendersPart - pending.q.shared;  // for texts of 3, under its share
  EXPECT_FALSE(OutHolds(pending.q, 3, length, 0, room - cost));
  EXPECT_TRUE(OutHolds(pending.q, 3, length, 0, room - cost + 1));
  EXPECT_FALSE(OutHolds(pending.q, 4, kNetMaxPayload, 0, kOutPaceRoom));
  EXPECT_EQ(pushed.error, "");
}

// The program's broadcast copies fill its room as the program counts it (OutEntryCost),
// empty ones and ones of the largest size; its texts (which reserved their room) are kept
// past it; the room is its own: a sender may still fill the senders' part beside it.
TEST(OutQueuesProgramRoom, CopiesFillItInEntryCost) {
  for (uint16_t length : {0, (int)kNetMaxPayload}) {
    SCOPED_TRACE("length " + std::to_string(length));
    Keeper r;
    const std::vector<uint8_t> copy = Text(kOutFromProgram, length);
    int copies = 0;
    while (copies < 100000 && OutPush(r.q, kOutFromProgram, 0, copy.data(), 0, nullptr)) copies++;
    EXPECT_EQ(copies, (int)(kOutProgramRoom / OutEntryCost(length)));
    EXPECT_EQ(r.q.program, (size_t)copies * OutEntryCost(length));
    EXPECT_TRUE(OutPush(r.q, kOutFromProgram, 1, copy.data(), 0, nullptr));
    EXPECT_EQ(r.Fill(2, length), Fit(kSendersPart, length));
    EXPECT_EQ(r.error, "");
  }
}

}  // namespace
