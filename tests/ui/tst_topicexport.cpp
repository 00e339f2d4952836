// Exports of a whole topic from the record tab: Markdown and a self-contained HTML file.

#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/ContentPart.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "chat/PictureStore.h"
#include "tests/support/FileBytes.h"
#include "tests/support/MessageBoxDriver.h"
#include "tests/support/TestMain.h"
#include "toolkitui/ThemeManager.h"
#include "ui/chatpage/records/RecordWidget.h"
#include "ui/chatpage/records/TopicHtmlExport.h"
#include "ui/chatpage/records/TopicHtmlExportDialog.h"
#include "ui/chatpage/records/TopicMarkdownExport.h"
#include "webview/ExportTypesetter.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

using TestSupport::MessageBoxDriver;

namespace {

// Builds one question part from a type and optional content, so record setups below read as lists
// of typed parts; types such as EmptyLine take no content.
ContentPart part(const QString &type, const QString &content = QString())
{
    return ContentPart{type, content};
}

// A 1x1 PNG.
const QString kTinyPng = QStringLiteral(
    "data:image/"
    "png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");

// An answer with what the viewer highlights and typesets, and what must not reach a file.
const QString kRichAnswer =
    QStringLiteral("代码：\n\n```python\ndef area(r):\n    return 3.14 * r * r  # 面积\n```\n\n"
                   "质能 $E=mc^2$，积分：\n\n$$\\int_0^1 x\\,dx$$\n\n"
                   "![猫](https://img.example/cat.png) [危险](javascript:alert(1)) [文档](https://example.com/doc)\n\n"
                   "<img src=x onerror=alert(1)> <iframe srcdoc=\"<script>alert(1)</script>\"></iframe>\n");

// Waits until the spy holds at least one finished signal and gives -1 if any single wait passes 60
// seconds without one. Otherwise it returns how many signals were recorded, so callers that
// compare against 1 also catch a job that finished more than once before the wait returned.
int waitForFinished(QSignalSpy &finished)
{
    while (finished.isEmpty()) {
        if (!finished.wait(60000))
            return -1;
    }
    return int(finished.size());
}

} // namespace

// Each slot gets a fresh ChatManager with one new topic from init and fills it through addRecord.
// It then either checks the Markdown or HTML output directly, or drives the record tab's export
// buttons from click to written file.
class TestTopicExport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void markdownHasSectionsQuotesAndLinks();
    void markdownEscapesQuestionText_data();
    void markdownEscapesQuestionText();
    void htmlIsTypesetAndNeedsNoNetworkOrScript();
    void htmlWorksInStepsAndCanBeCancelled();
    void keptPicturesTravelWithBothExports();
    void tabWritesBothExportsThroughTheCheckedSave_data();
    void tabWritesBothExportsThroughTheCheckedSave();

private:
    MessageRecord *addRecord(const QList<ContentPart> &question, const QString &answer, const QString &reason = {});
    QByteArray exportHtml();

    std::unique_ptr<Logger> m_logger;
    std::unique_ptr<ChatManager> m_chat;
    // Comes from m_chat->createChatUnit; cleanup clears it before m_chat is released.
    MChatUnit *m_topic = nullptr;
    // Holds the files a test writes; the folder stays on disk only when that test fails.
    std::unique_ptr<QTemporaryDir> m_files;
    // Collects every line the logger emits during a test, so the tab test can look for its success
    // line.
    QStringList m_log;
};

void TestTopicExport::initTestCase()
{
    ToolkitUI::ThemeManager::instance()->initialize(qApp);
}

void TestTopicExport::init()
{
    m_logger = std::make_unique<Logger>();
    connect(m_logger.get(), &Logger::logMessage, this,
            [this](Logger::LogLevel, const QString &line) { m_log.append(line); });
    m_chat = std::make_unique<ChatManager>(m_logger.get());
    // Removing the data file before loadData keeps topics from an earlier run out of the test.
    QFile::remove(m_chat->dataFilePath());
    m_chat->loadData();
    // The asterisks in the title must be escaped in Markdown ("# 导出 \\*话题\\*") but appear
    // literally in the HTML <title>.
    m_topic = m_chat->createChatUnit(QStringLiteral("导出 *话题*"));
    m_files = std::make_unique<QTemporaryDir>();
    // Cleared after setup, so lines logged while loading and creating the topic do not count in
    // later checks.
    m_log.clear();
}

void TestTopicExport::cleanup()
{
    // The topic pointer goes first, then the chat manager, then the logger that was handed to it
    // in init.
    m_topic = nullptr;
    m_chat.reset();
    m_logger.reset();
    // A failed test leaves its temporary folder behind for inspection; a passed one has it removed
    // when m_files is reset.
    m_files->setAutoRemove(!QTest::currentTestFailed());
    m_files.reset();
}

// The GUID is "r" plus the record count before adding, so the first record is r0 and the second
// r1. The question goes in as typed parts, and the answer and reasoning go in as raw text.
MessageRecord *TestTopicExport::addRecord(const QList<ContentPart> &question, const QString &answer,
                                          const QString &reason)
{
    auto *record = new MessageRecord(m_topic);
    record->GUID = QStringLiteral("r%1").arg(m_topic->recordCount());
    record->setAskContents(question);
    record->Answer = answer;
    record->Reason = reason;
    m_topic->addRecord(record);
    return record;
}

// Runs a TopicHtmlExport to the end with the topic's picture folder and returns the finished
// signal's second argument. A failure, a timeout or more than one finished signal gives an empty
// array, which callers check. Untypeset answers only raise a warning.
QByteArray TestTopicExport::exportHtml()
{
    TopicHtmlExport job(m_topic->chatTitle(), m_topic->records(), m_chat->pictureFolder());
    QSignalSpy finished(&job, &TopicHtmlExport::finished);
    job.start();
    if (waitForFinished(finished) != 1 || !finished.at(0).at(0).toBool())
        return QByteArray();
    if (job.untypesetCount() != 0)
        qWarning("answers left untypeset: %d", job.untypesetCount());
    return finished.at(0).at(1).toByteArray();
}

// Checks the exact Markdown for two records. The first uses typed parts, CRLF text, reasoning and
// a stopped ending. The second is built directly with Ask set and no GUID, bypassing addRecord.
void TestTopicExport::markdownHasSectionsQuotesAndLinks()
{
    MessageRecord *first = addRecord(
        {part(ContentPartType::Text, QStringLiteral("第一行")), part(ContentPartType::Text, QStringLiteral("第二行")),
         part(ContentPartType::EmptyLine), part(ContentPartType::Image, QStringLiteral("https://img.example/a b.png")),
         part(ContentPartType::TableRow, QStringLiteral("甲\t乙")),
         part(ContentPartType::TableRow, QStringLiteral("1\t2"))},
        QStringLiteral("## 小节\r\n\r\n```cpp\r\nint x;\r\n"), QStringLiteral("先想\r\n\r\n再答"));
    // A stopped ending should appear as the italic "（已停止）" line after the answer.
    first->AnswerEnd = AnswerEnding::Stopped;
    auto *older = new MessageRecord(m_topic);
    older->Ask = QStringLiteral("旧问题\r\n");
    older->Answer = QStringLiteral("答二");
    m_topic->addRecord(older);

    // Traced from the input: the two Text parts join with a backslash line break, and EmptyLine
    // ends the paragraph. The address containing a space goes in angle brackets, and the two
    // TableRow parts become a header row plus a separator. The reasoning becomes a quote under a
    // bold heading, the unclosed cpp fence gains its closing fence, and every \r\n becomes \n.
    const QString expected = QStringLiteral("# 导出 \\*话题\\*\n"
                                            "\n## 第 1 轮\n\n### 问题\n\n"
                                            "第一行\\\n第二行\n\n"
                                            "![图片](<https://img.example/a b.png>)\n\n"
                                            "| 甲 | 乙 |\n| --- | --- |\n| 1 | 2 |\n\n"
                                            "### 回答\n\n"
                                            "> **思考**\n>\n> 先想\n>\n> 再答\n\n"
                                            "## 小节\n\n```cpp\nint x;\n```\n\n*（已停止）*\n"
                                            "\n## 第 2 轮\n\n### 问题\n\n旧问题\n\n### 回答\n\n答二\n");
    const QString markdown = topicToMarkdown(m_topic->chatTitle(), m_topic->records());
    QCOMPARE(markdown, expected);
    QVERIFY(!markdown.contains(u'\r'));
}

// Each row pairs raw question text with what markdownPlainText must return. Markers at the start
// of a line (#, -, "12.") are escaped, but "12." inside a line is not. Four leading spaces become
// four U+00A0 no-break spaces, and a backslash doubles.
void TestTopicExport::markdownEscapesQuestionText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    QTest::addRow("inline markup") << "a *b* `c` [d](e) <f> $x$"
                                   << "a \\*b\\* \\`c\\` \\[d\\](e) \\<f\\> \\$x\\$";
    QTest::addRow("heading") << "# 不是标题"
                             << "\\# 不是标题";
    QTest::addRow("bullet") << "- 不是列表"
                            << "\\- 不是列表";
    QTest::addRow("numbered") << "12. 不是列表"
                              << "12\\. 不是列表";
    QTest::addRow("number inside a line") << "第 12. 条"
                                          << "第 12. 条";
    QTest::addRow("indented") << "    缩进" << QString(4, QChar(0xA0)) + QStringLiteral("缩进");
    QTest::addRow("backslash") << "C:\\temp"
                               << "C:\\\\temp";
}

void TestTopicExport::markdownEscapesQuestionText()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(markdownPlainText(text), escaped);
}

// The input combines a question with markup and a remote picture, the embedded picture, the rich
// answer, and reasoning that holds a script tag. The page is then checked in three groups: nothing
// executes, nothing is fetched, and code and formulas render as in the viewer.
void TestTopicExport::htmlIsTypesetAndNeedsNoNetworkOrScript()
{
    addRecord({part(ContentPartType::Text, QStringLiteral("看图 <b>粗</b>")),
               part(ContentPartType::Image, QStringLiteral("https://img.example/q.png")),
               part(ContentPartType::Image, kTinyPng)},
              kRichAnswer, QStringLiteral("思考 <script>alert(1)</script>"));
    const QString html = QString::fromUtf8(exportHtml());
    QVERIFY(!html.isEmpty());

    // Nothing runs.
    QVERIFY(!html.contains(QLatin1String("<script"), Qt::CaseInsensitive));
    // A javascript: link is shown as text, as in the viewer; no tag holds such an address.
    static const QRegularExpression scriptAddress(QStringLiteral("<[^>]*javascript:"),
                                                  QRegularExpression::CaseInsensitiveOption);
    // The matched text goes into the failure message, so a failing run shows the offending tag.
    QVERIFY2(!scriptAddress.match(html).hasMatch(), qPrintable(scriptAddress.match(html).captured()));
    QVERIFY(!html.contains(QLatin1String("<iframe"), Qt::CaseInsensitive));
    // Matches any attribute starting with "on" inside a tag, such as the onerror on the answer's
    // img.
    static const QRegularExpression handler(QStringLiteral("<[^>]*\\son[a-z]+\\s*="),
                                            QRegularExpression::CaseInsensitiveOption);
    QVERIFY2(!handler.match(html).hasMatch(), qPrintable(handler.match(html).captured()));
    // Nothing is fetched: every image and font is inside the file, remote pictures are links.
    static const QRegularExpression fetch(QStringLiteral("(\\ssrc\\s*=\\s*\"(?!data:)|srcset|url\\((?!data:)|@import)"),
                                          QRegularExpression::CaseInsensitiveOption);
    QVERIFY2(!fetch.match(html).hasMatch(), qPrintable(fetch.match(html).captured()));
    // The page carries a content security policy that forbids loading anything by default.
    QVERIFY(html.contains(QLatin1String("default-src 'none'")));
    QVERIFY(html.contains(QLatin1String("<a class=\"remote-image\" href=\"https://img.example/cat.png\">")));
    QVERIFY(html.contains(QLatin1String("<a class=\"remote-image\" href=\"https://img.example/q.png\">")));
    // The question's data: picture stays an img element, with 图片 as its alt text.
    QVERIFY(html.contains(QStringLiteral("<img alt=\"图片\" src=\"%1\">").arg(kTinyPng)));
    // The https link stays a real anchor, unlike the javascript: link beside it.
    QVERIFY(html.contains(QStringLiteral("<a href=\"https://example.com/doc\">文档</a>")));
    // Question and reasoning stay text.
    QVERIFY(html.contains(QStringLiteral("看图 &lt;b&gt;粗&lt;/b&gt;")));
    QVERIFY(html.contains(QStringLiteral("思考 &lt;script&gt;")));

    // Highlighted and typeset as in the answer viewer, with the fonts the formulas use.
    QVERIFY(html.contains(QLatin1String("<code class=\"language-python hljs\">")));
    QVERIFY(html.contains(QLatin1String("<span class=\"hljs-keyword\">def</span>")));
    QVERIFY(html.contains(QLatin1String("<span class=\"katex\">")));
    QVERIFY(html.contains(QLatin1String("class=\"katex-display\"")));
    // The formula font is inlined as base64 woff2, which is why it passes the url() rule above.
    QVERIFY(html.contains(
        QLatin1String("font-family:KaTeX_Main;font-style:normal;font-weight:400;src:url(data:font/woff2;base64,")));
    QVERIFY(html.contains(QLatin1String(".hljs-keyword")));
    // The title stays literal in HTML, where the Markdown heading escapes it.
    QVERIFY(html.contains(QStringLiteral("<title>导出 *话题*</title>")));
}

void TestTopicExport::htmlWorksInStepsAndCanBeCancelled()
{
    // Forty records, each with a code block and a formula, make the job long enough to watch its
    // pacing and to cancel it part way.
    for (int i = 0; i < 40; ++i)
        addRecord({part(ContentPartType::Text, QStringLiteral("问 %1").arg(i))},
                  QStringLiteral("```js\nlet n = %1;\n```\n\n$a_%1$ 的值\n").arg(i));

    // Whole: every record, each after its own turn of the event loop.
    {
        TopicHtmlExport job(m_topic->chatTitle(), m_topic->records());
        QSignalSpy progressed(&job, &TopicHtmlExport::progressed);
        QSignalSpy finished(&job, &TopicHtmlExport::finished);
        bool loopRan = false;
        bool ranBeforeEnd = false;
        // A zero-delay timer queued at the first progress runs only after control returns to the
        // event loop. If it has run by the third progress, the records are being handled across
        // separate loop turns rather than in one blocking pass.
        connect(&job, &TopicHtmlExport::progressed, this, [&](int done) {
            if (done == 1)
                QTimer::singleShot(0, this, [&] { loopRan = true; });
            if (done == 3)
                ranBeforeEnd = loopRan;
        });
        job.start();
        QCOMPARE(waitForFinished(finished), 1);
        QVERIFY(finished.at(0).at(0).toBool());
        QVERIFY(ranBeforeEnd);
        // progressed carries (done, total), and its last emission must be 40 of 40.
        QCOMPARE(progressed.last().at(0).toInt(), 40);
        QCOMPARE(progressed.last().at(1).toInt(), 40);
        const QString html = QString::fromUtf8(finished.at(0).at(1).toByteArray());
        QVERIFY(html.contains(QStringLiteral("<h2>第 40 轮</h2>")));
        QCOMPARE(html.count(QLatin1String("<section class=\"record\">")), 40);
        qInfo("40 records with code and a formula each: %lld bytes", qint64(html.toUtf8().size()));
    }

    // Cancelled part way: it ends at once and nothing is left that could go on.
    TopicHtmlExport job(m_topic->chatTitle(), m_topic->records());
    QSignalSpy finished(&job, &TopicHtmlExport::finished);
    // Connected to the job's own progressed signal, this handler cancels the job once five records
    // are done.
    connect(&job, &TopicHtmlExport::progressed, &job, [&job](int done) {
        if (done == 5)
            job.cancel();
    });
    // Because this spy connects after the cancelling handler, it still records the emission that
    // triggered cancel. Its last entry being 5 then shows that no record was processed afterwards.
    QSignalSpy progressed(&job, &TopicHtmlExport::progressed);
    job.start();
    QCOMPARE(waitForFinished(finished), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QVERIFY(finished.at(0).at(1).toByteArray().isEmpty());
    // The job's children must hold no ExportTypesetter once it has been cancelled.
    QVERIFY(!job.findChild<ExportTypesetter *>());
    QCOMPARE(progressed.last().at(0).toInt(), 5);
}

// A painting with a kept copy carries the picture itself: embedded in the page, written beside the
// Markdown file; one without a copy keeps its address.
void TestTopicExport::keptPicturesTravelWithBothExports()
{
    // Encodes a small solid image to PNG in memory. The same bytes are later expected
    // base64-embedded in the HTML and copied byte for byte beside the Markdown.
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    // keep stores the bytes under the chat's picture folder and returns the kept file name, which
    // becomes LocalImageFile.
    const Platform::Result<QString> kept = PictureStore(m_chat->pictureFolder()).keep(png);
    QVERIFY(kept.ok());
    MessageRecord *painted = addRecord({part(ContentPartType::Text, QStringLiteral("画猫"))}, QString(), QString());
    painted->IsImage = true;
    // The record also has a download address, but the exports must use the kept copy and leave
    // this address out entirely.
    painted->DownloadImageUrl = QStringLiteral("https://img.example/expired.png");
    painted->LocalImageFile = kept.value();
    // With no LocalImageFile, this record keeps its address in both exports.
    MessageRecord *linked = addRecord({part(ContentPartType::Text, QStringLiteral("画狗"))}, QString(), QString());
    linked->IsImage = true;
    linked->DownloadImageUrl = QStringLiteral("https://img.example/dog.png");

    const QByteArray html = exportHtml();
    QVERIFY(html.contains("src=\"data:image/png;base64," + png.toBase64() + '"'));
    QVERIFY(!html.contains("expired.png"));
    QVERIFY(html.contains("https://img.example/dog.png"));

    // The file is named 导出.md, so its pictures are expected in the sibling folder 导出_pictures,
    // named after the file's base name.
    const QString path = m_files->filePath(QStringLiteral("导出.md"));
    QVERIFY(writeTopicMarkdown(path, m_topic->chatTitle(), m_topic->records(), m_chat->pictureFolder()));
    const QString markdown = QString::fromUtf8(TestSupport::readFile(path));
    QVERIFY(markdown.contains(QStringLiteral("![绘画结果](导出_pictures/%1)").arg(kept.value())));
    QVERIFY(markdown.contains(QStringLiteral("![绘画结果](https://img.example/dog.png)")));
    QVERIFY(!markdown.contains(QStringLiteral("expired.png")));
    QCOMPARE(TestSupport::readFile(m_files->filePath(QStringLiteral("导出_pictures/") + kept.value())), png);
}

void TestTopicExport::tabWritesBothExportsThroughTheCheckedSave_data()
{
    // Each row gives the tab's button object name, the caption and filter its save chooser must
    // show, and the log line expected on success, with %1 filled by the chosen path.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("logLine");
    QTest::addRow("markdown") << "m_exportMarkdownBtn"
                              << "导出为 Markdown"
                              << "Markdown 文件 (*.md)"
                              << "导出 Markdown 到 %1";
    QTest::addRow("html") << "m_exportHtmlBtn"
                          << "导出为网页"
                          << "网页文件 (*.html)"
                          << "导出网页到 %1";
}

// Uses one export button twice: first towards a path that is a folder, then towards a writable
// file. Each time it checks the message box text, the chooser's arguments, the log and the written
// bytes.
void TestTopicExport::tabWritesBothExportsThroughTheCheckedSave()
{
    QFETCH(QString, button);
    QFETCH(QString, caption);
    QFETCH(QString, filter);
    QFETCH(QString, logLine);
    addRecord({part(ContentPartType::Text, QStringLiteral("问"))}, QStringLiteral("答 `x`"));

    // A file that was there stays when the save fails (a folder stands where the file would go).
    const QString blocked = m_files->filePath(QStringLiteral("blocked"));
    // A non-empty folder at the target path makes the write fail. The inner entry must still exist
    // afterwards.
    QVERIFY(QDir().mkpath(blocked + QStringLiteral("/inside")));
    QString answer = blocked;
    QStringList asked;
    RecordWidget::Options options = RecordWidget::defaultOptions();
    // Replaces the file chooser: it records the caption and filter it was shown and returns
    // whatever answer holds at the time of the call, so the target can change between runs.
    options.chooseSaveFile = [&](QWidget *, const QString &shownCaption, const QString &shownFilter) {
        asked << shownCaption + u'|' + shownFilter;
        return answer;
    };
    RecordWidget tab(m_logger.get(), m_chat.get(), nullptr, options);
    tab.setChatUnit(m_topic);
    tab.show();
    auto *exportButton = tab.findChild<QPushButton *>(button);
    QVERIFY(exportButton);

    // Clicks the button while a MessageBoxDriver is active. If an HTML export dialog appeared, it
    // waits for that dialog to be destroyed. It returns the first message box's text, or an empty
    // string if no box showed or the dialog lasted past 60 seconds.
    const auto run = [&] {
        MessageBoxDriver boxes;
        QTest::mouseClick(exportButton, Qt::LeftButton);
        if (auto *dialog = tab.findChild<TopicHtmlExportDialog *>()) {
            QSignalSpy gone(dialog, &QObject::destroyed);
            if (!gone.wait(60000))
                return QString();
        }
        return boxes.seen().isEmpty() ? QString() : boxes.seen().constFirst().text;
    };
    QCOMPARE(run(), QStringLiteral("无法写入文件"));
    QVERIFY(QDir(blocked).exists(QStringLiteral("inside")));

    answer = m_files->filePath(QStringLiteral("topic.out"));
    QCOMPARE(run(), QStringLiteral("导出成功"));
    // Each of the two runs asked exactly once, with the same caption and filter.
    QCOMPARE(asked, QStringList(2, caption + u'|' + filter));
    QVERIFY(m_log.contains(logLine.arg(answer)));
    const QByteArray bytes = TestSupport::readFile(answer);
    QVERIFY(!bytes.contains('\r'));
    QVERIFY(QString::fromUtf8(bytes).contains(QStringLiteral("答")));
    // The button name picks the expected start: a doctype for HTML, and the title heading for
    // Markdown.
    QVERIFY(bytes.startsWith(button.contains(QLatin1String("Html")) ? "<!DOCTYPE html>" : "# 导出"));
}

QM_TEST_MAIN(TestTopicExport)
#include "tst_topicexport.moc"
