// Code highlighting and formula typesetting in the real answer page: what the libraries make of
// an answer, in the theme's colours, from the page's own resources, and when during a stream.

#include "tests/support/TestMain.h"
#include "tests/webview/InjectionProbe.h"
#include "tests/webview/WebPageProbe.h"
#include "toolkitui/DesignTokens.h"
#include "webview/AnswerWebView.h"

#include <QColor>
#include <QSignalSpy>
#include <QWebEnginePage>

using WebTest::pageOf;
using WebTest::runJs;

namespace {

// A shown answer view whose link callback records every address it is handed. The ready spy exists
// from construction, so an answerReady sent before start is still counted.
struct Viewer
{
    QList<QUrl> opened;
    AnswerWebView view{nullptr, nullptr, WebViewOptions{{}, [this](const QUrl &url) { opened.append(url); }, true}};
    QSignalSpy ready{&view, &AnswerViewContract::answerReady};

    bool start()
    {
        view.resize(600, 500);
        view.show();
        // Ready alone is not enough: WebTest::watchScript must also run in the page and return
        // true. The tests later expect window.violations to read 0.
        return WebTest::waitForCount(ready, 1) && runJs(page(), WebTest::watchScript()).toBool();
    }
    QWebEnginePage *page() { return pageOf(&view); }
    QString js(const QString &script) { return runJs(page(), script).toString(); }
    bool until(const QString &condition) { return WebTest::waitForJs(page(), condition); }
    bool shows(const QString &piece)
    {
        // The piece goes in through jsString, so quotes or backslashes in it stay literal text.
        return until(QStringLiteral("document.getElementById('content').textContent.includes(%1)")
                         .arg(WebTest::jsString(piece)));
    }
    // The computed colour of the first element matching the selector, as "#rrggbb".
    QString colourOf(const QString &selector)
    {
        const QString css =
            js(QStringLiteral("getComputedStyle(document.querySelector(%1)).color").arg(WebTest::jsString(selector)));
        // Takes what lies between the brackets of the computed value: rgb(12, 34, 56) gives 12,
        // 34, 56, which QColor names #0c2238. A fourth, alpha part is ignored.
        const QStringList parts = css.mid(css.indexOf(u'(') + 1).chopped(1).split(u',');
        // With fewer than three parts the raw value is returned, so the comparison fails and shows
        // it.
        if (parts.size() < 3)
            return css;
        return QColor(parts[0].toInt(), parts[1].toInt(), parts[2].toInt()).name();
    }
};

QString token(const char *name, bool dark)
{
    // Lower case, to match QColor::name, which writes lower-case hex.
    return ToolkitUI::DesignTokens::value(QString::fromLatin1(name), dark).toLower();
}

// A named fence, an unnamed one and one in a language the highlighter does not know. 终点 comes
// last, and shows() waits for it.
const QString codeAnswer = QStringLiteral("```python\ndef area(r):\n    return 3.14 * r * r  # 面积\n```\n\n"
                                          "```\n#include <vector>\nint main() {\n    std::vector<int> v;\n"
                                          "    return 0;\n}\n```\n\n"
                                          "```mermaid\ngraph TD; A-->B\n```\n\n终点\n");

} // namespace

class TestAnswerTypeset : public QObject
{
    Q_OBJECT
private slots:
    void codeIsHighlightedInTheThemeColours_data();
    void codeIsHighlightedInTheThemeColours();
    void formulasAreTypesetFromThePageResources();
    void formulasThatCannotBeTypesetShowTheirSource();
    void finishedBlocksAreTypesetOnceAndTheTailWhenComplete();
    void codeOverItsBudgetStaysPlain_data();
    void codeOverItsBudgetStaysPlain();
    void formulasPastTheBudgetWaitForTheView();
};

void TestAnswerTypeset::codeIsHighlightedInTheThemeColours_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addRow("light") << false;
    QTest::addRow("dark") << true;
}

void TestAnswerTypeset::codeIsHighlightedInTheThemeColours()
{
    QFETCH(bool, dark);
    Viewer v;
    QVERIFY(v.start());
    v.view.applyTheme(dark);
    v.view.setAnswer(codeAnswer, dark, false, QString());
    // 终点 is the answer's last text, so once it shows the whole answer has been rendered.
    QVERIFY(v.shows(QStringLiteral("终点")));

    // Named, guessed, and a name the library does not know: left plain.
    QCOMPARE(v.js(QStringLiteral("[...document.querySelectorAll('pre > code')].map(c => c.className).join('|')")),
             QStringLiteral("language-python hljs|hljs|language-mermaid"));
    // The unknown language gets no spans at all: its code element has no children.
    QCOMPARE(v.js(QStringLiteral("document.querySelectorAll('pre > code')[2].children.length")), QStringLiteral("0"));
    QCOMPARE(v.js(QStringLiteral("document.querySelector('.language-python .hljs-keyword').textContent")),
             QStringLiteral("def"));
    QVERIFY(v.js(QStringLiteral("document.querySelectorAll('pre > code')[1].querySelectorAll('.hljs-keyword').length"))
                .toInt() > 0);
    // Highlighting keeps the code's text, which the copy button copies.
    QCOMPARE(v.js(QStringLiteral("document.querySelector('.language-python').textContent")),
             QStringLiteral("def area(r):\n    return 3.14 * r * r  # 面积\n"));

    // Keywords, numbers and comments each take the colour of one design token of the current
    // theme.
    QCOMPARE(v.colourOf(QStringLiteral(".language-python .hljs-keyword")), token("accent", dark));
    QCOMPARE(v.colourOf(QStringLiteral(".language-python .hljs-number")), token("danger", dark));
    QCOMPARE(v.colourOf(QStringLiteral(".language-python .hljs-comment")), token("text.muted", dark));
    QCOMPARE(v.js(QStringLiteral("window.violations")), QStringLiteral("0"));
}

void TestAnswerTypeset::formulasAreTypesetFromThePageResources()
{
    Viewer v;
    QVERIFY(v.start());
    // Two inline formulas whose asterisks and underscores would read as emphasis, and two dollar
    // amounts that must stay text. Then a $$ block, a \[ block and 终点 last.
    v.view.setAnswer(QStringLiteral("行内 $a_1 * b_2 * c$ 与 \\(\\sqrt{x}\\)，价格 $5 和 $10。\n\n"
                                    "$$\n\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}\n$$\n\n"
                                    "\\[ e^{i\\pi} + 1 = 0 \\]\n\n终点\n"),
                     false, false, QString());
    QVERIFY(v.shows(QStringLiteral("终点")));
    // Fonts are checked below, so their loading must be over first.
    QVERIFY(v.until(QStringLiteral("document.fonts.status === 'loaded'")));

    // Four formulas, each typeset; the money between them made none.
    QCOMPARE(v.js(QStringLiteral("[...document.querySelectorAll('.math-inline, .math-block')]"
                                 ".map(e => e.querySelector('.katex') ? 'katex' : 'plain').join()")),
             QStringLiteral("katex,katex,katex,katex"));
    // Only the two block forms are set as displays.
    QCOMPARE(v.js(QStringLiteral("document.querySelectorAll('.math-block .katex-display').length")),
             QStringLiteral("2"));
    // The formula's asterisks and underscores were not taken as emphasis; money stayed text.
    QCOMPARE(v.js(QStringLiteral("document.querySelectorAll('#content em, #content strong').length")),
             QStringLiteral("0"));
    QVERIFY(v.js(QStringLiteral("document.getElementById('content').textContent")).contains(u"价格 $5 和 $10。"));
    // KaTeX's fonts and style sheet came from the resources, with nothing refused by the policy.
    QCOMPARE(v.js(QStringLiteral("const fonts = [...document.fonts];"
                                 "[...new Set(fonts.filter(f => f.status === 'loaded' && /^KaTeX_(Main|Math)$/"
                                 ".test(f.family)).map(f => f.family))].sort().join() + ' ' +"
                                 " fonts.filter(f => f.status === 'error').length")),
             QStringLiteral("KaTeX_Main,KaTeX_Math 0"));
    QVERIFY(v.js(QStringLiteral("getComputedStyle(document.querySelector('.katex')).fontFamily"))
                .startsWith(QLatin1String("KaTeX_Main,")));
    QCOMPARE(v.js(QStringLiteral("window.violations")), QStringLiteral("0"));
}

void TestAnswerTypeset::formulasThatCannotBeTypesetShowTheirSource()
{
    Viewer v;
    QVERIFY(v.start());
    // 4201 characters: x+ 2100 times and a y.
    const QString tooLong = QStringLiteral("x+").repeated(2100) + QStringLiteral("y");
    // A brace left open, an \href command and the long formula, one after another in a single
    // line.
    v.view.setAnswer(QStringLiteral("坏 $\\frac{1$ 链 $\\href{https://127.0.0.1:9/}{点}$ 长 $") + tooLong +
                         QStringLiteral("$ 终点\n"),
                     false, false, QString());
    QVERIFY(v.shows(QStringLiteral("终点")));
    const QString texts = v.js(QStringLiteral("[...document.querySelectorAll('.math-inline')]"
                                              ".map(e => (e.querySelector('.katex-error, .katex') || e).className + "
                                              "'=' + e.textContent.length).join('|')"));
    // The broken one in the error colour with its source; the link command refused (no link); the
    // long one not typeset at all.
    QCOMPARE(texts, QStringLiteral("katex-error=7|katex=%1|math-inline math-error=%2")
                        .arg(v.js(QStringLiteral("document.querySelectorAll('.math-inline')[1].textContent.length")))
                        .arg(tooLong.size()));
    // \frac{1 is seven characters, the length the first entry expects.
    QCOMPARE(v.js(QStringLiteral("document.querySelector('.katex-error').textContent")), QStringLiteral("\\frac{1"));
    // The light theme is used here, so this is the light danger token.
    QCOMPARE(v.colourOf(QStringLiteral(".katex-error")), token("danger", false));
    QCOMPARE(v.js(QStringLiteral("document.querySelectorAll('#content a').length")), QStringLiteral("0"));
    // The link command's source stays visible as text.
    QVERIFY(v.js(QStringLiteral("document.querySelectorAll('.math-inline')[1].textContent")).contains(u"\\href"));
}

void TestAnswerTypeset::finishedBlocksAreTypesetOnceAndTheTailWhenComplete()
{
    Viewer v;
    QVERIFY(v.start());
    v.view.clearContent();
    // A closed cpp fence, a paragraph with a formula, and a python fence not yet closed.
    v.view.appendMarkdown(QStringLiteral("```cpp\nint a = 1;\n```\n\n公式 $x^2$ 完\n\n```python\nprint(1)\n"));
    QVERIFY(v.until(QStringLiteral("!!document.querySelector('code.language-cpp.hljs')")));
    QVERIFY(v.shows(QStringLiteral("print(1)")));
    // The unfinished fence stays plain while the answer streams.
    QCOMPARE(v.js(QStringLiteral("[document.querySelector('code.language-python').className,"
                                 " document.querySelectorAll('.math-inline > .katex').length].join()")),
             QStringLiteral("language-python,1"));
    // Keeps the finished code element and formula. Later updates are compared against them to tell
    // whether they were rebuilt.
    QVERIFY(runJs(v.page(), QStringLiteral("window.kept = [document.querySelector('code.language-cpp'),"
                                           " document.querySelector('.math-inline > .katex')]; true"))
                .toBool());

    // Once finished it is highlighted; the new tail's formula waits; finished blocks are not redone.
    v.view.appendMarkdown(QStringLiteral("```\n\n$y$ 还在写"));
    // The now-finished python fence getting its highlight is what is waited for.
    QVERIFY(v.until(QStringLiteral("!!document.querySelector('code.language-python.hljs')")));
    QVERIFY(v.shows(QStringLiteral("还在写")));
    // katex,y means the earlier formula is typeset and the tail's one still shows its source y.
    QCOMPARE(v.js(QStringLiteral("[...document.querySelectorAll('.math-inline')]"
                                 ".map(e => e.querySelector('.katex') ? 'katex' : e.textContent).join()")),
             QStringLiteral("katex,y"));
    const QString keptStill = QStringLiteral("window.kept[0] === document.querySelector('code.language-cpp') && "
                                             "window.kept[1] === document.querySelector('.math-inline > .katex')");
    QCOMPARE(v.js(keptStill), QStringLiteral("true"));

    // The stored answer completes it: the tail is typeset too.
    v.view.setAnswer(v.view.markdown(), false, false, QString());
    QVERIFY(v.until(QStringLiteral("document.querySelectorAll('.math-inline > .katex').length === 2")));
    QCOMPARE(v.js(keptStill), QStringLiteral("true"));
}

// Long blocks are coloured away from the page's thread: the answer shows them plain at once, a
// block whose grammar runs over its time stays plain, and the blocks after it are still coloured.
void TestAnswerTypeset::codeOverItsBudgetStaysPlain_data()
{
    // Each row holds one hostile block. The test adds a long python block and 终点 after it.
    QTest::addColumn<QString>("hostile");
    // Grammars whose time grows with the square of such text.
    QTest::addRow("java over dollars") << QStringLiteral("```java\n") + QString(49000, u'$') +
                                              QStringLiteral("\n```\n\n");
    // Six hundred identical lines of prose in a csharp fence.
    QTest::addRow("csharp over prose")
        << QStringLiteral("```csharp\n") +
               QStringLiteral("the quick brown fox jumps over the lazy dog and then some more words follow\n")
                   .repeated(600) +
               QStringLiteral("```\n\n");
}

void TestAnswerTypeset::codeOverItsBudgetStaysPlain()
{
    QFETCH(QString, hostile);
    Viewer v;
    QVERIFY(v.start());
    // About 6000 characters of python. Each function is numbered, so no two lines match.
    const QString python = QStringLiteral("def f%1(x):\n    return x * %1  # 注释\n");
    QString longPython;
    for (int i = 0; longPython.size() < 6000; ++i)
        longPython += python.arg(i);
    v.view.setAnswer(hostile + QStringLiteral("```python\n") + longPython + QStringLiteral("```\n\n终点\n"), false,
                     false, QString());
    QVERIFY(v.shows(QStringLiteral("终点")));
    const QString hostileCode = QStringLiteral("document.querySelectorAll('pre > code')[0]");
    // The class comes from the fence's first line. For ```java the text between the three
    // backticks and the first line feed is java, giving language-java.
    QCOMPARE(v.js(hostileCode + QStringLiteral(".className")),
             hostile.mid(3, hostile.indexOf(u'\n') - 3).prepend(QStringLiteral("language-")));

    // Waiting for the python block's keywords means colouring went on past the hostile block.
    QVERIFY(v.until(QStringLiteral("document.querySelector('code.language-python.hljs .hljs-keyword')")));
    // The hostile block has no spans and no hljs class: it stayed plain.
    QCOMPARE(v.js(hostileCode + QStringLiteral(".children.length + ' ' + ") + hostileCode +
                  QStringLiteral(".classList.contains('hljs')")),
             QStringLiteral("0 false"));
    // Highlighting changed no character of the python text.
    QCOMPARE(v.js(QStringLiteral("document.querySelector('code.language-python').textContent")), longPython);
}

// Past the answer's budget, formulas are typeset as they come near the view, not before.
void TestAnswerTypeset::formulasPastTheBudgetWaitForTheView()
{
    Viewer v;
    QVERIFY(v.start());
    QString answer;
    // 1500 paragraphs, each with one inline formula.
    for (int i = 0; i < 1500; ++i)
        answer += QStringLiteral("第 %1 行 $\\frac{a_0}{\\sqrt{b}}$\n\n").arg(i);
    v.view.setAnswer(answer + QStringLiteral("终点\n"), false, false, QString());
    QVERIFY(v.shows(QStringLiteral("终点")));
    const QString typeset =
        QStringLiteral("[...document.querySelectorAll('.math-inline')].map(e => e.querySelector('.katex') ? 1 : 0)");
    // The first fifty are typeset from the start; the last fifty are not.
    QCOMPARE(v.js(typeset + QStringLiteral(".slice(0, 50).join('')")), QStringLiteral("1").repeated(50));
    QCOMPARE(v.js(typeset + QStringLiteral(".slice(-50).join('')")), QStringLiteral("0").repeated(50));
    // An untypeset formula shows its source.
    QCOMPARE(v.js(QStringLiteral("[...document.querySelectorAll('.math-inline')].at(-1).textContent")),
             QStringLiteral("\\frac{a_0}{\\sqrt{b}}"));

    // Scrolling to the bottom brings the last formulas near the view.
    QVERIFY(runJs(v.page(), QStringLiteral("window.scrollTo(0, document.body.scrollHeight); true")).toBool());
    QVERIFY(v.until(typeset + QStringLiteral(".slice(-3).join('') === '111'")));
    // Those between the start and the end wait still.
    QVERIFY(v.js(typeset + QStringLiteral(".join('')")).contains(QStringLiteral("0").repeated(100)));
}

QM_TEST_MAIN(TestAnswerTypeset)
#include "tst_answertypeset.moc"
