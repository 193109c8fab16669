/*
 * Checks concatenation with the + and += operators and JoinTexts: a number operand adds its
 * printed text, a chain is evaluated left to right, joining two empty strings allocates nothing,
 * and += changes its left operand and returns that same object.
 */
#include <gtest/gtest.h>

#include "core/string_concat.h"

TEST(Concat, NumbersContributeTheirText) {
  RtString x("x");
  EXPECT_STREQ((x + (int32_t)-12).data, "x-12");
  EXPECT_STREQ(JoinTexts(5, "abc").data, "5abc");
  // Floats print with no zero before the point, so 0.5 gives ".5" and -0.5 gives "-.5".
  EXPECT_STREQ((x + 0.5f).data, "x.5");
  EXPECT_STREQ((x + -0.5f).data, "x-.5");
  EXPECT_STREQ((x + 100.0f).data, "x100");
  // A float prints its own stored value, so 0.1f gives .1000000015, while the double 0.1 gives .1.
  EXPECT_STREQ((x + 0.1f).data, "x.1000000015");
  EXPECT_STREQ((x + 0.1).data, "x.1");
  EXPECT_STREQ((2.5 + x).data, "2.5x");
  EXPECT_STREQ((7 + x).data, "7x");
  EXPECT_STREQ(JoinTexts("n=", 3).data, "n=3");
  EXPECT_STREQ(JoinTexts("f=", 0.25f).data, "f=.25");
  EXPECT_STREQ(JoinTexts(1.5f, "!").data, "1.5!");
  EXPECT_STREQ(JoinTexts("a", "b").data, "ab");
  EXPECT_STREQ(("pre" + x).data, "prex");
  EXPECT_STREQ(x.data, "x");  // no operand changes
}

TEST(Concat, ChainRunsLeftToRight) {
  RtString msg = RtString("Frame ") + 3 + " has " + 4 + " nodes, but must have (like frame 0) " + 5 + " nodes\n";
  EXPECT_STREQ(msg.data, "Frame 3 has 4 nodes, but must have (like frame 0) 5 nodes\n");
}

TEST(Concat, EmptyOperandsTakeNoBlock) {
  RtString a, b;
  RtString both = a + b;
  EXPECT_EQ(both.capacity, 0u);
  EXPECT_EQ(both.data, EmptyStringLiteral);
  EXPECT_EQ(JoinTexts("", "").capacity, 0u);
  EXPECT_STREQ((a + (int32_t)0).data, "0");
}

TEST(Concat, SelfJoinAndAppendForms) {
  RtString ab("ab");
  EXPECT_STREQ((ab + ab).data, "abab");
  RtString& r = (ab += (int32_t)7);
  EXPECT_EQ(&r, &ab);
  EXPECT_STREQ(ab.data, "ab7");
  ab += 0.5f;
  ab += 2.0;
  ab += "z";
  EXPECT_STREQ(ab.data, "ab7.52z");
  // Appending a string to itself doubles it, so the length goes from 7 to 14.
  ab.Append(ab);
  EXPECT_STREQ(ab.data, "ab7.52zab7.52z");
  EXPECT_EQ(ab.length, 14u);
}
