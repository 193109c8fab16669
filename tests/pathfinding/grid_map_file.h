// Reader of the grid benchmark maps and their scenario lists (tests/data/maps).
// Map: "type", "height H", "width W", "map", then H rows of W characters; '.', 'G' and
// 'S' are passable. Scenario line: bucket, map name, W, H, start x, start y, goal x,
// goal y, optimal length.
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct GridMapFile {
  int width = 0, height = 0;
  std::vector<unsigned char> open;  // 1 = passable, cell (x, y) at x + width*y
  struct Scenario {
    int sx, sy, gx, gy;
  };
  std::vector<Scenario> scenarios;

  // Reads name.map and name.map.scen from the folder; false with a reason on failure.
  bool Load(const std::string& folder, const std::string& name, std::string* why) {
    std::ifstream in(folder + "/" + name + ".map");
    if (!in) return *why = "cannot open " + name + ".map", false;
    std::string word, line;
    while (in >> word && word != "map") {
      if (word == "height") in >> height;
      else if (word == "width") in >> width;
      else if (word != "type") return *why = "unknown header word " + word, false;
      else in >> word;
    }
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
      return *why = "bad size", false;
    std::getline(in, line);
    open.assign((size_t)width * height, 0);
    for (int y = 0; y < height; y++) {
      if (!std::getline(in, line) || (int)line.size() < width) return *why = "short map", false;
      for (int x = 0; x < width; x++) {
        char c = line[x];
        open[x + (size_t)width * y] = c == '.' || c == 'G' || c == 'S';
      }
    }
    std::ifstream sc(folder + "/" + name + ".map.scen");
    if (!sc) return *why = "cannot open " + name + ".map.scen", false;
    std::getline(sc, line);  // version
    while (std::getline(sc, line)) {
      std::istringstream fields(line);
      int bucket, w, h;
      std::string mapName;
      Scenario s;
      if (!(fields >> bucket >> mapName >> w >> h >> s.sx >> s.sy >> s.gx >> s.gy)) continue;
      if (s.sx < 0 || s.sx >= width || s.gx < 0 || s.gx >= width || s.sy < 0 ||
          s.sy >= height || s.gy < 0 || s.gy >= height)
        return *why = "scenario outside the map", false;
      scenarios.push_back(s);
    }
    return true;
  }
};
