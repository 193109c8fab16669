// make_net_seeds: writes the seed corpus of the HTTP response fuzz target.
//
//   make_net_seeds HTTP_RESPONSE_FOLDER
//
// Each seed is a flags byte (bit 0: into a file, bit 1: into a text, bits 2-7 pick the
// chunk size), the text's size byte, then a server's whole response.
#include <cstdio>
#include <string>
#include <vector>

#include "write_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_net_seeds HTTP_RESPONSE_FOLDER\n");
    return 2;
  }
  const std::string crlf = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n";
  struct Seed {
    const char* name;
    std::string response;
  } seeds[] = {
      {"crlf", crlf + "\r\nabc"},
      {"bare_lf", "HTTP/1.0 200 OK\nContent-Type: text/plain\n\nabc"},
      {"length_exact", crlf + "Content-Length: 10\r\n\r\n0123456789"},
      {"length_short", crlf + "Content-Length: 1000\r\n\r\n0123456789"},
      {"length_extra", "HTTP/1.0 200 OK\r\ncontent-length:\t4 \r\n\r\nabcdEXTRA"},
      {"length_zero", "HTTP/1.0 204 No Content\r\nContent-Length: 0\r\n\r\n"},
      {"length_disagree", crlf + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd"},
      {"length_not_a_number", crlf + "Content-Length: 1e3\r\nX-Content-Length: 9\r\n\r\nab"},
      {"length_huge", crlf + "Content-Length: 99999999999999999999999\r\n\r\nabc"},
      {"length_padded", crlf + "Content-Length:" + std::string(300, ' ') + "1000" + std::string(40, ' ') +
                            "\r\n\r\n0123456789"},
      {"length_signed", crlf + "Content-Length: +10\r\n\r\n0123456789"},
      {"length_blank_before_colon", crlf + "content-LENGTH \t: 0004\r\n\r\nabcdEXTRA"},
      {"zero_byte", crlf + "\r\n" + std::string("ab\0cd", 5)},
      {"over_limit", crlf + "\r\n" + std::string(5000, 'b')},
      {"no_header_end", crlf + "X-Long: " + std::string(600, 'h')},
      {"error_page", "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"},
      {"mixed_line_ends", "HTTP/1.0 200 OK\r\nA: b\n\r\r\nbody\r\n\r\nmore"},
  };
  // Flags: file and text with small chunks; text alone; file alone with large chunks.
  const unsigned char flags[][2] = {{3 | (0 << 2), 64}, {2 | (5 << 2), 4}, {1 | (63 << 2), 0}};
  const char* flagNames[] = {"both", "text", "file"};
  int written = 0;
  for (const Seed& s : seeds) {
    for (int i = 0; i < 3; i++) {
      std::string bytes = {(char)flags[i][0], (char)flags[i][1]};
      bytes += s.response;
      if (!WriteSeedFile(argv[1], std::string(s.name) + "_" + flagNames[i], bytes)) return 1;
      written++;
    }
  }
  printf("%d seeds\n", written);
  return 0;
}
