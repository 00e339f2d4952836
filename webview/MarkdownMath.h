#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// Formulas in an answer. The renderer keeps their source away from the inline rules and writes it,
// escaped, into a container the page typesets:
//   <span class="math-inline">…</span>   "$…$" and "\(…\)"
//   <span class="math-display">…</span>  "$$…$$" and "\[…\]" inside a line
//   <div class="math-block">…</div>      a line starting with "$$" or "\[" (the block may span
//                                        lines up to one ending with "$$" or "\]")

// One formula inside a line: [begin, end) with its delimiters, [contentBegin, contentEnd) without.
struct InlineFormula
{
    qsizetype begin;
    qsizetype end;
    qsizetype contentBegin;
    qsizetype contentEnd;
    bool display;
};

// The formulas of a line, left to right, none on a line feed and none inside a code span
// ("`…`", which wins when it starts first). "$" opens when not after "\" or "$" and not before
// white space or "$"; it closes when not after white space, "\" or "$" and not before a digit or
// "$", so "$5 and $10" stays text. "$$", "\(" and "\[" need a formula that is not only white
// space. A line holding one of the characters the renderer stands in for formulas (U+F0000 to
// U+FFFFF) has none; at most maxInlineFormulas are taken from one line.
std::vector<InlineFormula> findInlineFormulas(QStringView text);
constexpr int maxInlineFormulas = 0x10000;

// Where the inline rules see formula number `index`: one character of plane 15, two UTF-16 units.
QString formulaStandIn(int index);
// The index of the stand-in starting at text[at], or -1.
int formulaStandInAt(QStringView text, qsizetype at);

// The container of an inline formula, its source escaped.
void appendInlineFormula(QString &out, QStringView source, bool display);
// "<div class=\"math-block\">", the source escaped, "</div>\n".
void appendBlockFormula(QString &out, QStringView source);

enum class BlockFormulaKind { None, Dollars, Brackets };

// How a trimmed line starts a block formula: not at all; whole on this line (`content` holds its
// source); or opening one that a later line may close (`content` holds the rest of this line).
struct BlockFormulaStart
{
    BlockFormulaKind kind = BlockFormulaKind::None;
    bool closedOnLine = false;
    QStringView content;
};
BlockFormulaStart blockFormulaStart(QStringView trimmedLine);

// Whether a trimmed line closes a block of that kind; `content` gets the source before the closer.
bool closesBlockFormula(QStringView trimmedLine, BlockFormulaKind kind, QStringView *content);
