/*
 * Tests the HTML reading behind ask contents: measureHtml's count of tags and nesting depth, and
 * the two paths from HTML to content parts. For HTML within the QTextDocument limits, the one-pass
 * reader must give the same parts as partsFromHtml. For nesting or tag counts beyond those limits,
 * partsFromHtml must still return the text. nested() builds the deep inputs, and editorDocument()
 * builds a realistic document through QTextDocument itself.
 */
#include "chat/ContentPart.h"
#include "chat/LinearHtmlParts.h"
#include "tests/support/TestMain.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

namespace QTest {
// Lets QCOMPARE print a ContentPart on failure as its type and at most the first 60 characters of
// its content, which keeps messages short for the 12000-part row.
template<> char *toString(const ContentPart &part)
{
    return QTest::toString(QStringLiteral("(%1, \"%2\")").arg(part.type, part.content.left(60)));
}
} // namespace QTest

namespace {
// Wraps inside in depth copies of the tag; nested("div", 2, "x") gives <div><div>x</div></div>.
QString nested(const QString &tag, int depth, const QString &inside)
{
    return QStringLiteral("<%1>").arg(tag).repeated(depth) + inside + QStringLiteral("</%1>").arg(tag).repeated(depth);
}

// What the ask editor of an older client stored: a whole document with head, style and meta.
QString editorDocument()
{
    QTextDocument document;
    QTextCursor cursor(&document);
    // An ampersand and angle brackets in the text must come back escaped in the HTML and be read
    // out again as plain text.
    cursor.insertText(QStringLiteral("第一行 & <标签>"));
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("second"));
    // A line separator is a soft break inside one block, unlike insertBlock, which starts a new
    // paragraph.
    cursor.insertText(QString(QChar::LineSeparator));
    cursor.insertText(QStringLiteral("third"));
    cursor.insertBlock();
    // Cell (1, 0) stays empty and " b " keeps its spaces, so both readers are compared on empty
    // and padded cells.
    QTextTable *table = cursor.insertTable(2, 2);
    table->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("a"));
    table->cellAt(0, 1).firstCursorPosition().insertText(QStringLiteral(" b "));
    table->cellAt(1, 1).firstCursorPosition().insertText(QStringLiteral("d"));
    return document.toHtml();
}
} // namespace

class TestLinearHtmlParts : public QObject
{
    Q_OBJECT
private slots:
    void shape_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("tags");

        // Depth counts open elements, while tags counts opening and closing tags alike, so three
        // nested elements give depth 3 and 6 tags.
        QTest::addRow("nested divs") << "<div><div><span>x</span></div></div>" << 3 << 6;
        QTest::addRow("siblings") << "<div>a</div><div>b</div>" << 1 << 4;
        // Void elements and self-closing tags count as tags without adding depth, and the > inside
        // the quoted attribute does not end the img tag: div, br, img, hr, span and /div make 6.
        QTest::addRow("void and self-closing") << "<div><br><img src='a>b'><hr/><span/></div>" << 1 << 6;
        // p, li and td open without adding depth, so five opening tags leave the depth at 0.
        QTest::addRow("unclosed paragraphs and items") << "<p>a<p>b<li>c<li>d<td>e" << 0 << 5;
        // Closing tags with nothing open do not push depth below zero, so the later div still
        // reaches 1.
        QTest::addRow("stray closing tags") << "</div></div><div>" << 1 << 3;
        // The doctype and the comment are not tags, and the style body is not parsed, so only
        // style, /style, div and /div count.
        QTest::addRow("comment, declaration, style") << "<!DOCTYPE html><!-- <div><div> --><style>div > p {}<div>"
                                                        "</style><div></div>"
                                                     << 1 << 4;
        // A < followed by a space, a digit or > starts no tag.
        QTest::addRow("text with angle brackets") << "a < b <3 <> c" << 0 << 0;
        QTest::addRow("40000 nested divs")
            << nested(QStringLiteral("div"), 40000, QStringLiteral("x")) << 40000 << 80000;
        // An unterminated tag still counts once and opens one level.
        QTest::addRow("unterminated tag") << "<div class=\"a" << 1 << 1;
    }

    void shape()
    {
        QFETCH(QString, html);
        QFETCH(int, depth);
        QFETCH(int, tags);
        const HtmlShape shape = measureHtml(html);
        QCOMPARE(shape.depth, depth);
        QCOMPARE(shape.tags, tags);
    }

    // For the plain HTML an editor writes, reading in one pass gives what the document gives.
    void onePassAgreesWithTheDocument_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addRow("worked example")
            << "<p>Plan<br>  next step  </p><table><tr><td>a</td><td> b </td><td></td></tr></table>";
        QTest::addRow("paragraphs and divs") << "<p>one</p><p>two</p><div>three</div><div><div>four</div></div>";
        QTest::addRow("image between words") << "<p>left <img src=\"data:image/png;base64,AA==\" alt=x> right</p>";
        QTest::addRow("entities") << "<p>a &amp; b &lt;c&gt; &#20013;&#x6587; &unknown; &</p>";
        QTest::addRow("two line breaks") << "<p>a<br><br>b<br></p>";
        QTest::addRow("blank lines dropped") << "<p>   </p><p>\n\t x \n</p>";
        QTest::addRow("two table rows") << "<table><tr><th>h1</th><th>h2</th></tr><tr><td>1</td><td></td></tr></table>"
                                           "<p>after</p>";
        QTest::addRow("older editor document") << editorDocument();
    }

    void onePassAgreesWithTheDocument()
    {
        QFETCH(QString, html);
        // Every row must be within the QTextDocument limits, since only then are the two readers
        // expected to agree.
        QVERIFY(measureHtml(html).fitsTextDocument());
        QCOMPARE(partsFromHtmlInOnePass(html), partsFromHtml(html));
    }

    // Nesting or size that would keep a QTextDocument busy for minutes is read in one pass.
    void hostileHtmlStaysReadable_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QList<ContentPart>>("parts");

        const ContentPart deep{ContentPartType::Text, QStringLiteral("深处的问题")};
        const ContentPart next{ContentPartType::Text, QStringLiteral("第二行")};
        const ContentPart lineBreak{ContentPartType::EmptyLine, QString()};
        // The <br> gives an EmptyLine part between the two text lines, 40000 levels down.
        QTest::addRow("40000 nested divs")
            << nested(QStringLiteral("div"), 40000, QStringLiteral("深处的问题<br>第二行"))
            << QList<ContentPart>{deep, lineBreak, next};
        QTest::addRow("40000 nested spans never closed")
            << QStringLiteral("<span>").repeated(40000) + QStringLiteral("深处的问题") << QList<ContentPart>{deep};
        QList<ContentPart> many(12000, ContentPart{ContentPartType::Text, QStringLiteral("行")});
        // 12000 paragraphs make 24000 tags at depth 1, so the tag count alone exceeds the limits;
        // each paragraph becomes one Text part.
        QTest::addRow("24000 flat tags") << QStringLiteral("<p>行</p>").repeated(12000) << many;
    }

    void hostileHtmlStaysReadable()
    {
        QFETCH(QString, html);
        QFETCH(QList<ContentPart>, parts);
        // Each row must exceed the limits, so this checks partsFromHtml on input that the
        // agreement test above excludes.
        QVERIFY(!measureHtml(html).fitsTextDocument());
        QCOMPARE(partsFromHtml(html), parts);
    }
};

QM_TEST_GUILESS_MAIN(TestLinearHtmlParts)
#include "tst_linearhtmlparts.moc"
