/*
 * Exercises the conversions between ContentPart lists and HTML, plain text and JSON storage, plus
 * two line-ending helpers, through Qt Test slots. Each `_data` slot fills named columns with rows
 * of input and expected output, and the slot of the same name without the suffix fetches them and
 * compares with QCOMPARE. Small helpers build a part of each type. A QTest::toString
 * specialisation makes a failed part comparison print readably. Where both directions exist, the
 * tests read the output back: HTML written for an image, and a JSON array written from parts, must
 * each give the original parts again.
 */
#include "chat/ContentPart.h"
#include "tests/support/TestMain.h"

#include <QJsonArray>
#include <QJsonObject>

using Parts = QList<ContentPart>;

namespace {
// Each helper brace-initialises type then content, so an expected list reads like the part
// sequence it stands for.
ContentPart text(const QString &content)
{
    return {ContentPartType::Text, content};
}
ContentPart image(const QString &content)
{
    return {ContentPartType::Image, content};
}
ContentPart row(const QString &content)
{
    return {ContentPartType::TableRow, content};
}
ContentPart emptyLine()
{
    return {ContentPartType::EmptyLine, QString()};
}
} // namespace

namespace QTest {
// Qt Test calls this to print both sides of a failed QCOMPARE on parts. Content is cut to 60
// characters so the 300000-character data URL below does not flood the log. The returned buffer
// comes from QTest::toString and is freed by the framework.
template<> char *toString(const ContentPart &part)
{
    return QTest::toString(QStringLiteral("(%1, \"%2\")").arg(part.type, part.content.left(60)));
}
} // namespace QTest

// Qt Test runs each private slot as one test, and a slot named X_data supplies the rows for slot
// X.
class TestContentPart : public QObject
{
    Q_OBJECT
private slots:
    void workedExample();
    void fromHtml_data();
    void fromHtml();
    void imageAddressKeptUnchanged();
    void toHtml_data();
    void toHtml();
    void imageAddressCannotBreakOutOfItsAttribute_data();
    void imageAddressCannotBreakOutOfItsAttribute();
    void toPlainText();
    void fromText_data();
    void fromText();
    void normalise();
    void storageJson();
    void lineEndings_data();
    void lineEndings();
};

// Trace: the br splits the paragraph into "Plan", an EmptyLine and " next step " trimmed to "next
// step". The row joins its trimmed cells with tabs, so the empty third cell leaves a trailing tab.
// Plain text ends every part with CRLF, and the EmptyLine adds a bare CRLF. HTML wraps text and
// rows in div, writes EmptyLine as br and turns each tab into a white-space:pre span.
void TestContentPart::workedExample()
{
    const QString html = QStringLiteral("<html><body><p>Plan<br> next step </p>"
                                        "<table><tr><td>a</td><td> b </td><td></td></tr></table></body></html>");
    const Parts parts = partsFromHtml(html);
    QCOMPARE(parts, (Parts{text("Plan"), emptyLine(), text("next step"), row("a\tb\t")}));
    QCOMPARE(partsToPlainText(parts), QStringLiteral("Plan\r\n\r\nnext step\r\na\tb\t\r\n"));
    const QString span = QStringLiteral("<span style=\"white-space:pre\">\t</span>");
    QCOMPARE(partsToHtml(parts), QStringLiteral("<div>Plan</div><br><div>next step</div><div>a%1b%1</div>").arg(span));
}

void TestContentPart::fromHtml_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<Parts>("expected");

    // Whitespace-only input and an empty paragraph both give no parts at all, not an empty text
    // part.
    QTest::addRow("white space only") << QStringLiteral("  \n\t ") << Parts{};
    QTest::addRow("empty paragraph") << QStringLiteral("<p></p>") << Parts{};
    QTest::addRow("two paragraphs, nothing between")
        << QStringLiteral("<p>one</p><p>two</p>") << Parts{text("one"), text("two")};
    QTest::addRow("line ends in a break") << QStringLiteral("<p>word<br></p>") << Parts{text("word"), emptyLine()};
    QTest::addRow("two breaks between words")
        << QStringLiteral("<p>one<br><br>two</p>") << Parts{text("one"), emptyLine(), emptyLine(), text("two")};
    // The nbsp and spaces between two breaks count as blank, so that line becomes an EmptyLine
    // rather than a text part.
    QTest::addRow("line of spaces between breaks") << QStringLiteral("<p>one<br>&nbsp; &nbsp;<br>two</p>")
                                                   << Parts{text("one"), emptyLine(), emptyLine(), text("two")};
    // A formatting change starts a new text part and each fragment is trimmed, so "a ", "bold" and
    // " word" become three parts.
    QTest::addRow("bold word splits the line")
        << QStringLiteral("<p>a <b>bold</b> word</p>") << Parts{text("a"), text("bold"), text("word")};
    QTest::addRow("image between words") << QStringLiteral("<p>one <img src=\"pic.png\"> two</p>")
                                         << Parts{text("one"), image("pic.png"), text("two")};
    // Only the first paragraph of a cell is used and cell text is trimmed, so "second" is dropped
    // and " x " becomes "x".
    QTest::addRow("only the first paragraph of a cell")
        << QStringLiteral("<table><tr><td><p>first</p><p>second</p></td><td> x </td></tr></table>")
        << Parts{row("first\tx")};
    QTest::addRow("one part per row") << QStringLiteral("<table><tr><td>a</td></tr><tr><td>b</td></tr></table>")
                                      << Parts{row("a"), row("b")};
    QTest::addRow("empty cells stay as fields")
        << QStringLiteral("<table><tr><td></td><td></td></tr></table>") << Parts{row("\t")};
    // A table marked as a frame is skipped along with all its text, and the paragraphs around it
    // still come through.
    QTest::addRow("frame that is not a table is not entered")
        << QStringLiteral("<p>before</p><table style=\"-qt-table-type: frame;\"><tr><td>inside</td></tr></table>"
                          "<p>after</p>")
        << Parts{text("before"), text("after")};
}

void TestContentPart::fromHtml()
{
    QFETCH(QString, html);
    QFETCH(Parts, expected);
    QCOMPARE(partsFromHtml(html), expected);
}

void TestContentPart::imageAddressKeptUnchanged()
{
    // The 300000-character data URL checks that the src value comes back whole, not truncated.
    const QString dataUrl = QStringLiteral("data:image/png;base64,") + QString(300000, QLatin1Char('A'));
    QCOMPARE(partsFromHtml(QStringLiteral("<p><img src=\"%1\"></p>").arg(dataUrl)), (Parts{image(dataUrl)}));

    // An image in a table cell gives no image part; the cell keeps its paragraph's text.
    const Parts inCell = partsFromHtml(QStringLiteral("<table><tr><td>a<img src=\"x.png\"></td></tr></table>"));
    // Only the leading 'a' is checked, leaving open what the image adds to the row text.
    QCOMPARE(inCell.size(), 1);
    QCOMPARE(inCell.first().type, ContentPartType::TableRow);
    QVERIFY(inCell.first().content.startsWith(QLatin1Char('a')));
}

void TestContentPart::toHtml_data()
{
    QTest::addColumn<Parts>("parts");
    QTest::addColumn<QString>("expected");

    // Only &, < and > are escaped, and double quotes in text stay literal.
    QTest::addRow("ampersand escaped once")
        << Parts{text("a & <b> \"q\"")} << QStringLiteral("<div>a &amp; &lt;b&gt; \"q\"</div>");
    // Existing entities are not recognised, so "&lt;" is escaped again and the text stays four
    // literal characters.
    QTest::addRow("already escaped text") << Parts{text("&lt;")} << QStringLiteral("<div>&amp;lt;</div>");
    QTest::addRow("table row escaped") << Parts{row("<x>\t&")}
                                       << QStringLiteral(
                                              "<div>&lt;x&gt;<span style=\"white-space:pre\">\t</span>&amp;</div>");
    QTest::addRow("plain image") << Parts{image("pic.png")} << QStringLiteral("<img src=\"pic.png\" alt=\"Image\">");
    // An EmptyLine and a part of an unrecognised type each produce one br.
    QTest::addRow("empty line and unknown type")
        << Parts{emptyLine(), ContentPart{QStringLiteral("Odd"), "x"}} << QStringLiteral("<br><br>");
}

void TestContentPart::toHtml()
{
    QFETCH(Parts, parts);
    QFETCH(QString, expected);
    QCOMPARE(partsToHtml(parts), expected);
}

void TestContentPart::imageAddressCannotBreakOutOfItsAttribute_data()
{
    QTest::addColumn<QString>("address");
    QTest::addRow("quote and handler") << QStringLiteral("x\" onerror=\"alert(1)");
    QTest::addRow("closing tag and script") << QStringLiteral("x\"><script>alert(1)</script><img src=\"");
    // An address that already contains "&amp;" must read back unchanged, which needs the ampersand
    // escaped on output and unescaped on reading.
    QTest::addRow("ampersand in a query") << QStringLiteral("https://example.invalid/p.png?a=1&b=2&amp;c=3");
}

void TestContentPart::imageAddressCannotBreakOutOfItsAttribute()
{
    QFETCH(QString, address);
    const QString html = partsToHtml({image(address)});
    QVERIFY2(!html.contains(QLatin1String("<script")), qPrintable(html));
    // Four quotes are exactly the pairs around src and alt, so any quote inside the address must
    // have been written escaped.
    QCOMPARE(html.count(QLatin1Char('"')), 4);
    // Read back, the address is exactly what was stored and nothing else appears.
    QCOMPARE(partsFromHtml(html), (Parts{image(address)}));
}

void TestContentPart::toPlainText()
{
    QCOMPARE(partsToPlainText({}), QString());
    // An image prints as a fixed placeholder and a row keeps its tabs. The unknown type, like
    // EmptyLine, gives only CRLF, which is why the string ends with three CRLFs.
    QCOMPARE(partsToPlainText({text("a"), image("p.png"), row("x\ty"), emptyLine(), ContentPart{"Odd", "z"}}),
             QStringLiteral("a\r\n<图片>\r\nx\ty\r\n\r\n\r\n"));
}

void TestContentPart::fromText_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<Parts>("expected");
    QTest::addRow("empty") << QString() << Parts{};
    // Text splits on LF only: each line becomes a text part and an empty line becomes an
    // EmptyLine.
    QTest::addRow("blank line between words")
        << QStringLiteral("one\n\ntwo") << Parts{text("one"), emptyLine(), text("two")};
    // Lines are not trimmed, and a CR before the LF stays inside the part.
    QTest::addRow("untrimmed, CR kept") << QStringLiteral(" a \r\nb") << Parts{text(" a \r"), text("b")};
    // A trailing LF yields a final EmptyLine.
    QTest::addRow("trailing line feed") << QStringLiteral("a\n") << Parts{text("a"), emptyLine()};
}

void TestContentPart::fromText()
{
    QFETCH(QString, input);
    QFETCH(Parts, expected);
    QCOMPARE(partsFromText(input), expected);
}

void TestContentPart::normalise()
{
    // Normalising drops text parts that are empty or whitespace-only and leaves the rest
    // untrimmed. An EmptyLine, an image with an empty address and a row holding only a tab are all
    // kept.
    QCOMPARE(normaliseParts({text("   "), emptyLine(), image(QString())}), (Parts{emptyLine(), image(QString())}));
    QCOMPARE(normaliseParts({text("  kept  "), text(QString()), row("\t")}), (Parts{text("  kept  "), row("\t")}));
}

void TestContentPart::storageJson()
{
    const Parts parts{text("a"), image("p.png"), emptyLine()};
    const QJsonArray array = partsToJson(parts);
    // Each part is stored as an object with PartType holding the type name and PartContent holding
    // the content.
    QCOMPARE(array.at(1).toObject(), (QJsonObject{{QStringLiteral("PartType"), QStringLiteral("Image")},
                                                  {QStringLiteral("PartContent"), QStringLiteral("p.png")}}));
    QCOMPARE(partsFromJson(array), parts);

    // Lenient: wrong types and missing keys read as empty strings; nothing is normalised.
    const QJsonArray odd{QJsonObject{{QStringLiteral("PartType"), 3}, {QStringLiteral("PartContent"), "x"}},
                         QStringLiteral("not an object"),
                         QJsonObject{{QStringLiteral("PartType"), QStringLiteral("Text")}}};
    // A numeric PartType reads as an empty type, a non-object entry as a default part, and a
    // missing PartContent as empty content.
    QCOMPARE(partsFromJson(odd), (Parts{ContentPart{QString(), "x"}, ContentPart{}, text(QString())}));
}

void TestContentPart::lineEndings_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("normalised");
    QTest::addColumn<QString>("crlf");
    // normaliseLineEndings turns CRLF and a lone CR into LF, while toCrlfLineEndings turns each
    // line end into CRLF.
    QTest::addRow("mixed ends") << QStringLiteral("a\r\nb\rc\nd") << QStringLiteral("a\nb\nc\nd")
                                << QStringLiteral("a\r\nb\r\nc\r\nd");
    // normaliseLineEndings strips trailing blank lines and whitespace but keeps leading spaces.
    // toCrlfLineEndings only rewrites line ends and keeps the trailing blanks.
    QTest::addRow("trailing blanks dropped, leading kept")
        << QStringLiteral("  a\n\n \t\r\n") << QStringLiteral("  a") << QStringLiteral("  a\r\n\r\n \t\r\n");
    // An existing CRLF is treated as one line end, so it is not turned into CR CR LF.
    QTest::addRow("CR LF not doubled") << QStringLiteral("x\r\n") << QStringLiteral("x") << QStringLiteral("x\r\n");
    QTest::addRow("empty") << QString() << QString() << QString();
}

void TestContentPart::lineEndings()
{
    QFETCH(QString, input);
    QFETCH(QString, normalised);
    QFETCH(QString, crlf);
    QCOMPARE(normaliseLineEndings(input), normalised);
    QCOMPARE(toCrlfLineEndings(input), crlf);
}

// The moc include that follows is needed because TestContentPart declares Q_OBJECT inside this
// .cpp file.
QM_TEST_MAIN(TestContentPart)
#include "tst_contentpart.moc"
