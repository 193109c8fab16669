// Numbered slots that cost nothing until used: records are made 256 at a time, the
// first time a slot of their block is reached. The device keeps its 65536 image slots
// this way, so start-up and shut-down touch only the blocks a program used.
#pragma once
#include <cstdint>

template <typename T, int32_t Count>
class ImageSlots {
 public:
  enum { kBlock = 256, kBlocks = (Count + kBlock - 1) / kBlock };
  ImageSlots() = default;
  ~ImageSlots() {
    for (T* block : blocks) delete[] block;
  }
  ImageSlots(const ImageSlots&) = delete;
  ImageSlots& operator=(const ImageSlots&) = delete;

  // The record of slot n (0 <= n < Count); made, with its block, on first use.
  T& operator[](int32_t n) {
    T*& block = blocks[n / kBlock];
    if (!block) block = new T[kBlock]();
    return block[n % kBlock];
  }
  // The record of slot n when its block exists, else null (nothing is made).
  T* Find(int32_t n) const {
    T* block = blocks[n / kBlock];
    return block ? &block[n % kBlock] : nullptr;
  }

 private:
  T* blocks[kBlocks] = {};
};
