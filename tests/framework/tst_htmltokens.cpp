// The HTML tokenizer on the edges where its readers read differently.

#include "framework/HtmlTokens.h"
#include "tests/support/TestMain.h"

#include <QStringList>

namespace {

HtmlSyntax syntaxNamed(const QString &name)
{
    HtmlSyntax syntax;
    if (name == u"slash in names") {
        syntax.slashInNames = true;
    } else if (name == u"bracketed") {
        syntax.declarations = false;
        syntax.equalsStartsName = true;
        syntax.bracketedTags = true;
    } else if (name == u"unicode blanks") {
        syntax.blanks = HtmlSyntax::Blanks::Unicode;
    }
    return syntax;
}

QString shown(QStringView text)
{
    QString out = text.toString();
    out.replace(QChar(0), QLatin1String("\\0"));
    out.replace(QChar(u'\v'), QLatin1String("\\v"));
    return out;
}

// Each token in a line: "text", <name attribute[value] ... /> or </name>, comment, declaration; an
// unfinished one ends in "!".
QString tokens(const QString &html, const HtmlSyntax &syntax)
{
    QStringList out;
    HtmlTokenizer tokenizer(html, syntax);
    while (!tokenizer.atEnd()) {
        const HtmlToken token = tokenizer.next();
        QString one;
        switch (token.kind) {
        case HtmlToken::Kind::Text:
            one = u'"' + shown(token.text) + u'"';
            break;
        case HtmlToken::Kind::Comment:
            one = QStringLiteral("comment");
            break;
        case HtmlToken::Kind::Declaration:
            one = QStringLiteral("declaration");
            break;
        case HtmlToken::Kind::StartTag:
        case HtmlToken::Kind::EndTag:
            one = (token.kind == HtmlToken::Kind::EndTag ? QStringLiteral("</") : QStringLiteral("<")) +
                  shown(token.name);
            for (const HtmlAttribute &attribute : htmlAttributes(token.attributes, syntax)) {
                one += u' ' + shown(attribute.name);
                if (attribute.hasValue)
                    one += u'[' + shown(attribute.value) + u']';
            }
            one += token.selfClosing ? QStringLiteral(" />") : QStringLiteral(">");
            break;
        }
        if (!token.complete)
            one += u'!';
        out << one;
    }
    return out.join(u' ');
}

} // namespace

class TestHtmlTokens : public QObject
{
    Q_OBJECT
private slots:
    void tokens_data()
    {
        QTest::addColumn<QString>("syntax");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        auto row = [](const char *name, const char *syntax, const QString &html, const char *expected) {
            QTest::addRow("%s: %s", syntax, name) << QString::fromLatin1(syntax) << html << QString::fromUtf8(expected);
        };
        row("tags and text", "html", "a<b class=x>c</b>", "\"a\" <b class[x]> \"c\" </b>");
        row("quotes hold brackets", "html", "<a title=\"x>y<z\" href='q'>t", "<a title[x>y<z] href[q]> \"t\"");
        row("unquoted and bare", "html", "<td colspan=2 nowrap x = 'y'>", "<td colspan[2] nowrap x[y]>");
        row("unfinished tag runs to the end", "html", "x<div class=\"a>b", "\"x\" <div class[a>b]>!");
        row("unfinished comment", "html", "a<!-- <b>", "\"a\" comment!");
        row("comment, doctype, processing", "html", "<!DOCTYPE html><!-- <b> -->t<?xml x?>",
            "declaration comment \"t\" declaration");
        row("CDATA ends at its first >", "html", "<![CDATA[<b>]]>x", "declaration \"]]>x\"");
        row("names as written", "html", "<IMG SRC=a></IMG>", "<IMG SRC[a]> </IMG>");
        row("NUL ends a name", "html", QStringLiteral("<a") + QChar(0) + QStringLiteral("b x>"), "<a \\0b x>");
        row("self-closing", "html", "<br/><br / ><a b=c/><i x='y'/>", "<br /> <br> <a b[c/]> <i x[y] />");
        row("not tags", "html", "a < b <3 </ x> <>", "\"a < b <3 </ x> <>\"");
        row("= starts no name", "html", "<p =x y>", "<p [x] y>");
        row("slash ends a name", "html", "<p a/b=c>", "<p a b[c]>");
        row("slash stays in a name", "slash in names", "<p a/b=c>", "<p a/b[c]>");
        row("no-break space is no blank", "html", QStringLiteral("<a\u00A0title=x>"), "<a \u00A0title[x]>");
        row("no-break space is a blank", "unicode blanks", QStringLiteral("<a title=x\u00A0y>"), "<a title[x] y>");

        // Read as a pattern: a tag holds no "<" or ">", whatever the quotes.
        row("blanks around the slash", "bracketed", "x< / b >", "\"x\" </b>");
        row("quote cut at >", "bracketed", "<a title=\"x>y\">", "<a title[x]> \"y\">\"");
        row("< inside makes text", "bracketed", "<b title=a<i>", "\"<b title=a\" <i>");
        row("unfinished tag is text", "bracketed", "x<div class=\"a", "\"x<div class=\"a\"");
        row("comment is text", "bracketed", "<!-- x --><!DOCTYPE>", "\"<!-- x --><!DOCTYPE>\"");
        row("name then blank, > or />", "bracketed", "<b-x><b/x><b/ ><br/>", "\"<b-x><b/x>\" <b> <br />");
        row("ASCII names", "bracketed", "<bé><b>", "\"<bé>\" <b>");
        row("= starts a name", "bracketed", "<p =x y>", "<p =x y>");
        row("vertical tab opens attributes only", "bracketed", "<b\vtitle=x>", "<b \\vtitle[x]>");
    }

    void tokens()
    {
        QFETCH(QString, syntax);
        QFETCH(QString, html);
        QFETCH(QString, expected);
        QCOMPARE(::tokens(html, syntaxNamed(syntax)), expected);
    }

    // The content of a raw-text element is skipped to its end tag in any case, or to the end.
    void rawText_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("rest");
        QTest::addRow("end tag in upper case") << "<style>a<b>c</STYLE>d"
                                               << "</STYLE> \"d\"";
        QTest::addRow("quotes do not hide it") << "<style>'</style>'"
                                               << "</style> \"'\"";
        QTest::addRow("no end tag") << "<style><b>x"
                                    << "";
    }

    void rawText()
    {
        QFETCH(QString, html);
        QFETCH(QString, rest);
        HtmlTokenizer tokenizer(html);
        QCOMPARE(tokenizer.next().name, u"style");
        tokenizer.skipRawText(u"style");
        QCOMPARE(::tokens(html.mid(tokenizer.position()), {}), rest);
    }
};

QM_TEST_GUILESS_MAIN(TestHtmlTokens)
#include "tst_htmltokens.moc"
