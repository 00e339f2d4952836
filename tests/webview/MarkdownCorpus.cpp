/*
 * Generates chat-style markdown that is the same each time for a given seed, built from fixed
 * phrase lists. A Writer owns one QRandomGenerator seeded once, and every helper draws from it, so
 * each answer depends on all the draws made before it. answers(count, seed) therefore returns the
 * same list for the same pair, and its first n answers do not change with count.
 */
#include "tests/webview/MarkdownCorpus.h"

#include <QRandomGenerator>

namespace MarkdownCorpus {

namespace {

// Phrase pools. pick chooses uniformly from one, so each pool must stay non-empty.
const QStringList chinese{
    QStringLiteral("快速排序是一种分治算法，它选择一个基准元素"),
    QStringLiteral("把数组分成两部分，然后递归地排序"),
    QStringLiteral("在大多数情况下，它的平均时间复杂度是 O(n log n)"),
    QStringLiteral("需要注意的是，最坏情况下会退化"),
    QStringLiteral("下面给出一个简单的实现，并解释每一步的作用"),
    QStringLiteral("如果数据量很大，可以考虑使用外部排序"),
    QStringLiteral("这个方法同样适用于链表"),
    QStringLiteral("总结一下，选择合适的算法取决于数据的特点"),
};

const QStringList english{
    QStringLiteral("Quick sort picks a pivot and partitions the array around it"),
    QStringLiteral("the average cost is n log n, the worst case is quadratic"),
    QStringLiteral("for small inputs an insertion sort is often faster"),
    QStringLiteral("see the reference below for the details of each step"),
    QStringLiteral("memory use stays low because the sort works in place"),
    QStringLiteral("a stable variant keeps equal keys in their original order"),
};

// Pieces put between sentence parts: emphasis, code, strike-through, a link with a query, an
// image, punctuation, two formula forms and plain dollar amounts.
const QStringList inlineMarks{
    QStringLiteral(" **重点** "),
    QStringLiteral(" *note* "),
    QStringLiteral(" `std::sort` "),
    QStringLiteral(" ~~旧方法~~ "),
    QStringLiteral(" [文档](https://example.com/docs?id=42&lang=zh) "),
    QStringLiteral(" ![图](https://example.com/a.png) "),
    QStringLiteral("，"),
    QStringLiteral(", "),
    QStringLiteral(" $x_1 * y_2^2$ "),
    QStringLiteral(" \\(O(n \\log n)\\) "),
    QStringLiteral(" $5 和 $10 "),
};

// The empty entry yields blank lines inside fences.
const QStringList code{
    QStringLiteral("def quick_sort(items):"),
    QStringLiteral("    if len(items) <= 1:"),
    QStringLiteral("        return items"),
    QStringLiteral("    pivot = items[len(items) // 2]"),
    QStringLiteral("    left = [x for x in items if x < pivot]"),
    QStringLiteral("    return quick_sort(left) + [pivot] + quick_sort(right)"),
    QStringLiteral("std::vector<int> v{3, 1, 2}; // 排序 \"示例\" & 'test'"),
    QStringLiteral(""),
};

class Writer
{
public:
    explicit Writer(quint32 seed)
        : m_random(seed)
    {}

    QString answer()
    {
        QString text;
        // Gives 6 to 23 blocks, since bounded(18) returns 0 to 17.
        const int blocks = 6 + m_random.bounded(18);
        for (int b = 0; b < blocks; ++b) {
            // Nine equally likely outcomes: eight block kinds, and for 8 a paragraph of 2 to 5
            // sentence parts.
            switch (m_random.bounded(9)) {
            case 0:
                text += QStringLiteral("## ") + sentence(1) + QLatin1Char('\n');
                break;
            case 1:
                text += QStringLiteral("### ") + sentence(1) + QLatin1Char('\n');
                break;
            case 2:
                text += list(QStringLiteral("- "));
                break;
            case 3:
                text += list(QString());
                break;
            case 4:
                text += table();
                break;
            case 5:
                text += fence();
                break;
            case 6:
                text += QStringLiteral("> ") + sentence(2) + QLatin1Char('\n');
                break;
            case 7:
                text += m_random.bounded(2) == 0
                            ? QStringLiteral("$$\n\\sum_{i=1}^{n} a_i * b_i = \\frac{n(n+1)}{2}\n$$\n")
                            : QStringLiteral("\\[ T(n) = 2T(n/2) + O(n) \\]\n");
                break;
            default:
                text += sentence(2 + m_random.bounded(4)) + QLatin1Char('\n');
                break;
            }
            // A blank line after every block separates it from the next, so two lists or two
            // tables in a row stay apart.
            text += QLatin1Char('\n');
        }
        return text;
    }

private:
    QString pick(const QStringList &list) { return list[m_random.bounded(int(list.size()))]; }

    // Each part is English one time in three and Chinese otherwise, and half the time it is
    // followed by an inline piece. The sentence ends with either a Chinese or an ASCII full stop.
    QString sentence(int parts)
    {
        QString text;
        for (int i = 0; i < parts; ++i) {
            text += m_random.bounded(3) == 0 ? pick(english) : pick(chinese);
            if (m_random.bounded(2) == 0)
                text += pick(inlineMarks);
        }
        return text + (m_random.bounded(2) == 0 ? QStringLiteral("。") : QStringLiteral("."));
    }

    // Gives 2 to 7 items. An empty bullet numbers them instead: "1. ", "2. " and so on.
    QString list(const QString &bullet)
    {
        QString text;
        const int items = 2 + m_random.bounded(6);
        for (int i = 0; i < items; ++i)
            text += (bullet.isEmpty() ? QString::number(i + 1) + QStringLiteral(". ") : bullet) + sentence(1) +
                    QLatin1Char('\n');
        return text;
    }

    // A fixed header and separator, followed by 2 to 7 rows whose first cell counts up from 排序0.
    QString table()
    {
        QString text = QStringLiteral("| 算法 | 平均 | 最坏 | 说明 |\n|---|---|---|---|\n");
        const int rows = 2 + m_random.bounded(6);
        for (int i = 0; i < rows; ++i)
            text += QStringLiteral("| 排序%1 | O(n log n) | **O(n²)** | %2 |\n").arg(i).arg(pick(chinese));
        return text;
    }

    // Holds 3 to 14 code lines, half the time opened with a python info string.
    QString fence()
    {
        QString text = m_random.bounded(2) == 0 ? QStringLiteral("```python\n") : QStringLiteral("```\n");
        const int lines = 3 + m_random.bounded(12);
        for (int i = 0; i < lines; ++i)
            text += pick(code) + QLatin1Char('\n');
        return text + QStringLiteral("```\n");
    }

    QRandomGenerator m_random;
};

} // namespace

// One Writer serves the whole loop, so the answers differ from one another yet repeat for the same
// seed.
QStringList answers(int count, quint32 seed)
{
    Writer writer(seed);
    QStringList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list << writer.answer();
    return list;
}

} // namespace MarkdownCorpus
