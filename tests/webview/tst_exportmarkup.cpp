// Markup for exported files: what a page serialised is rebuilt so that nothing in it runs or fetches.

#include "tests/support/TestMain.h"
#include "webview/ExportMarkup.h"

// cleaning_data gives each row an input and the exact expected output. cleaning runs
// cleanExportMarkup on the input and compares the whole string, so any extra or missing character
// fails the row.
class TestExportMarkup : public QObject
{
    Q_OBJECT
private slots:
    void cleaning_data();
    void cleaning();
};

void TestExportMarkup::cleaning_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("cleaned");
    // Kept as the page wrote it.
    QTest::addRow("highlighted code")
        << R"m(<pre><code class="language-js hljs"><span class="hljs-keyword">let</span> a &lt; b;</code></pre>)m"
        << R"m(<pre><code class="language-js hljs"><span class="hljs-keyword">let</span> a &lt; b;</code></pre>)m";
    QTest::addRow("katex layout")
        << R"m(<span class="vlist" style="height:0.64em;"><svg xmlns="http://www.w3.org/2000/svg" width="400em" viewBox="0 0 400 10" preserveAspectRatio="xMinYMin slice"><path d="M0 0h400"></path></svg></span>)m"
        << R"m(<span class="vlist" style="height:0.64em;"><svg xmlns="http://www.w3.org/2000/svg" width="400em" viewBox="0 0 400 10" preserveAspectRatio="xMinYMin slice"><path d="M0 0h400"></path></svg></span>)m";
    // Web, fragment and mail addresses survive. The &amp; inside the query string stays escaped
    // rather than being decoded.
    QTest::addRow("links")
        << R"m(<a href="https://a.example/?x=1&amp;y=2">a</a><a href="#top">b</a><a href="mailto:x@y.z">c</a>)m"
        << R"m(<a href="https://a.example/?x=1&amp;y=2">a</a><a href="#top">b</a><a href="mailto:x@y.z">c</a>)m";
    // Code and resources go.
    QTest::addRow("script") << "a<script>alert('</b>')</script>b<SCRIPT src=x></SCRIPT>c"
                            << "abc";
    // The style element goes together with its content, so nothing of its url() remains in the
    // output.
    QTest::addRow("style element") << "a<style>body{background:url(https://t.example/)}</style>b"
                                   << "ab";
    QTest::addRow("frames and objects")
        << R"m(<iframe srcdoc="&lt;script&gt;"></iframe><object data="x"><embed src="y"></object>z)m"
        << "z";
    // The content of a template element and of a comment is dropped whole, even when it holds
    // markup that would otherwise be rebuilt.
    QTest::addRow("template and comment") << "<template><img src=x onerror=alert(1)></template><!-- <script> -->t"
                                          << "t";
    // Attribute names match without regard to case, so ONMOUSEOVER goes just like onclick, while
    // class stays.
    QTest::addRow("event handlers") << R"m(<div onclick="alert(1)" class="c" ONMOUSEOVER='x'>d</div>)m"
                                    << R"m(<div class="c">d</div>)m";
    // An entity-encoded tab inside the scheme, and a leading blank with mixed case, still count as
    // javascript. The a element stays but loses its href.
    QTest::addRow("javascript link")
        << R"m(<a href="java&#x09;script:alert(1)">x</a><a href=" JavaScript:alert(1)">y</a>)m"
        << "<a>x</a><a>y</a>";
    // Relative page addresses lose their href just as file and data addresses do, while the a
    // element and its text remain.
    QTest::addRow("other schemes and relative")
        << R"m(<a href="file:///etc/passwd">f</a><a href="data:text/html,x">d</a><a href="page.html">r</a>)m"
        << "<a>f</a><a>d</a><a>r</a>";
    // A style attribute holding an address, a CSS expression or a backslash escape is removed
    // whole rather than edited.
    QTest::addRow("style with address")
        << R"m(<span style="background:url(https://t.example/p)">s</span><span style="width:expression(alert(1))">e</span><span style="b\61ckground:x">b</span>)m"
        << "<span>s</span><span>e</span><span>b</span>";
    // The form and button vanish but keep their text. Inside svg, foreignObject and use are
    // dropped together with their content, which leaves an empty svg.
    QTest::addRow("unknown elements keep text")
        << R"m(<form action="https://x.example"><button formaction="y">按</button></form><svg><foreignObject><p>x</p></foreignObject><use href="https://u.example/#a"></use></svg>)m"
        << "按<svg></svg>";
    QTest::addRow("link and stylesheet")
        << R"m(<link rel="stylesheet" href="https://x.example/a.css"><meta http-equiv="refresh" content="0;url=https://x.example"><base href="https://x.example/">k)m"
        << "k";
    // Images: only embedded ones stay; remote ones become links, others their description.
    QTest::addRow("embedded image") << R"m(<img src="data:image/png;base64,AAAA" alt="a" onerror="x">)m"
                                    << R"m(<img src="data:image/png;base64,AAAA" alt="a">)m";
    // An image whose address sits in data-remote-src becomes an a of class remote-image. Its text
    // is built from the alt and the host name, and the full address is its href.
    QTest::addRow("remote image")
        << R"m(<img alt="猫" data-remote-src="https://img.example/c.png">)m"
        << QStringLiteral(
               "<a class=\"remote-image\" href=\"https://img.example/c.png\">[图片: 猫] 图片来自 img.example</a>");
    // Inside an existing link the replacement is a span, so the output holds no a inside another
    // a. With no alt, the label is only the bracketed word.
    QTest::addRow("remote image in a link")
        << R"m(<a href="https://a.example/"><img src="http://img.example/c.png"></a>)m"
        << QStringLiteral(
               "<a href=\"https://a.example/\"><span class=\"remote-image\">[图片] 图片来自 img.example</span></a>");
    // An embedded SVG image is not kept, and a file address has no host. Both become spans that
    // carry only the label and any alt.
    QTest::addRow("svg image and local file")
        << R"m(<img src="data:image/svg+xml,<svg onload=alert(1)>"><img src="file:///x.png" alt="f">)m"
        << QStringLiteral("<span class=\"remote-image\">[图片]</span><span class=\"remote-image\">[图片: f]</span>");
    // srcset is removed, while the embedded src stays.
    QTest::addRow("srcset") << R"m(<img src="data:image/png;base64,AA" srcset="https://x.example/a.png 2x">)m"
                            << R"m(<img src="data:image/png;base64,AA">)m";
    // Text stays text.
    QTest::addRow("stray brackets") << "a > b < c <1 </ >"
                                    << "a &gt; b &lt; c &lt;1 &lt;/ &gt;";
    // A tag cut off by the end of input is dropped together with everything after its opening
    // bracket.
    QTest::addRow("unfinished tag") << "ok<img src=\"x"
                                    << "ok";
    // Attribute values are escaped again on output, so < and > inside them become entities while
    // &quot; stays as written.
    QTest::addRow("quotes in values") << R"m(<span title="a &quot;b&quot; <c>">t</span>)m"
                                      << R"m(<span title="a &quot;b&quot; &lt;c&gt;">t</span>)m";
}

void TestExportMarkup::cleaning()
{
    QFETCH(QString, markup);
    QFETCH(QString, cleaned);
    QCOMPARE(cleanExportMarkup(markup), cleaned);
}

QM_TEST_GUILESS_MAIN(TestExportMarkup)
#include "tst_exportmarkup.moc"
