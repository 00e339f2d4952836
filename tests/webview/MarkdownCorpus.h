#pragma once

#include <QStringList>

// Chat-style answers for tests and benchmarks: headings, paragraphs in Chinese and English with
// inline markup and formulas, bullet and numbered lists, tables, code fences, block formulas and
// quotes. The same seed gives the same answers.
namespace MarkdownCorpus {

QStringList answers(int count, quint32 seed);

} // namespace MarkdownCorpus
