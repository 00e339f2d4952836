#pragma once

#include <QtGlobal>

// The longest texts one record holds, in UTF-16 code units, wherever they come from: the answer
// stream (see NetworkLimits) and an import file are held to the same bounds.
namespace TextBounds {

// The answer and the reasoning: 16 MiB each in memory, some forty times the longest real answer.
constexpr qsizetype kMaxAnswerChars = 8 * 1024 * 1024;
constexpr qsizetype kMaxReasoningChars = 8 * 1024 * 1024;

// The question, as text and as the sum of its parts. The editor sets no length of its own; a
// question is held to the answer's bound.
constexpr qsizetype kMaxQuestionChars = kMaxAnswerChars;

} // namespace TextBounds
