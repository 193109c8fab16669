// Joining strings, texts and numbers: the dialect's one concatenation operator.
//
// Number operands contribute the text of RtString(int / float / double). Where both
// operands are built-in C++ types (text with text or with a number), an operator cannot
// be declared, so those forms are the overloads of JoinTexts.
#pragma once
#include <cstdint>
#include "core/rt_string.h"

RtString operator+(const RtString& a, const RtString& b);
RtString operator+(const RtString& a, const char* b);
RtString operator+(const RtString& a, int32_t b);
RtString operator+(const RtString& a, float b);
RtString operator+(const RtString& a, double b);
RtString operator+(const char* a, const RtString& b);
RtString operator+(int32_t a, const RtString& b);
RtString operator+(float a, const RtString& b);
RtString operator+(double a, const RtString& b);

RtString JoinTexts(const char* a, const char* b);
RtString JoinTexts(const char* a, int32_t b);
RtString JoinTexts(const char* a, float b);
RtString JoinTexts(const char* a, double b);
RtString JoinTexts(int32_t a, const char* b);
RtString JoinTexts(float a, const char* b);
RtString JoinTexts(double a, const char* b);

// The append-and-return forms with a number operand (the string and text forms are
// RtString::Append and operator+=).
RtString& operator+=(RtString& s, int32_t v);
RtString& operator+=(RtString& s, float v);
RtString& operator+=(RtString& s, double v);
