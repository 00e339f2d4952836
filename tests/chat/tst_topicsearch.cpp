/*
 * Checks search over topics in three steps. SearchSourceTaker copies topics and their records into
 * a SearchSource, in time slices when a deadline runs out; SearchIndex::build makes an index from
 * that copy, reusing what a previous index already holds; search then returns hits with snippets.
 * makeSnippet and snippetHtml cut and mark the text around a match, and TopicSearch runs searches
 * over a ChatManager and reports through resultsFound. A taker must be begun, proceeded until it
 * returns true, and read with takeResult before the index is built.
 */
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "chat/search/SearchIndex.h"
#include "chat/search/TopicSearch.h"
#include "tests/support/TestMain.h"

#include <QSignalSpy>

#include <memory>
#include <vector>

// Lets SearchField be a column type of the data-driven test.
Q_DECLARE_METATYPE(SearchField)

namespace {

// Builds the record with the topic as its last constructor argument, then adds it to the topic.
// The helper takes answer before reason and ask, while the constructor takes ask first.
MessageRecord *addRecord(MChatUnit &unit, const QString &guid, const QList<ContentPart> &parts, const QString &answer,
                         const QString &reason = QString(), const QString &ask = QString())
{
    auto *record = new MessageRecord(guid, ask, answer, reason, {}, parts, &unit);
    unit.addRecord(record);
    return record;
}

// Two topics with a text in every field that a search reads.
struct Topics
{
    Topics()
    {
        // r-0 puts markup in a question text part and adds a picture whose address must never be
        // found, a table row with a tab, markdown in the answer and upper case in the reasoning.
        auto *travel = make(QStringLiteral("t-travel"), QStringLiteral("旅行计划 Paris"));
        addRecord(*travel, QStringLiteral("r-0"),
                  {{ContentPartType::Text, QStringLiteral("我想去<b>巴黎</b>看看")},
                   {ContentPartType::Image, QStringLiteral("https://example.com/photo.png")},
                   {ContentPartType::TableRow, QStringLiteral("日期\t地点")}},
                  QStringLiteral("**Bonjour**，先订酒店。\n\n- 交通：地铁"), QStringLiteral("先考虑预算 BUDGET"));
        // r-1 has no parts, so its question is only the HTML Ask with an entity. r-2 has 酒店 in
        // both its question and its answer, and Greek letters.
        auto *notes = make(QStringLiteral("t-notes"), QStringLiteral("读书笔记"));
        addRecord(*notes, QStringLiteral("r-1"), {}, QStringLiteral("第一条回答"), QString(),
                  QStringLiteral("<p>旧文件的问题</p><p>&lt;第二行&gt;</p>"));
        addRecord(*notes, QStringLiteral("r-2"), {{ContentPartType::Text, QStringLiteral("ΑΒΓ 与 酒店")}},
                  QStringLiteral("酒店的回答"), QStringLiteral("Go go gO GOAL"));
    }

    // Units are kept in owned, whose order is the topic order a search reports in; erasing a unit
    // from it destroys that unit.
    MChatUnit *make(const QString &guid, const QString &title)
    {
        auto *unit = new MChatUnit;
        unit->setChatGuid(guid);
        unit->setChatTitle(title);
        owned.emplace_back(unit);
        return unit;
    }

    QList<MChatUnit *> list() const
    {
        QList<MChatUnit *> units;
        for (const auto &unit : owned)
            units << unit.get();
        return units;
    }

    // Copies every topic at once with no deadline, then builds the index, reusing previous where
    // the copy allows.
    SearchIndex index(const SearchIndex &previous = SearchIndex()) const
    {
        SearchSourceTaker taker;
        taker.begin(list());
        taker.proceed(QDeadlineTimer::Forever);
        return *SearchIndex::build(taker.takeResult(), previous);
    }

    std::vector<std::unique_ptr<MChatUnit>> owned;
};

// Writes each hit as topic/record, or as topic/title for a hit on the title, which has no record
// GUID.
QStringList hitKeys(const SearchResults &results)
{
    QStringList keys;
    for (const SearchHit &hit : results.hits)
        keys << hit.topicGuid + QLatin1Char('/') +
                    (hit.recordGuid.isEmpty() ? QStringLiteral("title") : hit.recordGuid);
    return keys;
}

} // namespace

class TestTopicSearch : public QObject
{
    Q_OBJECT
private slots:
    void findsEveryField_data();
    void findsEveryField();
    void hitsComeInTopicOrderWithTitleFirst();
    void snippetIsCutOnOneLine_data();
    void snippetIsCutOnOneLine();
    void snippetHtmlNeverCarriesRecordMarkup();
    void rebuiltIndexFollowsEveryChange();
    void topicsAreCopiedInSlices();
    void resultsAreCapped();
    void searchSeesTheStoreAsItIsNow();
    void olderSearchNeverReports();
};

void TestTopicSearch::findsEveryField_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("record"); // empty for a title
    QTest::addColumn<SearchField>("field");
    QTest::addColumn<QString>("match");

    QTest::addRow("title, other case") << "paris"
                                       << "" << SearchField::Title << "Paris";
    QTest::addRow("title, Chinese inside a word") << "行计"
                                                  << "" << SearchField::Title << "行计";
    // Markup typed in a text part is searched as literal text.
    QTest::addRow("question text typed as markup") << "<b>巴黎"
                                                   << "r-0" << SearchField::Question << "<b>巴黎";
    QTest::addRow("question table row") << "地点"
                                        << "r-0" << SearchField::Question << "地点";
    // With no parts, the Ask HTML is searched with its tags removed and entities decoded, which is
    // how the next row finds <第二行>.
    QTest::addRow("question of an older file, as text") << "旧文件的问题"
                                                        << "r-1" << SearchField::Question << "旧文件的问题";
    QTest::addRow("question of an older file, entity read") << "<第二行>"
                                                            << "r-1" << SearchField::Question << "<第二行>";
    // The question is read before the answer, so r-2's hit is in the question.
    QTest::addRow("question before its answer") << "酒店"
                                                << "r-2" << SearchField::Question << "酒店";
    // The ** markers of the answer are stripped, leaving Bonjour directly before the comma.
    QTest::addRow("answer without markers") << "bonjour，"
                                            << "r-0" << SearchField::Answer << "Bonjour，";
    QTest::addRow("answer list item") << "交通"
                                      << "r-0" << SearchField::Answer << "交通";
    QTest::addRow("reasoning, upper case") << "budget"
                                           << "r-0" << SearchField::Reasoning << "BUDGET";
    // The earlier words starting with go do not hold the query, so the match is GOAL.
    QTest::addRow("first letter before the match in both cases") << "goal"
                                                                 << "r-2" << SearchField::Reasoning << "GOAL";
    QTest::addRow("Greek folds too") << "αβγ"
                                     << "r-2" << SearchField::Question << "ΑΒΓ";
    QTest::addRow("spaces around are dropped") << "  第一条 "
                                               << "r-1" << SearchField::Answer << "第一条";
}

void TestTopicSearch::findsEveryField()
{
    QFETCH(QString, query);
    QFETCH(QString, record);
    QFETCH(SearchField, field);
    QFETCH(QString, match);

    const Topics topics;
    const SearchResults results = *topics.index().search(query);
    // An empty record GUID selects the title hit.
    const auto hit = std::find_if(results.hits.cbegin(), results.hits.cend(),
                                  [&](const SearchHit &h) { return h.recordGuid == record && h.field == field; });
    // On failure, the message lists every hit that was found.
    QVERIFY2(hit != results.hits.cend(), qPrintable(hitKeys(results).join(u' ')));
    QCOMPARE(hit->snippet.match, match);
    // One hit per record: its first field that holds the query.
    if (!record.isEmpty())
        QCOMPARE(std::count_if(results.hits.cbegin(), results.hits.cend(),
                               [&](const SearchHit &h) { return h.recordGuid == record; }),
                 1);
}

void TestTopicSearch::hitsComeInTopicOrderWithTitleFirst()
{
    const Topics topics;
    // 酒店 is in r-0's answer and in r-2, and topics come in fixture order.
    QCOMPARE(hitKeys(*topics.index().search(QStringLiteral("酒店"))), QStringList({"t-travel/r-0", "t-notes/r-2"}));
    // The fixture is const, but owned holds pointers, so a title can still be changed.
    topics.owned.at(1)->setChatTitle(QStringLiteral("酒店笔记"));
    const SearchResults results = *topics.index().search(QStringLiteral("酒店"));
    // A title hit comes before the hits on that topic's records.
    QCOMPARE(hitKeys(results), QStringList({"t-travel/r-0", "t-notes/title", "t-notes/r-2"}));
    // recordIndex is the record's position within its topic; r-2 is second in notes.
    QCOMPARE(results.hits.at(2).recordIndex, 1);
    QCOMPARE(results.hits.at(2).topicTitle, QStringLiteral("酒店笔记"));
    // Pictures and nothing at all are never found.
    QVERIFY(topics.index().search(QStringLiteral("photo"))->hits.isEmpty());
    QVERIFY(topics.index().search(QStringLiteral("   "))->hits.isEmpty());
}

void TestTopicSearch::snippetIsCutOnOneLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    const QString longStart = QString(30, u'前');
    const QString longEnd = QString(70, u'后');
    // Short text is kept whole, with the newline and the tab each turned into a single space.
    QTest::addRow("whole") << "开头\n关键\t结尾"
                           << "关键"
                           << "开头 "
                           << " 结尾";
    // Text beyond kBefore characters before the match and kAfter characters after it is cut, and
    // each cut side gets an ellipsis.
    QTest::addRow("cut both sides") << longStart + "关键" + longEnd << "关键"
                                    << "…" + QString(SearchSnippet::kBefore, u'前')
                                    << QString(SearchSnippet::kAfter, u'后') + "…";
    // Leading whitespace is dropped, leaving nothing before the match.
    QTest::addRow("leading spaces dropped") << "\n\n  关键"
                                            << "关键"
                                            << ""
                                            << "";
    // A cut never splits a character outside the basic plane: here it would fall inside the sixth
    // of ten faces (the match starts at 22, the context 12 before it at 10).
    const QString face = QStringLiteral("😀");
    // The start moves back one unit to take that face whole, so the text before the match is
    // thirteen units: six faces and x.
    QTest::addRow("surrogate pair at the cut") << "a" + face.repeated(10) + "x关键"
                                               << "关键"
                                               << "…" + face.repeated(6) + "x"
                                               << "";
}

void TestTopicSearch::snippetIsCutOnOneLine()
{
    QFETCH(QString, text);
    QFETCH(QString, query);
    QFETCH(QString, before);
    QFETCH(QString, after);

    // makeSnippet takes the text, the match position found by SearchNeedle, and the match length.
    const SearchSnippet snippet = makeSnippet(text, SearchNeedle(query).findIn(text), query.size());
    QCOMPARE(snippet.before, before);
    QCOMPARE(snippet.match, query);
    QCOMPARE(snippet.after, after);
}

void TestTopicSearch::snippetHtmlNeverCarriesRecordMarkup()
{
    Topics topics;
    // The answer holds HTML tags and an entity, and the query spans a tag.
    addRecord(*topics.owned.at(1), QStringLiteral("r-3"), {{ContentPartType::Text, QStringLiteral("问")}},
              QStringLiteral("<b>&</b> 关<i>键</i>词<script>x</script>&amp;"));
    const SearchResults results = *topics.index().search(QStringLiteral("关<i>键"));
    QCOMPARE(results.hits.size(), 1);
    const QString html = snippetHtml(results.hits.first().snippet);
    // All record text is escaped, the ampersand of the entity included, and only the <b> pair
    // around the match is real markup.
    QCOMPARE(html,
             QStringLiteral("&lt;b&gt;&amp;&lt;/b&gt; <b>关&lt;i&gt;键</b>&lt;/i&gt;词&lt;script&gt;x&lt;/script&gt;"
                            "&amp;amp;"));
    // The given open and close tags replace the default bold pair, and nothing else changes.
    QCOMPARE(snippetHtml(results.hits.first().snippet, QStringLiteral("<span class=m>"), QStringLiteral("</span>")),
             QString(html)
                 .replace(QLatin1String("<b>"), QLatin1String("<span class=m>"))
                 .replace(QLatin1String("</b>"), QLatin1String("</span>")));
}

// The index made again from a newer snapshot reuses unchanged records; what changed is read anew.
void TestTopicSearch::rebuiltIndexFollowsEveryChange()
{
    Topics topics;
    SearchIndex index = topics.index();
    MChatUnit *notes = topics.owned.at(1).get();
    const auto found = [&](const char *query) { return hitKeys(*index.search(QString::fromUtf8(query))); };

    // After r-1's answer is changed, the rebuilt index finds the new text and no longer the old.
    notes->records().at(0)->setAnswer(QStringLiteral("改过的回答"));
    index = topics.index(index);
    QCOMPARE(found("改过"), QStringList({"t-notes/r-1"}));
    QVERIFY(found("第一条").isEmpty());

    notes->records().at(1)->setAskContents({{ContentPartType::Text, QStringLiteral("新的问题")}});
    notes->records().at(1)->setReason(QStringLiteral("新的思考"));
    index = topics.index(index);
    QCOMPARE(found("新的问题"), QStringList({"t-notes/r-2"}));
    QCOMPARE(found("新的思考"), QStringList({"t-notes/r-2"}));

    // A record removed before others shifts them; each keeps its own texts.
    notes->removeRecord(QStringLiteral("r-1"));
    // Runs pending deferred deletes, so the removed record is destroyed before the next copy is
    // taken.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    index = topics.index(index);
    QVERIFY(found("改过").isEmpty());
    QCOMPARE(found("新的问题"), QStringList({"t-notes/r-2"}));
    // With r-1 gone, r-2 moves to index 0 and its texts move with it.
    QCOMPARE(index.search(QStringLiteral("新的问题"))->hits.first().recordIndex, 0);

    // Erasing travel from owned destroys it, so the next index holds one topic.
    topics.owned.erase(topics.owned.begin());
    index = topics.index(index);
    QVERIFY(found("巴黎").isEmpty());
    QCOMPARE(index.topicCount(), 1);
}

// The copy a search reads goes a topic at a time once its time is up; a topic deleted meanwhile is
// left out, and an unchanged topic's records are the previous copy's, not copied again.
void TestTopicSearch::topicsAreCopiedInSlices()
{
    Topics topics;
    // A third topic ensures one is still left to copy after the removed one.
    addRecord(*topics.make(QStringLiteral("t-third"), QStringLiteral("第三个")), QStringLiteral("r-9"), {},
              QStringLiteral("回答"));
    SearchSourceTaker taker;
    taker.begin(topics.list());
    // With a deadline already passed, proceed returns false and the copy is unfinished.
    QVERIFY(!taker.proceed(QDeadlineTimer(0)));
    // The second topic is destroyed mid-copy and must be left out.
    topics.owned.erase(topics.owned.begin() + 1);
    while (!taker.proceed(QDeadlineTimer(0))) {
    }
    const SearchSource first = taker.takeResult();
    QStringList guids;
    for (const SourceTopic &topic : first)
        guids << topic.guid;
    QCOMPARE(guids, QStringList({"t-travel", "t-third"}));
    // The copied record holds the live answer text.
    QCOMPARE(first.at(0).records.at(0).Answer, topics.owned.at(0)->records().at(0)->Answer);

    topics.owned.at(0)->records().at(0)->setReason(QStringLiteral("改了"));
    // Begun again, the same taker compares with its last copy.
    taker.begin(topics.list());
    QVERIFY(taker.proceed(QDeadlineTimer::Forever));
    const SearchSource second = taker.takeResult();
    // The changed topic's records are copied again rather than shared with the first copy.
    QVERIFY(!second.at(0).records.isSharedWith(first.at(0).records));
    QCOMPARE(second.at(0).records.at(0).Reason, QStringLiteral("改了"));
    // The unchanged third topic shares its record list with the first copy.
    QVERIFY(second.at(1).records.isSharedWith(first.at(1).records));
}

void TestTopicSearch::resultsAreCapped()
{
    Topics topics;
    // This adds 50 more matching records than the cap.
    for (int i = 0; i < SearchIndex::kMaxHits + 50; ++i)
        addRecord(*topics.owned.at(1), QStringLiteral("many-%1").arg(i), {{ContentPartType::Text, "重复的问题"}},
                  QString());
    const SearchResults results = *topics.index().search(QStringLiteral("重复"));
    QCOMPARE(results.hits.size(), SearchIndex::kMaxHits);
    // total counts every match, even those past the cap.
    QCOMPARE(results.total, SearchIndex::kMaxHits + 50);
    QVERIFY(results.capped());
    // The kept hits are the first in order, so many-0 comes first.
    QCOMPARE(results.hits.first().recordGuid, QStringLiteral("many-0"));
}

// A record added after the first search, without any signal of the store, is found by the next.
void TestTopicSearch::searchSeesTheStoreAsItIsNow()
{
    // This store is given no logger.
    ChatManager store(nullptr);
    MChatUnit *topic = store.createChatUnit(QStringLiteral("话题"));
    TopicSearch search(&store);
    QSignalSpy found(&search, &TopicSearch::resultsFound);

    // The search answers asynchronously, so the test waits for resultsFound.
    search.search(QStringLiteral("后来"));
    QVERIFY(found.wait());
    QVERIFY(found.takeFirst().at(0).value<SearchResults>().hits.isEmpty());

    // The record is added straight to the topic, bypassing the store.
    addRecord(*topic, QStringLiteral("late"), {{ContentPartType::Text, QStringLiteral("后来的问题")}}, QString());
    search.search(QStringLiteral("后来"));
    QVERIFY(found.wait());
    const SearchResults results = found.takeFirst().at(0).value<SearchResults>();
    QCOMPARE(results.query, QStringLiteral("后来"));
    QCOMPARE(hitKeys(results), QStringList({topic->chatGuid() + "/late"}));

    // An empty query reports before returning, with no hits.
    search.search(QString());
    QCOMPARE(found.size(), 1); // at once
    QVERIFY(found.takeFirst().at(0).value<SearchResults>().hits.isEmpty());
}

// Searches started one after another report only the newest. The worker runs its tasks in order
// and an older search is handed to it before a newer one, so any report of an older search would
// come first; a later search that reports is the round trip behind all of them.
void TestTopicSearch::olderSearchNeverReports()
{
    ChatManager store(nullptr);
    MChatUnit *topic = store.createChatUnit(QStringLiteral("话题"));
    // Two thousand records, numbered 0 to 1999, each with a question and an answer that name its
    // number.
    for (int i = 0; i < 2000; ++i)
        addRecord(*topic, QString::number(i), {{ContentPartType::Text, QStringLiteral("问题 %1").arg(i)}},
                  QStringLiteral("回答 %1").arg(i));
    TopicSearch search(&store);
    QSignalSpy found(&search, &TopicSearch::resultsFound);

    // Four searches in a row, each one the previous query typed further.
    for (const char *typed : {"问", "问题", "问题 1", "问题 12"})
        search.search(QString::fromUtf8(typed));
    QVERIFY(found.wait());
    QCOMPARE(found.size(), 1);
    const SearchResults typed = found.takeFirst().at(0).value<SearchResults>();
    QCOMPARE(typed.query, QStringLiteral("问题 12"));
    QCOMPARE(typed.total, 111); // 12, 120-129, 1200-1299
    // Hits follow record order, so record 12 comes first.
    QCOMPARE(hitKeys(typed).first(), topic->chatGuid() + "/12");

    // A later search still reports normally after the superseded ones.
    search.search(QStringLiteral("回答 1999"));
    QVERIFY(found.wait());
    QCOMPARE(found.size(), 1);
    const SearchResults later = found.takeFirst().at(0).value<SearchResults>();
    QCOMPARE(later.query, QStringLiteral("回答 1999"));
    QCOMPARE(hitKeys(later), QStringList({topic->chatGuid() + "/1999"}));
}

QM_TEST_GUILESS_MAIN(TestTopicSearch)
#include "tst_topicsearch.moc"
