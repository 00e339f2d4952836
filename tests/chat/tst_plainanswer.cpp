/*
 * Checks markdownToPlainText, which strips Markdown markers and keeps the words, by comparing its
 * output with exact expected text. Each test slot reads its rows from the matching _data method.
 * markersGo covers inline and block syntax, line endings and very long unclosed input. tables
 * covers pipe tables turning into tab-separated rows. The limit test checks that a conversion cut
 * at a limit is a prefix of the whole conversion and still shows whether the limit was passed.
 */
#include "chat/PlainAnswer.h"
#include "tests/support/TestMain.h"

class TestPlainAnswer : public QObject
{
    Q_OBJECT
private slots:
    void markersGo_data();
    void markersGo();
    void tables_data();
    void tables();
    void limitStopsEarlyButKeepsTheCut_data();
    void limitStopsEarlyButKeepsTheCut();
};

void TestPlainAnswer::markersGo_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("plain");

    // "#话题" has no space after the mark, so it stays text, and the lone "#" on the last line
    // leaves no line at all.
    QTest::addRow("headings") << "# 一\n## 二 ##\n###### 六\n#话题 不是标题\n#"
                              << "一\n二\n六\n#话题 不是标题";
    // The "===" underline and the three rule lines all vanish, and the blank lines around the
    // rules collapse into one.
    QTest::addRow("setext heading and rules") << "标题\n===\n段落\n\n---\n\n* * *\n___\n尾"
                                              << "标题\n段落\n\n尾";
    QTest::addRow("emphasis and strike-through") << "**粗** *斜* __b__ _i_ ~~删~~ ***都*** **外 _内_ 外**"
                                                 << "粗 斜 b i 删 都 外 内 外";
    // Underscores inside words and asterisks with spaces around them are not emphasis, so the row
    // comes back unchanged.
    QTest::addRow("what only looks like emphasis") << "snake_case_name, 2 * 3 * 4, a ** b, 中文__不是__强调"
                                                   << "snake_case_name, 2 * 3 * 4, a ** b, 中文__不是__强调";
    QTest::addRow("escapes") << "\\*不斜\\* \\# \\[x\\] 1\\. a\\\\b"
                             << "*不斜* # [x] 1. a\\b";
    // Code span text is kept as written, markers included; a double-backtick span may hold a
    // single backtick, and a backtick never closed stays literal.
    QTest::addRow("code spans keep their text") << "用 `a**b**_c_` 和 ``x ` y`` 与 **调用 `f()`** 未闭合`"
                                                << "用 a**b**_c_ 和 x ` y 与 调用 f() 未闭合`";
    // A link keeps its text and drops its target, even one with parentheses inside; an autolink
    // keeps its URL; an image gives its alt text, or "[图片]" when that is empty; a linked image
    // gives the alt of the image.
    QTest::addRow("links and images") << "[文档](https://e.com/a_(b) \"标题\") <https://x.org/p> ![猫](c.png) "
                                         "![](d.png) [![图](i.png)](https://e.com)"
                                      << "文档 https://x.org/p 猫 [图片] 图";
    // The definition line goes, and the blank line before it goes with it.
    QTest::addRow("reference links") << "见[文][1]。\n\n[1]: https://e.com/"
                                     << "见文。";
    // Quote marks go at every depth, a bare ">" line becomes a blank line, and a list item inside
    // the quote still gets its bullet.
    QTest::addRow("quotes") << "> 引用 **粗**\n> > 更深\n>\n> - 项"
                            << "引用 粗\n更深\n\n• 项";
    // Bullets of any kind become "•" and keep their indent, numbered items keep their number and
    // delimiter, and task boxes become ☐ and ☑.
    QTest::addRow("lists") << "- a\n* b\n  + c\n1. 一\n2) 二\n- [ ] 待办\n- [x] 完成\n10. **十**"
                           << "• a\n• b\n  • c\n1. 一\n2) 二\n☐ 待办\n☑ 完成\n10. 十";
    // Only the fence lines go: the code keeps its markers and both blank lines, where outside a
    // fence such runs collapse.
    QTest::addRow("fenced code as written") << "前\n```cpp\nint *p = **q; // # 注释\n\n\n| a |\n```\n后"
                                            << "前\nint *p = **q; // # 注释\n\n\n| a |\n后";
    // The fence opened with four marks ignores the three-mark line and closes only at the
    // five-mark line.
    QTest::addRow("a longer fence closes only with as many marks") << "~~~~\n代码\n~~~\n仍是代码\n~~~~~\n**后**"
                                                                   << "代码\n~~~\n仍是代码\n后";
    QTest::addRow("an unclosed fence runs to the end") << "```\n# 不是标题\n"
                                                       << "# 不是标题";
    // Both \r\n and a lone \r become \n; trailing spaces and the backslash break go; runs of blank
    // lines shrink to one, and blank lines at either end are dropped.
    QTest::addRow("blank lines and line ends") << "\r\n\r\n甲  \r\n乙\\\r\n\r\n\r\n\r\n丙\r丁\n\n\n"
                                               << "甲\n乙\n\n丙\n丁";
    QTest::addRow("raw html stays") << "<b>粗</b> <img src=x>"
                                    << "<b>粗</b> <img src=x>";
    QTest::addRow("empty") << ""
                           << "";

    // Openings never closed, on a line of 200 000 characters: each looks only a short way ahead.
    const auto repeated = [](const char *piece, int times) { return QString::fromUtf8(piece).repeated(times); };
    // Every "**" stays unclosed, so the text survives whole and only the final space is trimmed.
    QTest::addRow("unclosed strong markers") << repeated("**a ", 50000) << repeated("**a ", 50000).trimmed();
    QTest::addRow("unclosed link texts") << repeated("[a](b", 40000) << repeated("[a](b", 40000);
    // 100 000 nested quote marks all go and leave only the text.
    QTest::addRow("deep quote") << repeated("> ", 100000) + QStringLiteral("引用") << "引用";
}

void TestPlainAnswer::markersGo()
{
    QFETCH(QString, markdown);
    QFETCH(QString, plain);
    QCOMPARE(markdownToPlainText(markdown), plain);
}

void TestPlainAnswer::tables_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("plain");

    // The alignment row goes, the escaped pipe becomes a literal "|" inside its cell, and "<br>"
    // turns into a space.
    QTest::addRow("cells split by tabs, inline markers gone")
        << "前言\n\n| 名称 | 价格 |\n|:---|---:|\n| **苹果** | `3` 元 |\n| a \\| b | 多<br>行 |\n\n后记"
        << "前言\n\n名称\t价格\n苹果\t3 元\na | b\t多 行\n\n后记";
    QTest::addRow("without outer pipes") << "甲 | 乙\n--- | ---\n1 | 2"
                                         << "甲\t乙\n1\t2";
    // Empty cells still produce their tab, so the last row reads tab, "2", tab.
    QTest::addRow("empty cells stay in their column") << "| a | b | c |\n|---|---|---|\n| | 2 | |"
                                                      << "a\tb\tc\n\t2\t";
    // "说明" has no pipe, so the table ends before it and the line is handled as ordinary text.
    QTest::addRow("a line without a pipe ends the table") << "|a|\n|-|\n|1|\n说明 **粗**"
                                                          << "a\n1\n说明 粗";
    QTest::addRow("in a quote") << "> | a | b |\n> |---|---|\n> | 1 | 2 |"
                                << "a\tb\n1\t2";
    // Without an alignment row the pipes are plain characters, while inline markers are still
    // removed.
    QTest::addRow("pipes without a rule are text") << "a | b\n正文 | **粗**"
                                                   << "a | b\n正文 | 粗";
}

void TestPlainAnswer::tables()
{
    QFETCH(QString, markdown);
    QFETCH(QString, plain);
    QCOMPARE(markdownToPlainText(markdown), plain);
}

void TestPlainAnswer::limitStopsEarlyButKeepsTheCut_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<int>("limit");

    QString long_;
    for (int i = 0; i < 2000; ++i)
        long_ += QStringLiteral("## 第%1节\n\n正文 **%1**\n\n").arg(i);
    QTest::addRow("long answer") << long_ << 150;
    // The blank line counts only once text follows it.
    QTest::addRow("cut after a paragraph") << "aaa\n\nb" << 3;
    // "# abc" gives "abc", exactly 3 characters, so the cut must not pass the limit and has to
    // equal "abc".
    QTest::addRow("exactly the limit") << "# abc" << 3;
    QTest::addRow("limit past the end") << "**短**" << 400;
    // The whole text "x" is longer than 0, so the cut must be non-empty yet shorter than 64
    // characters.
    QTest::addRow("zero") << "x" << 0;
}

void TestPlainAnswer::limitStopsEarlyButKeepsTheCut()
{
    QFETCH(QString, markdown);
    QFETCH(int, limit);
    const QString whole = markdownToPlainText(markdown);
    const QString cut = markdownToPlainText(markdown, limit);
    // The cut may run past the limit but must never differ from the whole text.
    QVERIFY2(whole.startsWith(cut), qPrintable(cut));
    // Eliding the cut text at the limit gives what eliding the whole text would.
    QCOMPARE(cut.left(limit), whole.left(limit));
    // Whether a "more" state is shown must not depend on having cut: both texts are over the
    // limit, or neither is.
    QCOMPARE(cut.size() > limit, whole.size() > limit);
    // Only a whole text more than ten times the limit makes the conversion prove it stopped early,
    // near twice the limit.
    if (whole.size() > 10 * limit)
        QVERIFY2(cut.size() < 2 * limit + 64, qPrintable(QString::number(cut.size())));
}

QM_TEST_MAIN(TestPlainAnswer)
#include "tst_plainanswer.moc"
