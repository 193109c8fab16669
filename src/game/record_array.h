// RecordArray<T>: the game's growable, bounds-checked array of records (one template
// for every record type). All-zero is a valid empty array, so globals need no set-up.
//
// Shapes follow the dialect's DIM/REDIM: up to four extents, the first one counted by
// the element access; the game itself only uses one dimension. Any misuse (a bad
// index, an append to a two-dimensional array, a size no block can hold) reports and
// ends the program through the runtime, as number arrays do.
#pragma once
#include <cstdint>
#include <cstdio>
#include <new>

#include "core/error_state.h"
#include "core/number_format.h"
#include "core/program_end.h"
#include "core/rt_string.h"
#include "core/string_concat.h"

template <typename T>
struct RecordArray {
  T* data;
  int32_t stride1;  // first extent as stored by the last resize
  int32_t stride2;  // first x second extent as passed
  int32_t stride3;  // first x second x third extent as passed
  int32_t dim0;     // records reached by the first index
  int32_t dim1, dim2, dim3;
  int32_t count;  // element count, kept in step with dim0 by Append and DeleteAt
  int32_t ndims;
  int32_t capacity;  // records allocated in data

  // DIM: sets the extents; every element of the new shape is zero afterwards.
  void Resize(int32_t d0, int32_t d1, int32_t d2, int32_t d3);
  // REDIM: sets the extents keeping the leading records.
  void Redim(int32_t d0, int32_t d1, int32_t d2, int32_t d3);
  void Append(const T& record);
  void DeleteAt(int32_t index);
  T& At(int32_t index) {
    if (index < 0) index += dim0;
    if (!data || index < 0 || index >= dim0) return IndexFailed(index);
    return data[index];
  }
  // Prints "bounds: [dim0]" and "access: [index]" to the console and the error stream.
  void ReportIndexError(int32_t index) const;
  void Free() {
    delete[] data;
    data = nullptr;
  }
  ~RecordArray() { Free(); }

 private:
  T& IndexFailed(int32_t index);
};

template <typename T>
void RecordArray<T>::Resize(int32_t d0, int32_t d1, int32_t d2, int32_t d3) {
  int64_t e0 = d0 >= 1 ? d0 : 0;
  // Counted in 64 bits: extents whose product no block can hold are error 7.
  int64_t n = e0 * (d1 > 1 ? d1 : 1) * (d2 > 1 ? d2 : 1);
  if (n > INT32_MAX) n = -1;
  if (n >= 0) n *= d3 > 1 ? d3 : 1;
  if (n < 0 || n > INT32_MAX / int64_t(sizeof(T)) - 64) {
    SetRuntimeError(kErrOutOfMemory);
    EndProgram();
    return;
  }
  if (capacity < n || d0 < 1) {
    int32_t newCapacity = n == 0 ? 0 : int32_t((n / 64 + 1) * 64);
    Free();
    capacity = 0;
    if (newCapacity >= 1) {
      data = new (std::nothrow) T[newCapacity]();
      if (!data) {
        SetRuntimeError(kErrOutOfMemory);
        EndProgram();
        return;
      }
    }
    capacity = newCapacity;
  } else {
    for (int64_t i = 0; i < n; i++) data[i] = T();
  }
  ndims = d3 ? 4 : d2 ? 3 : d1 ? 2 : e0 ? 1 : 0;
  dim3 = d3;
  count = int32_t(n);
  // The strides only multiply indexes of unused dimensions (always 0 in the game);
  // wrap-around on absurd extents is harmless, so compute them unsigned.
  stride3 = int32_t(uint32_t(e0) * uint32_t(d1) * uint32_t(d2));
  stride1 = int32_t(e0);
  stride2 = int32_t(uint32_t(e0) * uint32_t(d1));
  dim0 = int32_t(e0);
  dim1 = d1;
  dim2 = d2;
}

template <typename T>
void RecordArray<T>::Redim(int32_t d0, int32_t d1, int32_t d2, int32_t d3) {
  if (d0 < 1) {
    stride1 = stride2 = stride3 = dim0 = dim1 = dim2 = dim3 = count = ndims = 0;
    return;  // the block stays for later appends
  }
  RecordArray<T> fresh = {};
  fresh.Resize(d0, d1, d2, d3);
  int32_t keep = d0 < dim0 ? d0 : dim0;
  for (int32_t i = 0; i < keep; i++) fresh.At(i) = At(i);
  Free();
  *this = fresh;
  fresh.data = nullptr;  // the block now belongs to this array
}

template <typename T>
void RecordArray<T>::Append(const T& record) {
  if (dim1 != 0) {
    SetRuntimeError(kErrStringArrayPush);
    EndProgram();
    return;
  }
  int32_t m = dim0 + 1;
  if (capacity > m) {
    count++;
    dim0 = m;
    At(m - 1) = record;
  } else {
    Redim(m, 0, 0, 0);
    At(dim0 - 1) = record;
  }
}

template <typename T>
void RecordArray<T>::DeleteAt(int32_t index) {
  if (index < 0) index += dim0;
  if (!data || index < 0 || index >= dim0) {
    IndexFailed(index);
    return;
  }
  for (int32_t i = index + 1; i < dim0; i++) data[i - 1] = data[i];
  dim0--;
  count--;
}

template <typename T>
void RecordArray<T>::ReportIndexError(int32_t index) const {
  RtString bounds = RtString("[") + FormatNumber(4, 0, float(dim0)) + "]";
  RtString access = RtString("[") + FormatNumber(4, 0, float(index)) + "]";
  RtString b = RtString("bounds: ") + bounds + "\n";
  RtString a = RtString("access: ") + access + "\n";
  printf("%s", b.c_str());
  printf("%s", a.c_str());
  fflush(stdout);
  fputs(b.c_str(), stderr);
  fputs(a.c_str(), stderr);
}

template <typename T>
T& RecordArray<T>::IndexFailed(int32_t index) {
  ReportIndexError(index);
  SetRuntimeError(kErrOutOfBounds);
  EndProgram();
  // Only reached while the program end is already under way: a scratch record.
  static T sink;
  sink = T();
  return sink;
}
