/*
 * Checks the text formatting helpers one call at a time against fixed strings: price ratios
 * against a base price, picture prices, point numbers, double parsing, trailing zeros, the answer
 * footer and disclaimer, HTML escaping, and whether text opens with a block HTML tag. No state is
 * shared between cases.
 */
#include "chat/TextFormat.h"
#include "framework/Disclaimer.h"
#include "framework/HtmlEscape.h"
#include "webview/BlockHtml.h"
#include "tests/support/TestMain.h"

#include <limits>

class TestTextFormat : public QObject
{
    Q_OBJECT
private slots:
    void modelPrice_data();
    void modelPrice();
    void priceRatio();
    void points_data();
    void points();
    void pointsFromNumber();
    void parseDoubleFlag();
    void trailingZeros();
    void footer_data();
    void footer();
    void disclaimer();
    void escape();
    void blockHtml_data();
    void blockHtml();
};

void TestTextFormat::modelPrice_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<bool>("hasPrice");
    QTest::addColumn<double>("base");
    QTest::addColumn<bool>("hasBase");
    QTest::addColumn<bool>("image");
    QTest::addColumn<QString>("expected");
    QTest::addRow("0.3 over 0.2") << 0.3 << true << 0.2 << true << false << "1.5x";
    // 0.5 over 0.25 gives 2.00 at two decimals. Only one trailing zero goes, so one decimal always
    // remains, as in 1.5x and 0.33x.
    QTest::addRow("only one zero removed") << 0.5 << true << 0.25 << true << false << "2.0x";
    QTest::addRow("a third") << 1.0 << true << 3.0 << true << false << "0.33x";
    // 0.125 is exact in binary, so the half is rounded up to 0.13 rather than to the even 0.12.
    QTest::addRow("half away from zero") << 0.125 << true << 1.0 << true << false << "0.13x";
    QTest::addRow("free") << 0.0 << true << 0.2 << true << false << "免费";
    // Without a price the value is ignored and the model shows as free.
    QTest::addRow("no price") << 5.0 << false << 0.2 << true << false << "免费";
    QTest::addRow("no base") << 0.3 << true << 0.0 << false << false << "-";
    // A missing or negative base gives a dash, since no ratio can be formed.
    QTest::addRow("negative base") << 0.3 << true << -1.0 << true << false << "-";
    QTest::addRow("image price") << 0.2 << true << 0.0 << false << true << "0.20元/张";
    // A picture price is shown as the price itself at two decimals per picture, and the base is
    // not looked at, even when it is negative.
    QTest::addRow("image ignores base") << 1.5 << true << -1.0 << true << true << "1.50元/张";
    QTest::addRow("free image") << 0.0 << true << 1.0 << true << true << "免费";
    // 1e12 is past the int range, yet it is printed in full with one decimal.
    QTest::addRow("ratio beyond int") << 1e12 << true << 1.0 << true << false << "1000000000000.0x";
    // The ratio overflows to infinity and shows as a dash.
    QTest::addRow("ratio beyond double") << std::numeric_limits<double>::max() << true << 1e-300 << true << false
                                         << "-";
}

void TestTextFormat::modelPrice()
{
    QFETCH(double, price);
    QFETCH(bool, hasPrice);
    QFETCH(double, base);
    QFETCH(bool, hasBase);
    QFETCH(bool, image);
    QFETCH(QString, expected);
    QCOMPARE(formatModelPrice(price, hasPrice, base, hasBase, image), expected);
}

void TestTextFormat::priceRatio()
{
    QCOMPARE(formatPriceRatio(0.3, true, 0.2, true), QStringLiteral("1.5x"));
    // Without a base the ratio is an empty string rather than a dash.
    QCOMPARE(formatPriceRatio(0.3, true, 0.2, false), QString());
}

void TestTextFormat::points_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addRow("12.5") << "12.5"
                          << "12.5";
    QTest::addRow("3") << "3"
                       << "3";
    QTest::addRow("0.25") << "0.25"
                          << "0.25";
    QTest::addRow("0") << "0"
                       << "0";
    // Unlike the price ratio, every trailing zero goes here: 0.10 gives 0.1 and 3 stays 3.
    QTest::addRow("0.10") << "0.10"
                          << "0.1";
    QTest::addRow("-2") << "-2"
                        << "-2";
    // The value is rounded to two decimals before its zeros are trimmed.
    QTest::addRow("rounded to two decimals") << "1.006"
                                             << "1.01";
    QTest::addRow("letters") << "abc"
                             << "-";
    QTest::addRow("empty") << ""
                           << "-";
    // Text that parses as infinity still counts as no number.
    QTest::addRow("not a finite number") << "inf"
                                         << "-";
}

void TestTextFormat::points()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(formatPoints(text), expected);
}

void TestTextFormat::pointsFromNumber()
{
    QCOMPARE(formatPoints(12.5, true), QStringLiteral("12.5"));
    // When the flag is false the number is ignored and a dash is shown.
    QCOMPARE(formatPoints(12.5, false), QStringLiteral("-"));
    // Large values are printed in full, without an exponent.
    QCOMPARE(formatPoints(1e15, true), QStringLiteral("1000000000000000"));
}

void TestTextFormat::parseDoubleFlag()
{
    // ok starts true, so each failing call must actively set it false.
    bool ok = true;
    QCOMPARE(parseDouble(QString(), &ok), 0.0);
    QVERIFY(!ok);
    QCOMPARE(parseDouble("x", &ok), 0.0);
    QVERIFY(!ok);
    QCOMPARE(parseDouble("2.5", &ok), 2.5);
    QVERIFY(ok);
    // The flag pointer can be left out.
    QCOMPARE(parseDouble("7"), 7.0);
}

void TestTextFormat::trailingZeros()
{
    // When all decimals are zero, the point goes too.
    QCOMPARE(trimTrailingZeros("3.00"), QStringLiteral("3"));
    QCOMPARE(trimTrailingZeros("3.50"), QStringLiteral("3.5"));
    QCOMPARE(trimTrailingZeros("3.25"), QStringLiteral("3.25"));
}

void TestTextFormat::footer_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("expected");
    // Both names are trimmed and joined by one space after the label.
    QTest::addRow("both") << " svc "
                          << "model "
                          << "内容由AI生成，仅供参考。模型信息：svc model";
    // A blank service is dropped along with its space.
    QTest::addRow("blank service") << "  "
                                   << "model"
                                   << "内容由AI生成，仅供参考。模型信息：model";
    // With neither name the label is left out as well, leaving the disclaimer alone.
    QTest::addRow("neither") << ""
                             << " "
                             << "内容由AI生成，仅供参考。";
}

void TestTextFormat::footer()
{
    QFETCH(QString, service);
    QFETCH(QString, model);
    QFETCH(QString, expected);
    QCOMPARE(composeAnswerFooter(service, model), expected);
}

void TestTextFormat::disclaimer()
{
    QCOMPARE(aiDisclaimerText(), QStringLiteral("内容由AI生成，仅供参考。"));
    QCOMPARE(modelInfoLabel(), QStringLiteral("模型信息："));
    // Text that is only whitespace is replaced by the disclaimer; other text is trimmed.
    QCOMPARE(textOrDisclaimer(" \n "), aiDisclaimerText());
    QCOMPARE(textOrDisclaimer(" answer \n"), QStringLiteral("answer"));
}

void TestTextFormat::escape()
{
    // The ampersand of an existing entity is escaped again.
    QCOMPARE(escapeHtml("&lt;"), QStringLiteral("&amp;lt;"));
    // Double quotes are left as they are.
    QCOMPARE(escapeHtml("<a href=\"x\">&</a>"), QStringLiteral("&lt;a href=\"x\"&gt;&amp;&lt;/a&gt;"));
}

void TestTextFormat::blockHtml_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("block");
    QTest::addRow("paragraph") << "<p>x</p>" << true;
    QTest::addRow("self-closing break") << "<br/>" << true;
    // Leading spaces, upper case and attributes still count as a block tag.
    QTest::addRow("upper case with attributes") << "  <P class=\"a\">x</P>" << true;
    QTest::addRow("heading") << "<h3>t</h3>" << true;
    QTest::addRow("span") << "<span>x</span>" << false;
    // A tag cut off right after its name is not a block.
    QTest::addRow("ends after the name") << "<div" << false;
    // A name that only starts with a block name is not one.
    QTest::addRow("longer name") << "<pre-x>" << false;
    // The tag must open the text; one that appears later does not count.
    QTest::addRow("plain text") << "text <p>" << false;
}

void TestTextFormat::blockHtml()
{
    QFETCH(QString, text);
    QFETCH(bool, block);
    QCOMPARE(isBlockHtml(text), block);
}

QM_TEST_GUILESS_MAIN(TestTextFormat)
#include "tst_textformat.moc"
