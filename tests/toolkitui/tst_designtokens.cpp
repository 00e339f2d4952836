/*
 * Checks the DesignTokens table of named style values for light and dark modes. Data-driven rows
 * pin every token's exact value in both modes. Further cases cover lookup with a leading @, the
 * override table set through setOverrides, the two name orderings, @name substitution in style
 * sheets, the flattened CSS variable block and the font family list parsed from font.ui. Overrides
 * are process-wide state, so cleanup clears them after every test function to keep the cases
 * independent.
 */
#include "tests/support/TestMain.h"
#include "toolkitui/DesignTokens.h"

#include <QRegularExpression>

using namespace ToolkitUI;

class TestDesignTokens : public QObject
{
    Q_OBJECT
private slots:
    // Runs after every test function, including failed ones, so an override left by one case never
    // changes the defaults the next case expects.
    void cleanup() { DesignTokens::clearOverrides(); }

    void everyTokenInBothModes_data();
    void everyTokenInBothModes();
    void lookupNormalisesOneAt();
    void overrideReplacesBothModesEvenWhenEmpty();
    void setOverridesSkipsUnknownNamesAndReplacesTheTable();
    void namesLongestFirst();
    void substitutionPrefersLongerNames_data();
    void substitutionPrefersLongerNames();
    void substitutionUsesOverrides();
    void cssVariables_data();
    void cssVariables();
    void uiFontFamilies();
    void uiFontFamiliesFallBackWhenOnlyGeneric();
};

void TestDesignTokens::everyTokenInBothModes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("light");
    QTest::addColumn<QString>("dark");
    // The font.ui value is the same string in both modes and too long for the inline rows, so it
    // is added as its own row after the table.
    const QString font = QStringLiteral("\"Segoe UI Variable Text\", \"Segoe UI\", \"Microsoft YaHei UI\", "
                                        "\"Microsoft YaHei\", \"PingFang SC\", \"Noto Sans CJK SC\", sans-serif");
    // Each row is a token name with its light and dark value. These 27 rows plus font.ui make the
    // 28 names that the other cases count.
    const struct
    {
        const char *name;
        const char *light;
        const char *dark;
    } rows[] = {
        {"bg.window", "#F3F3F3", "#252526"},      {"bg.surface", "#FFFFFF", "#2D2D30"},
        {"bg.subtle", "#ECECEC", "#2A2A2A"},      {"bg.input", "#FFFFFF", "#1E1E1E"},
        {"text.primary", "#1F1F1F", "#E8E8E8"},   {"text.secondary", "#5C5C5C", "#B4B4B4"},
        {"text.muted", "#686868", "#999999"},     {"text.disabled", "#B5B5B5", "#5F5F5F"},
        {"text.on-accent", "#FFFFFF", "#141414"}, {"accent", "#2368B0", "#64A6E8"},
        {"accent.hover", "#1D5A9C", "#7AB6EE"},   {"accent.pressed", "#174C85", "#529AE0"},
        {"accent.subtle", "#DCE9F7", "#1F3550"},  {"border", "#D6D6D6", "#3C3C3C"},
        {"border.strong", "#858585", "#7A7A7A"},  {"divider", "#E2E2E2", "#333333"},
        {"danger", "#C0392B", "#E57368"},         {"success", "#2E7D32", "#7CC47F"},
        {"disabled.bg", "#E4E4E4", "#333333"},    {"scroll.handle", "#C2C2C2", "#4A4A4A"},
        {"scroll.hover", "#A8A8A8", "#5E5E5E"},   {"tip.bg", "#3B3B3B", "#E8E8E8"},
        {"tip.text", "#F5F5F5", "#1F1F1F"},       {"overlay", "rgba(0, 0, 0, 30)", "rgba(0, 0, 0, 90)"},
        {"radius.control", "4px", "4px"},         {"radius.card", "6px", "6px"},
        {"radius.pill", "10px", "10px"},
    };
    // The token name doubles as the data tag, so a failure names the token.
    for (const auto &row : rows)
        QTest::addRow("%s", row.name) << row.name << row.light << row.dark;
    QTest::addRow("font.ui") << "font.ui" << font << font;
}

// Each token must return its mode-specific value, be reported by contains and appear in
// sortedNames, so the value table and the name list cannot drift apart.
void TestDesignTokens::everyTokenInBothModes()
{
    QFETCH(QString, name);
    QFETCH(QString, light);
    QFETCH(QString, dark);
    QCOMPARE(DesignTokens::value(name, false), light);
    QCOMPARE(DesignTokens::value(name, true), dark);
    QVERIFY(DesignTokens::contains(name));
    QVERIFY(DesignTokens::sortedNames().contains(name));
}

void TestDesignTokens::lookupNormalisesOneAt()
{
    // Exactly one leading @ is stripped before lookup. "@@accent" leaves "@accent", which is no
    // name, so it yields a null QString just like an unknown name.
    QCOMPARE(DesignTokens::value("@accent", false), QStringLiteral("#2368B0"));
    QCOMPARE(DesignTokens::value("@accent", true), QStringLiteral("#64A6E8"));
    QCOMPARE(DesignTokens::value("@@accent", false), QString());
    QCOMPARE(DesignTokens::value("no.such.token", false), QString());
    QVERIFY(DesignTokens::contains("@accent"));
    QVERIFY(!DesignTokens::contains("@@accent"));
    QCOMPARE(DesignTokens::sortedNames().size(), 28);
    // Sorting a copy case-sensitively and comparing it with the original requires sortedNames to
    // already be in that order.
    QStringList sorted = DesignTokens::sortedNames();
    sorted.sort(Qt::CaseSensitive);
    QCOMPARE(DesignTokens::sortedNames(), sorted);
}

// An override supplies both modes as a pair. The empty dark entry is returned as it is rather than
// falling back to the built-in #64A6E8, and clearOverrides restores that default.
void TestDesignTokens::overrideReplacesBothModesEvenWhenEmpty()
{
    DesignTokens::setOverrides({{QStringLiteral("accent"), {QStringLiteral("#112233"), QString()}}});
    QCOMPARE(DesignTokens::value("accent", false), QStringLiteral("#112233"));
    QCOMPARE(DesignTokens::value("accent", true), QString());
    DesignTokens::clearOverrides();
    QCOMPARE(DesignTokens::value("accent", true), QStringLiteral("#64A6E8"));
}

void TestDesignTokens::setOverridesSkipsUnknownNamesAndReplacesTheTable()
{
    // ignoreMessage expects this exact warning, which names the key as given with its @. It also
    // keeps the warning from failing the test.
    QTest::ignoreMessage(QtWarningMsg, "[toolkitui] unknown token override ignored: @bogus.token");
    DesignTokens::setOverrides({{QStringLiteral("@accent"), {QStringLiteral("#010203"), QStringLiteral("#040506")}},
                                {QStringLiteral("@bogus.token"), {QStringLiteral("red"), QStringLiteral("blue")}}});
    const DesignTokens::Overrides stored = DesignTokens::currentOverrides();
    // Only the known name is stored, under its @-stripped key "accent".
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.value(QStringLiteral("accent")).second, QStringLiteral("#040506"));
    QCOMPARE(DesignTokens::value("accent", true), QStringLiteral("#040506"));

    // An empty table replaces the whole table instead of merging with it, so accent falls back to
    // its built-in light value.
    DesignTokens::setOverrides({});
    QVERIFY(DesignTokens::currentOverrides().isEmpty());
    QCOMPARE(DesignTokens::value("accent", false), QStringLiteral("#2368B0"));
}

void TestDesignTokens::namesLongestFirst()
{
    const QStringList names = DesignTokens::namesLongestFirst();
    QCOMPARE(names.size(), 28);
    // Lengths never increase along the list, so a name always comes before any shorter prefix of
    // it, as the border.strong/border and accent.pressed/accent pairs check.
    for (int i = 1; i < names.size(); ++i)
        QVERIFY2(names.at(i - 1).size() >= names.at(i).size(), qPrintable(names.at(i)));
    QVERIFY(names.indexOf("border.strong") < names.indexOf("border"));
    QVERIFY(names.indexOf("accent.pressed") < names.indexOf("accent"));
}

void TestDesignTokens::substitutionPrefersLongerNames_data()
{
    QTest::addColumn<QString>("qss");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("expected");
    QTest::addRow("border.strong light") << "border: 1px solid @border.strong;" << false
                                         << "border: 1px solid #858585;";
    QTest::addRow("border.strong dark") << "border: 1px solid @border.strong;" << true << "border: 1px solid #7A7A7A;";
    QTest::addRow("accent family") << "@accent @accent.hover @accent.pressed @accent.subtle" << false
                                   << "#2368B0 #1D5A9C #174C85 #DCE9F7";
    QTest::addRow("every occurrence") << "a:@divider; b:@divider;" << true << "a:#333333; b:#333333;";
    // Matching is plain text with no word boundary: border is the longest name that fits
    // "@borderline", and the leftover "line" stays.
    QTest::addRow("plain text match leaves trailing letters") << "@borderline" << false << "#D6D6D6line";
    // "@token" and "@nothing" are not names, so they are left untouched. Matching is
    // case-sensitive, and text inside comments is replaced like any other text.
    QTest::addRow("unknown words stay") << "/* @token */ x: @nothing;" << false << "/* @token */ x: @nothing;";
    QTest::addRow("case-sensitive") << "@Accent" << false << "@Accent";
    QTest::addRow("inside comments") << "/* @accent */" << false << "/* #2368B0 */";
    QTest::addRow("radius and overlay") << "@radius.card @overlay" << true << "6px rgba(0, 0, 0, 90)";
}

void TestDesignTokens::substitutionPrefersLongerNames()
{
    QFETCH(QString, qss);
    QFETCH(bool, dark);
    QFETCH(QString, expected);
    QCOMPARE(DesignTokens::applyToStyleSheet(qss, dark), expected);
}

void TestDesignTokens::substitutionUsesOverrides()
{
    // Overrides apply during substitution too. @border takes the dark override #FEDCBA, while
    // @border.strong is matched first as the longer name and keeps its built-in #7A7A7A instead of
    // becoming the override followed by ".strong".
    DesignTokens::setOverrides({{QStringLiteral("border"), {QStringLiteral("#ABCDEF"), QStringLiteral("#FEDCBA")}}});
    QCOMPARE(DesignTokens::applyToStyleSheet("@border @border.strong", true), QStringLiteral("#FEDCBA #7A7A7A"));
}

void TestDesignTokens::cssVariables_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QStringList>("mustContain");
    // Each dot in a token name becomes a dash, so bg.window is declared as --bg-window, while
    // hyphens already in a name, as in text.on-accent, are kept.
    QTest::addRow("light") << false
                           << QStringList{"--bg-window:#F3F3F3;", "--overlay:rgba(0, 0, 0, 30);",
                                          "--text-on-accent:#FFFFFF;", "--radius-pill:10px;"};
    QTest::addRow("dark") << true
                          << QStringList{"--bg-window:#252526;", "--text-on-accent:#141414;",
                                         "--overlay:rgba(0, 0, 0, 90);", "--border-strong:#7A7A7A;"};
}

void TestDesignTokens::cssVariables()
{
    QFETCH(bool, dark);
    QFETCH(QStringList, mustContain);
    const QString block = DesignTokens::cssVariables(dark);
    QVERIFY(!block.contains(QLatin1Char('\n')));
    // No value in the table contains a dot either, so this check covers names and values alike.
    QVERIFY(!block.contains(QLatin1Char('.')));
    const QRegularExpression declaration(QStringLiteral("--([a-z-]+):([^;]*);"));
    QStringList names;
    int consumed = 0;
    for (auto it = declaration.globalMatch(block); it.hasNext();) {
        const auto match = it.next();
        // Each match must start where the previous one ended, beginning at 0, and consumed must
        // finally equal block.size(). This proves the block is nothing but back-to-back
        // "--name:value;" declarations with no separators.
        QCOMPARE(match.capturedStart(), consumed);
        consumed = match.capturedEnd();
        names << match.captured(1);
    }
    QCOMPARE(consumed, block.size());
    QCOMPARE(names.size(), 28);
    for (const QString &name : DesignTokens::sortedNames())
        QVERIFY2(names.contains(QString(name).replace('.', '-')), qPrintable(name));
    for (const QString &expected : mustContain)
        QVERIFY2(block.contains(expected), qPrintable(expected));
}

void TestDesignTokens::uiFontFamilies()
{
    // The default font.ui list yields its six quoted families in order, with the quotes removed
    // and the trailing generic sans-serif dropped.
    QCOMPARE(DesignTokens::uiFontFamilies(), (QStringList{"Segoe UI Variable Text", "Segoe UI", "Microsoft YaHei UI",
                                                          "Microsoft YaHei", "PingFang SC", "Noto Sans CJK SC"}));
    DesignTokens::setOverrides(
        {{QStringLiteral("font.ui"), {QStringLiteral(" \"Only One\" ,  Bare Name, sans-serif"), QString()}}});
    // Spaces around each entry are trimmed, unquoted names are accepted, and sans-serif is
    // dropped, leaving two families.
    QCOMPARE(DesignTokens::uiFontFamilies(), (QStringList{"Only One", "Bare Name"}));
}

void TestDesignTokens::uiFontFamiliesFallBackWhenOnlyGeneric()
{
    // When the override holds only the generic name, an empty entry and an empty quoted name,
    // uiFontFamilies falls back to the six defaults instead of returning an empty list.
    DesignTokens::setOverrides({{QStringLiteral("font.ui"), {QStringLiteral("sans-serif, , \"\""), QString()}}});
    QCOMPARE(DesignTokens::uiFontFamilies(), (QStringList{"Segoe UI Variable Text", "Segoe UI", "Microsoft YaHei UI",
                                                          "Microsoft YaHei", "PingFang SC", "Noto Sans CJK SC"}));
}

QM_TEST_GUILESS_MAIN(TestDesignTokens)
#include "tst_designtokens.moc"
