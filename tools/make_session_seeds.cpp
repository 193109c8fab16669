// Writes the seed corpus of fuzz_session_stream: session byte streams as a host and as a
// client would read them, cut into reads of various sizes (see the target for the form).
//
//   make_session_seeds OUTPUT_FOLDER
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "write_file.h"

namespace {

std::string Word(uint16_t v) { return std::string{(char)(v & 0xFF), (char)(v >> 8)}; }

std::string Packet(uint8_t type, uint16_t target, uint16_t sender, const std::string& payload = "",
                   int length = -1) {
  uint16_t n = (uint16_t)(length >= 0 ? length : (int)payload.size());
  return std::string(1, (char)type) + Word(n) + Word(target) + Word(sender) + payload;
}

std::string Register(const std::string& name, bool query) {
  std::string payload(136, '\0');
  payload[0] = payload[1] = payload[2] = payload[3] = (char)0xFF;
  payload[4] = (char)0xFE;
  payload[5] = (char)0xFF;
  payload[6] = query ? 1 : 0;
  payload.replace(8, name.size(), name);
  return Packet(1, 0, 0, payload);
}

// A seed: the role byte, then chunks of the streams.
struct Seed {
  std::string bytes;
  explicit Seed(bool host) : bytes(1, host ? '\1' : '\0') {}
  // Bytes read from connection `which` (0, 1: clients; 2: the link to the host) in reads
  // of at most `piece` bytes (1..64).
  Seed& Add(int which, const std::string& stream, size_t piece = 64) {
    for (size_t at = 0; at < stream.size(); at += piece) {
      size_t n = stream.size() - at < piece ? stream.size() - at : piece;
      bytes += (char)((which << 6) | (int)(n - 1));
      bytes += stream.substr(at, n);
    }
    return *this;
  }
  // The rest of the input at once (first client, or the link to the host).
  Seed& Rest(const std::string& stream) {
    bytes += (char)0xC0;
    bytes += stream;
    return *this;
  }
};

// A metered host seed (see the target): chunks of at most 32 bytes, peers that take part
// of what the host queued for them, and time passing.
struct MeteredSeed {
  std::string bytes = std::string(1, '\3');
  MeteredSeed() = default;
  explicit MeteredSeed(bool ownLink) : bytes(1, ownLink ? '\7' : '\3') {}  // client 1: the host's own link
  MeteredSeed& Add(int which, const std::string& stream) {
    for (size_t at = 0; at < stream.size(); at += 32) {
      size_t n = stream.size() - at < 32 ? stream.size() - at : 32;
      bytes += (char)((which << 5) | (int)(n - 1));
      bytes += stream.substr(at, n);
    }
    return *this;
  }
  MeteredSeed& Take(int which, int kib) {  // kib 1..16
    bytes += (char)((4 << 5) | ((kib - 1) << 1) | which);
    return *this;
  }
  MeteredSeed& Pass(int ms) {  // 250..8000
    bytes += (char)((5 << 5) | (ms / 250 - 1));
    return *this;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_session_seeds OUTPUT_FOLDER\n");
    return 2;
  }
  std::string dir = argv[1];
  mkdir(dir.c_str(), 0755);
  const uint16_t host = 500;  // the target's local player with an id
  std::vector<std::pair<std::string, Seed>> seeds;

  // Host: a client registers two players and a query player, talks, asks, leaves.
  std::string talk = Register("A", false) + Register("B", false) + Register("query", true) +
                     Packet(3, host, 101, "hello host") + Packet(3, 0xFFFF, 101, "to all") +
                     Packet(3, 102, 101, "to B") + Packet(101, 0, 103) + Packet(102, 0, 103, Word(1)) +
                     Packet(103, 0, 103, Word(101)) + Packet(103, 0, 103, Word(999)) + Packet(104, 0, 103) +
                     Packet(4, 0, 102) + Packet(101, 0, 103);
  seeds.push_back({"host_talk", Seed(true).Add(0, talk, 64)});
  seeds.push_back({"host_talk_bytewise", Seed(true).Add(0, talk.substr(0, 300), 1)});
  // Host: two connections; the second speaks in the first's name, then for itself.
  seeds.push_back({"host_two_clients", Seed(true)
                                           .Add(0, Register("A", false))
                                           .Add(1, Register("C", false))
                                           .Add(1, Packet(3, host, 101, "forged") + Packet(4, 0, 101) +
                                                       Packet(3, 101, 102, "from C") + Packet(3, 0xFFFF, 102, "all"))
                                           .Add(0, Packet(101, 0, 101) + Packet(2, 0, 0) + Packet(77, 0, 101))});
  // Host: the largest text, relayed; then a header no packet can have.
  seeds.push_back({"host_large_then_bad", Seed(true)
                                              .Add(0, Register("A", false))
                                              .Add(1, Register("B", false))
                                              .Add(0, Packet(3, 102, 101, std::string(1024, 'L')), 37)
                                              .Add(0, Packet(3, 102, 101, "", 65535))});
  // Host: a registration too short, sixteen players and one more on one connection.
  std::string many = Packet(1, 0, 0, std::string(10, 'x'));
  for (int i = 0; i < 17; i++) many += Register("P" + std::to_string(i), false);
  seeds.push_back({"host_players_cap", Seed(true).Rest(many)});
  // Host: its own link brings answers and texts for its players.
  seeds.push_back({"host_own_link", Seed(true).Add(2, Packet(2, 501, 0) + Packet(3, host, 101, "relayed") +
                                                          Packet(104, 501, 0, Word(1)))});
  // Client: the host's answers and texts, some not from the host, cut at odd places.
  std::string fromHost = Packet(2, 501, 0) + Packet(2, 502, 0) + Packet(3, host, 7, "hello") +
                         Packet(3, 999, 7, "for nobody") + Packet(2, 777, 9) + Packet(101, 501, 0, Word(5)) +
                         Packet(103, 501, 0, "name") + Packet(103, 501, 0, std::string(1000, 'n')) +
                         Packet(3, host, 7, std::string(1024, 'T'));
  seeds.push_back({"client_answers", Seed(false).Add(2, fromHost, 5)});
  seeds.push_back({"client_answers_whole", Seed(false).Rest(fromHost)});
  std::string replies;
  for (int i = 0; i < 20; i++) replies += Packet(104, 501, 0, Word(1));
  seeds.push_back({"client_reply_cap", Seed(false).Rest(replies + Packet(3, 0, 0, "", 2000))});

  // Metered host: a player asks for its own long name without end and takes a little now
  // and then (it is not read while its answers pass their share); another floods
  // broadcasts to a slow reader;
  // a connection whose player left (closed after 5 s).
  std::string asks;
  for (int i = 0; i < 400; i++) asks += Packet(103, 0, 101, Word(101));
  MeteredSeed slow;
  slow.Add(0, Register(std::string(127, 'n'), false)).Add(1, Register("B", false)).Add(0, asks);
  for (int i = 0; i < 12; i++) slow.Take(0, 2).Take(1, 16).Pass(250).Add(0, asks.substr(0, 288));
  std::string flood;
  for (int i = 0; i < 8; i++) flood += Packet(3, 0xFFFF, 101, std::string(1000, 'f'));
  MeteredSeed floods;
  floods.Add(0, Register("A", false)).Add(1, Register("B", false));
  for (int i = 0; i < 24; i++) floods.Add(0, flood).Take(0, 16).Take(1, 4).Pass(250);
  MeteredSeed left;
  left.Add(0, Register("A", false) + Packet(4, 0, 101)).Add(1, Register("B", false)).Pass(5250).Add(0, Packet(104, 0, 101));
  // Metered host whose client 1 is its own link: the host's program sends texts to a
  // player whose own answers pile up (they wait in its program queue, sent in turn as it
  // takes them), and a broadcast; a peer floods one player that takes little (its texts
  // dropped).
  std::string own = Register("H", false);
  for (int i = 0; i < 40; i++) own += Packet(3, 101, 102, std::string(1000, 'h'));
  own += Packet(3, 0xFFFF, 102, "to all");
  MeteredSeed aside(true);
  aside.Add(0, Register(std::string(127, 'n'), false)).Add(0, asks).Add(1, own);
  for (int i = 0; i < 10; i++) aside.Take(0, 16).Pass(250);
  std::string toA;
  for (int i = 0; i < 8; i++) toA += Packet(3, 101, 102, std::string(1000, 'f'));
  MeteredSeed floodOne;
  floodOne.Add(0, Register("A", false)).Add(1, Register("B", false));
  for (int i = 0; i < 24; i++) floodOne.Add(1, toA).Take(0, 4).Pass(250);
  std::vector<std::pair<std::string, std::string>> raw = {
      {"host_metered_slow_reader", slow.bytes}, {"host_metered_flood", floods.bytes}, {"host_metered_left", left.bytes},
      {"host_metered_set_aside", aside.bytes}, {"host_metered_flood_one", floodOne.bytes}};
  for (auto& r : raw)
    if (!WriteSeedFile(dir, r.first, r.second)) return 1;
  for (auto& seed : seeds)
    if (!WriteSeedFile(dir, seed.first, seed.second.bytes)) return 1;
  printf("%d seeds in %s\n", (int)(raw.size() + seeds.size()), dir.c_str());
  return 0;
}
