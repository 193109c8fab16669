// Writes the seed corpus of fuzz_out_queues: scripts of pushes, takes, clock steps and
// clears for one receiver's out queues (see the target for the form).
//
//   make_out_queue_seeds OUTPUT_FOLDER
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "net/out_queues.h"
#include "write_file.h"

namespace {

// Source codes of the target: 2, 3 and 4 are places of their own, kLastPlace the table's
// last place, kAlike a source past the table that shares place 2's flow, kFar the largest
// source number (past the table, a flow of its own).
enum { kProgram = 0, kAnswers = 1, kLastPlace = 5, kAlike = 6, kFar = 7 };

// The payload length of a packet that counts for `cost` in the queues (OutEntryCost of the
// build that writes the seeds), for seeds that fill a limit or a room to the byte.
int LengthCosting(size_t cost) { return (int)(cost - OutEntryCost(0)); }

struct Seed {
  std::string bytes;
  // limit 0: 64 KiB, 1: 4 KiB, 2: 1 KiB, 3: 200 bytes; answersFirst: answers go before
  // anything else; held: the receiver keeps up, its senders are held by OutHolds.
  explicit Seed(int limit, bool answersFirst = false, bool held = false)
      : bytes(1, (char)(limit | answersFirst << 2 | held << 3)) {}
  // countCode 0..7 stands for 1, 1, 2, 3, 5, 8, 16, 64 packets.
  Seed& Push(int source, int countCode, int length, int mark = 0) {
    bytes += (char)(countCode << 4 | mark << 3 | source);
    bytes += (char)(length & 0xFF);
    bytes += (char)(length >> 8);
    return *this;
  }
  Seed& Take(int n) {  // 1..64
    bytes += (char)(0x80 | (n - 1));
    return *this;
  }
  Seed& TakeAll() {
    bytes += (char)0xFE;
    return *this;
  }
  Seed& Clear() {
    bytes += (char)0xFF;
    return *this;
  }
  Seed& Wait(int ms) {  // in steps of 40 ms, at most 2120 a step
    for (; ms > 0; ms -= 2120) bytes += (char)(0xC0 | (ms >= 2120 ? 53 : ms / 40));
    return *this;
  }
  Seed& TakeOver(int source) {  // a new connection takes the place
    bytes += (char)(0xC0 | (54 + source));
    return *this;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_out_queue_seeds OUTPUT_FOLDER\n");
    return 2;
  }
  std::string dir = argv[1];
  std::vector<std::pair<std::string, Seed>> seeds;

  // Three flooders past the limit beside a sender, answers and the program's texts.
  Seed flood(0);
  for (int round = 0; round < 12; round++) {
    flood.Push(2, 5, 1024).Push(3, 4, 300).Push(4, 6, 16).Push(5, 0, 200);
    flood.Push(kAnswers, 0, 134).Push(kProgram, 0, 500, 1).Push(kProgram, 0, 900).Take(12);
  }
  flood.TakeAll();
  seeds.push_back({"flooders", flood});

  // The program's texts to their room, its copies past it: 16 texts and 16 copies costing
  // 1008 each leave 512 bytes of the room, a copy costing 512 fills it, the smallest after
  // it is refused.
  Seed program(0);
  program.Push(kProgram, 6, LengthCosting(1008), 1).Push(kProgram, 7, LengthCosting(1008));
  program.Push(kProgram, 0, LengthCosting(512)).Push(kProgram, 0, 0);
  program.Push(2, 7, 1024).Take(20).Push(kProgram, 4, 1000).Push(kProgram, 6, 1000, 1).Push(kProgram, 5, 700, 1);
  program.Push(3, 1, 20, 1).Clear().Push(kProgram, 7, 800).Push(kProgram, 6, 1000, 1).Take(30).TakeAll();
  seeds.push_back({"program_room", program});

  // Answers past a small limit: two packets costing 308 and an answer costing 408 fill the
  // 1 KiB to the byte, the next answers push them out and pass it; others refused, then let
  // in as they drain.
  Seed answers(2);
  answers.Push(2, 2, LengthCosting(308)).Push(kAnswers, 3, LengthCosting(408)).Push(3, 2, 10).Take(2);
  answers.Push(3, 2, 10).Clear().Push(3, 0, 10).TakeAll();
  seeds.push_back({"answers_small_limit", answers});

  // Floods that end and begin again, the queue emptied between them or forgotten.
  Seed floods(1);
  floods.Push(2, 5, 1000).Wait(960).Push(2, 2, 1000).TakeAll().Wait(960).Push(2, 4, 1000).TakeAll();
  floods.Wait(960).Push(3, 0, 10).TakeAll().Push(2, 4, 1000).TakeAll();
  floods.Wait(1000).Push(3, 0, 10).TakeAll().Push(2, 5, 1000).Wait(1000).Push(2, 5, 1000).Clear().Push(2, 5, 1000);
  floods.TakeAll();
  seeds.push_back({"floods", floods});

  // A flooder that is not the first source, beside a small one that is.
  Seed fattest(1);
  fattest.Push(2, 1, 100).Push(3, 2, 200).Push(4, 6, 900).Push(2, 0, 100).Push(3, 5, 200).Take(3).Push(4, 6, 900);
  fattest.TakeAll();
  seeds.push_back({"fattest_later", fattest});

  // Sources going idle and busy again between takes beside a backlog.
  Seed comers(0);
  comers.Push(2, 5, 1024).Push(3, 0, 16).Take(2);
  const int comer[3] = {4, kLastPlace, kFar};
  for (int i = 0; i < 20; i++) comers.Push(comer[i % 3], 0, 100).Take(1);
  comers.TakeAll();
  seeds.push_back({"comers", comers});

  // Every source at once in the smallest limit.
  Seed tiny(3);
  for (int i = 0; i < 8; i++) tiny.Push(i, 2, 40 * i, i & 1).Take(1 + i);
  tiny.Wait(1200).Push(5, 7, 3).TakeAll();
  seeds.push_back({"tiny_limit", tiny});

  // A flow emptied out of its turn while its turn is begun: in 1 KiB, 3 packets costing 339
  // from source 2, one taken (its turn begun); a comer and two packets costing 338 that
  // push out the other two; a second later (the flood over) a new source.
  Seed atTurn(2);
  atTurn.Push(2, 3, LengthCosting(339)).Take(1).Push(3, 0, LengthCosting(49)).Push(4, 2, LengthCosting(338));
  atTurn.Wait(1000).Push(5, 0, 10).TakeAll();
  seeds.push_back({"flood_over_at_its_turn", atTurn});

  // Answers before anything else while flooders, a sender and the program's texts wait.
  Seed first(0, true);
  first.Push(2, 6, 1024).Push(3, 5, 300).Push(5, 0, 100).Push(kProgram, 2, 500, 1).Take(3);
  for (int i = 0; i < 6; i++) first.Push(kAnswers, i % 3, 134).Take(2).Push(2, 4, 1024).Take(1 + i);
  first.Push(kAnswers, 5, 40).Clear().Push(kAnswers, 1, 10).Push(4, 1, 16).TakeAll();
  seeds.push_back({"answers_first", first});

  // Sources that hash alike share a flow: its turn, and the drops of the flow holding most
  // (2 and kAlike together hold more than 3), beside the largest source number.
  Seed alike(1);
  alike.Push(2, 2, 1000).Push(kAlike, 2, 1000).Push(3, 1, 500).Push(kFar, 0, 300).Take(3).Push(kAlike, 3, 1000);
  alike.Push(kFar, 2, 1024).TakeAll().Push(kAlike, 0, 16).Push(2, 0, 16).Push(kFar, 0, 16).Take(1).Clear();
  alike.Push(kAlike, 6, 200).Push(3, 6, 200).TakeAll();
  seeds.push_back({"shared_flows", alike});

  // The round's order: a flow that empties at its turn (its flood going on) joins the end
  // when it sends again; one emptied out of its turn (its packet dropped) keeps its place.
  Seed order(1);
  order.Push(2, 4, 1000).TakeAll().Push(3, 0, 16).Push(2, 0, 16).TakeAll();
  order.Push(4, 0, 1020).Push(3, 0, 1000).Push(kLastPlace, 0, 1000).Push(kFar, 0, 1000).Push(4, 0, 16);
  order.Take(1).Push(2, 2, 1024).Push(kAlike, 1, 10).TakeAll();
  seeds.push_back({"round_order", order});

  // A receiver that keeps up: one sender alone fills the limit, a second and a third are
  // let in and hold the others to their shares as the receiver takes; answers and the
  // program's texts beside them; then a small limit.
  Seed held(0, false, true);
  held.Push(2, 7, 1000).Push(3, 0, 1000).Push(3, 7, 1000).Take(4).Push(4, 0, 1000).Push(2, 5, 1000);
  for (int i = 0; i < 8; i++) held.Take(3).Push(2, 1, 1000).Push(3, 1, 1000).Push(4, 2, 1000).Push(kAnswers, 0, 134);
  held.Push(kProgram, 2, 500, 1).Push(kAlike, 4, 16).Take(40).Push(kLastPlace, 7, 0).TakeAll();
  seeds.push_back({"held_senders", held});
  Seed heldSmall(2, false, true);
  heldSmall.Push(2, 4, 100).Push(3, 4, 100).Push(4, 4, 100).Take(2).Push(kFar, 3, 100).Push(kAnswers, 5, 134);
  heldSmall.Push(2, 4, 100).Take(5).Push(kAlike, 4, 50).TakeAll();
  seeds.push_back({"held_small_limit", heldSmall});

  // Places taken over by new connections, senders held: what the last holder left goes
  // first and is not the new one's own (its first text is let in however full the flow);
  // drops past the limit take the last holder's first; a place taken over twice.
  Seed over(1, false, true);
  over.Push(2, 3, 1000).TakeOver(2).Push(2, 2, 1000).Push(3, 1, 1000).Take(1).TakeOver(2).Push(kAlike, 1, 500);
  over.Push(4, 2, 800).Take(2).Push(2, 2, 1000).TakeOver(3).Push(3, 1, 1024).TakeAll();
  over.Push(kLastPlace, 4, 200).TakeOver(kLastPlace).Push(kLastPlace, 6, 16).Clear().TakeOver(kFar).Push(kFar, 3, 100);
  over.TakeAll();
  seeds.push_back({"taken_over", over});

  for (auto& s : seeds)
    if (!WriteSeedFile(dir, s.first, s.second.bytes)) return 1;
  printf("%d seeds in %s\n", (int)seeds.size(), dir.c_str());
  return 0;
}
