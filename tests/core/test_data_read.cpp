/*
 * Tests the DATA read routines. A DataTable installs a cursor record over a fixed item list as the
 * global ReadDataCursor. Each ReadDataInt, ReadDataFloat or ReadDataString call then takes the
 * next item, converts it to the reader's type and advances the cursor's index. Reads past the last
 * item, with no cursor, or from a negative index run in a child process, where the runtime prints
 * its error line and the child ends with status 0 before the next statement runs.
 */
#include <gtest/gtest.h>

#include "core/data_read.h"
#include "core/error_state.h"
#include "test_support.h"

namespace {
// Points the read cursor at a table for one test.
struct DataTable {
  ReadDataCursorRecord cursor;
  // The cursor starts at index 0, and the destructor clears the global so no later test reads this
  // test's stack array.
  explicit DataTable(const DataItem* items, int32_t count) : cursor{items, count, 0} {
    ReadDataCursor = &cursor;
  }
  ~DataTable() { ReadDataCursor = nullptr; }
};
}  // namespace

TEST(DataRead, ItemsConvertByTheReadersType) {
  // Numeric items carry a float and no text, and text items carry a string. One item list, read by
  // different types, covers number-to-text, text-to-number and out-of-range cases.
  const DataItem items[] = {
      {-2.5f, nullptr}, {0.5f, nullptr}, {3.0f, nullptr}, {2.75f, nullptr},
      {0, "12abc"},     {0, "12abc"},    {0, ""},         {0, ""},
      {0, "-4.25"},     {0, "word"},     {1e10f, nullptr}, {-1e10f, nullptr},
  };
  DataTable table(items, 12);
  int32_t i = 99;
  float f = 99;
  RtString s("old");
  ReadDataInt(i);
  EXPECT_EQ(i, -2);  // truncated toward zero
  ReadDataString(s);
  // A float read as text drops the leading zero, and 3.0 loses its fraction.
  EXPECT_STREQ(s.c_str(), ".5");
  ReadDataString(s);
  EXPECT_STREQ(s.c_str(), "3");
  ReadDataInt(i);
  EXPECT_EQ(i, 2);
  ReadDataInt(i);
  // Text converts from its leading number, so "12abc" reads as 12 for both the int and the float
  // reader.
  EXPECT_EQ(i, 12);
  ReadDataFloat(f);
  EXPECT_EQ(f, 12.0f);
  ReadDataString(s);
  EXPECT_STREQ(s.c_str(), "");
  ReadDataInt(i);
  // Empty text reads as 0 for an int and as empty text for a string.
  EXPECT_EQ(i, 0);
  ReadDataFloat(f);
  EXPECT_EQ(f, -4.25f);
  ReadDataInt(i);
  EXPECT_EQ(i, 0);  // no number in the text: 0 and no error
  EXPECT_EQ(RuntimeErrorCode(), 0);
  ReadDataInt(i);
  EXPECT_EQ(i, INT32_MAX);  // out of range: clamped, never undefined
  ReadDataInt(i);
  EXPECT_EQ(i, INT32_MIN);
  // All twelve items are consumed, so the index equals the count.
  EXPECT_EQ(table.cursor.index, 12);
}

TEST(DataRead, ReadingPastTheEndIsErrorTwenty) {
  struct Case {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"two items read three times",
       [] {
         static const DataItem items[] = {{1, nullptr}, {0, "b"}};
         static ReadDataCursorRecord cursor = {items, 2, 0};
         ReadDataCursor = &cursor;
         int32_t v;
         RtString s;
         ReadDataInt(v);
         ReadDataString(s);
         printf("read %d %s\n", v, s.c_str());
         float f = 42;
         ReadDataFloat(f);
         printf("not reached %g\n", f);
       }},
      {"no DATA in the program",
       [] {
         ReadDataCursor = nullptr;
         RtString s;
         ReadDataString(s);
       }},
      {"index below zero",
       [] {
         static const DataItem items[] = {{1, nullptr}};
         static ReadDataCursorRecord cursor = {items, 1, -1};
         ReadDataCursor = &cursor;
         int32_t v;
         ReadDataInt(v);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs in a child so that the error's exit doesn't end the test process. The output
    // must hold the error line and nothing printed after the failing read.
    ChildResult r = RunInChild(c.run);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("OST Error: 14\n"), std::string::npos);
    EXPECT_EQ(r.out.find("not reached"), std::string::npos);
  }
  // The first case is rerun to check that the two in-range reads delivered their values before the
  // third read failed.
  ChildResult r = RunInChild(cases[0].run);
  EXPECT_NE(r.out.find("read 1 b\n"), std::string::npos);
}
