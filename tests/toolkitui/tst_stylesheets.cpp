/*
 * Checks the fonts, text colours, fills and frame lines that the toolkit's two style sheets give
 * to widgets by role property, boolean state properties and object name, in light and dark mode.
 * Each data row names a widget kind, a role and states, and gives the expected look as design
 * token names. For each mode the test builds a fresh widget and styles it the way the screens do.
 * It then compares the widget's font and palette, or pixels from a grab, against the DesignTokens
 * values for that mode. A last case renders a group box with and without a title to show that the
 * title's text ends above the frame's top line.
 */
#include "tests/support/TestMain.h"
#include "toolkitui/DesignTokens.h"
#include "toolkitui/ThemeManager.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <memory>

using namespace ToolkitUI;

namespace {

// Converts the token's string value for the mode into a colour.
QColor token(const QString &name, bool dark)
{
    return QColor(DesignTokens::value(name, dark));
}

// Any kind not matched here, including "QWidget", falls through to a plain widget.
std::unique_ptr<QWidget> makeWidget(const QString &kind)
{
    if (kind == QLatin1String("QLabel"))
        return std::make_unique<QLabel>(QStringLiteral("岚舟"));
    if (kind == QLatin1String("QCheckBox"))
        return std::make_unique<QCheckBox>(QStringLiteral("岚舟"));
    if (kind == QLatin1String("QFrame"))
        return std::make_unique<QFrame>();
    if (kind == QLatin1String("QGroupBox"))
        return std::make_unique<QGroupBox>();
    if (kind == QLatin1String("QPushButton"))
        return std::make_unique<QPushButton>();
    // This kind is a push button that differs from the plain one only by its object name.
    if (kind == QLatin1String("choiceViewButton")) {
        auto button = std::make_unique<QPushButton>();
        button->setObjectName(kind);
        return button;
    }
    auto widget = std::make_unique<QWidget>();
    // A plain widget paints its sheet background only when asked to, as the pages do.
    widget->setAttribute(Qt::WA_StyledBackground, true);
    return widget;
}

// Sets the role and the boolean state properties ("selected,error") the way the screens do.
void styleAs(QWidget *widget, const QString &role, const QString &states)
{
    if (!role.isEmpty())
        widget->setProperty("role", role);
    // Each comma-separated state becomes its own dynamic property set to true; empty pieces are
    // skipped, so an empty string sets none.
    for (const QString &state : states.split(QLatin1Char(','), Qt::SkipEmptyParts))
        widget->setProperty(state.toLatin1().constData(), true);
    // The properties are set before the first polish, so the sheet sees them without an unpolish
    // and repolish.
    widget->ensurePolished();
}

// Allows a difference of up to 2 in each of red, green and blue to absorb rounding in the grab;
// alpha is ignored.
bool near(const QColor &a, const QColor &b, int tolerance = 2)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

// The looks the two toolkit sheets give to roles and state properties, in both modes.
class TestStyleSheets : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void textLooks_data();
    void textLooks();
    void surfaceLooks_data();
    void surfaceLooks();
    void groupTitleStaysClearOfTheFrame_data();
    void groupTitleStaysClearOfTheFrame();
};

void TestStyleSheets::initTestCase()
{
    // Installs the theme on the running application once, for every case.
    ThemeManager::instance()->initialize(qApp);
}

void TestStyleSheets::cleanupTestCase()
{
    // Leaves the shared theme manager in light mode for anything that runs afterwards.
    ThemeManager::instance()->setThemeMode(ThemeManager::Light);
}

void TestStyleSheets::textLooks_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("states");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("colour");

    const struct
    {
        const char *name;
        const char *kind;
        const char *role;
        const char *states;
        int pixelSize;
        bool bold;
        const char *colour;
    } rows[] = {
        {"plain label", "QLabel", "", "", 13, false, "text.primary"},
        {"heading", "QLabel", "", "heading", 13, true, "text.primary"},
        {"subheading", "QLabel", "", "subheading", 13, false, "text.secondary"},
        {"hint", "QLabel", "", "hint", 13, false, "text.muted"},
        {"error", "QLabel", "", "error", 13, false, "danger"},
        {"success", "QLabel", "", "success", 13, false, "success"},
        {"pageTitle", "QLabel", "pageTitle", "", 14, true, "text.primary"},
        {"sectionTitle", "QLabel", "sectionTitle", "", 13, true, "text.primary"},
        {"tileTitle", "QLabel", "tileTitle", "", 13, true, "text.primary"},
        {"index", "QLabel", "index", "", 14, true, "accent"},
        {"metaSecondary", "QLabel", "metaSecondary", "", 13, false, "text.secondary"},
        {"metaMuted", "QLabel", "metaMuted", "", 11, false, "text.muted"},
        {"meta label", "QLabel", "meta", "", 12, false, "text.secondary"},
        {"meta check box", "QCheckBox", "meta", "", 11, false, "text.secondary"},
        {"bodyPrimary", "QLabel", "bodyPrimary", "", 13, false, "text.primary"},
        {"bodySecondary", "QLabel", "bodySecondary", "", 13, false, "text.secondary"},
        {"dialogTitle", "QLabel", "dialogTitle", "", 13, true, "text.primary"},
        {"detailName", "QLabel", "detailName", "", 14, true, "text.primary"},
        {"muted", "QLabel", "muted", "", 13, false, "text.muted"},
        {"displayTitle", "QLabel", "displayTitle", "", 24, true, "text.primary"},
        {"statusLabel", "QLabel", "statusLabel", "", 12, false, "text.secondary"},
        {"statusLabel with error", "QLabel", "statusLabel", "error", 12, false, "danger"},
    };
    // The row name becomes the data tag, and the C strings become QStrings for the QFETCH columns.
    for (const auto &row : rows) {
        QTest::addRow("%s", row.name) << QString::fromLatin1(row.kind) << QString::fromLatin1(row.role)
                                      << QString::fromLatin1(row.states) << row.pixelSize << row.bold
                                      << QString::fromLatin1(row.colour);
    }
}

void TestStyleSheets::textLooks()
{
    QFETCH(QString, kind);
    QFETCH(QString, role);
    QFETCH(QString, states);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);
    QFETCH(QString, colour);

    // The widget is rebuilt after each mode switch, so it is polished against that mode's sheet.
    for (const bool dark : {false, true}) {
        ThemeManager::instance()->setThemeMode(dark ? ThemeManager::Dark : ThemeManager::Light);
        const auto widget = makeWidget(kind);
        styleAs(widget.get(), role, states);
        QCOMPARE(widget->font().pixelSize(), pixelSize);
        // Bold means any weight at or above QFont::Bold, so a heavier weight still counts.
        QCOMPARE(widget->font().weight() >= QFont::Bold, bold);
        // Compares the colour in the widget's own foreground role, whichever role that is, against
        // the exact token colour.
        QCOMPARE(widget->palette().color(widget->foregroundRole()), token(colour, dark));
    }
}

void TestStyleSheets::surfaceLooks_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("states");
    QTest::addColumn<QString>("fill");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<int>("frameWidth");
    QTest::addColumn<int>("margin");

    const struct
    {
        const char *name;
        const char *kind;
        const char *role;
        const char *states;
        const char *fill;
        const char *frame;
        int frameWidth;
        int margin;
    } rows[] = {
        {"page", "QWidget", "page", "", "bg.window", "", 0, 0},
        {"card", "QFrame", "card", "", "bg.surface", "border", 1, 0},
        {"selected card", "QFrame", "card", "selected", "accent.subtle", "accent", 2, 0},
        {"toolbar", "QWidget", "toolbar", "", "bg.subtle", "border", 1, 0},
        {"statusbar", "QWidget", "statusbar", "", "bg.subtle", "border", 1, 0},
        {"tile frame", "QFrame", "tile", "", "bg.surface", "border", 1, 0},
        {"selected tile frame", "QFrame", "tile", "selected", "accent.subtle", "accent", 2, 0},
        {"selected tile group box", "QGroupBox", "tile", "selected", "accent.subtle", "accent", 2, 0},
        {"selected record tile", "QFrame", "recordTile", "selected", "accent.subtle", "accent", 2, 2},
        {"primary button", "QPushButton", "", "", "accent", "", 0, 0},
        {"secondary button", "QPushButton", "secondary", "", "bg.surface", "border.strong", 1, 0},
        {"danger button", "QPushButton", "", "danger", "danger", "", 0, 0},
        {"choice button", "choiceViewButton", "", "", "bg.input", "border.strong", 1, 0},
    };
    for (const auto &row : rows) {
        QTest::addRow("%s", row.name) << QString::fromLatin1(row.kind) << QString::fromLatin1(row.role)
                                      << QString::fromLatin1(row.states) << QString::fromLatin1(row.fill)
                                      << QString::fromLatin1(row.frame) << row.frameWidth << row.margin;
    }
}

void TestStyleSheets::surfaceLooks()
{
    QFETCH(QString, kind);
    QFETCH(QString, role);
    QFETCH(QString, states);
    QFETCH(QString, fill);
    QFETCH(QString, frame);
    QFETCH(int, frameWidth);
    QFETCH(int, margin);

    for (const bool dark : {false, true}) {
        ThemeManager::instance()->setThemeMode(dark ? ThemeManager::Dark : ThemeManager::Light);
        const auto widget = makeWidget(kind);
        styleAs(widget.get(), role, states);
        // At 160 by 80 the centre pixel (80, 40) lies well away from any frame.
        widget->resize(160, 80);
        const QImage image = widget->grab().toImage();
        const QColor centre = image.pixelColor(80, 40);
        QVERIFY2(near(centre, token(fill, dark)),
                 qPrintable(QStringLiteral("fill %1 != %2").arg(centre.name(), token(fill, dark).name())));
        // Walks the frame's columns at mid-height, starting at the margin. For example, margin 2
        // and width 2 test x = 2 and x = 3. A width of 0 skips the loop, so an empty frame token
        // is never looked up.
        for (int x = margin; x < margin + frameWidth; ++x) {
            const QColor edge = image.pixelColor(x, 40);
            QVERIFY2(near(edge, token(frame, dark)),
                     qPrintable(QStringLiteral("frame %1 != %2").arg(edge.name(), token(frame, dark).name())));
        }
    }
}

void TestStyleSheets::groupTitleStaysClearOfTheFrame_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addRow("light") << false;
    QTest::addRow("dark") << true;
}

// The frame's top line must not run through the title's text.
void TestStyleSheets::groupTitleStaysClearOfTheFrame()
{
    QFETCH(bool, dark);
    ThemeManager::instance()->setThemeMode(dark ? ThemeManager::Dark : ThemeManager::Light);
    // Builds a fresh page-styled host each time, so the two renders differ only in the title.
    auto render = [](const QString &title) {
        QWidget host;
        host.setAttribute(Qt::WA_StyledBackground, true);
        host.setProperty("role", QStringLiteral("page"));
        auto *box = new QGroupBox(title, &host);
        box->setGeometry(0, 0, 300, 90);
        host.resize(300, 90);
        host.ensurePolished();
        box->ensurePolished();
        // RGB32 drops alpha, so pixel values compare only the visible colour.
        return host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage plain = render(QString());
    const QImage titled = render(QStringLiteral("模型设置"));
    // Every later pixel lookup indexes both images with the same coordinates.
    QCOMPARE(titled.size(), plain.size());

    // The frame's top line, far right of the title.
    const int x = plain.width() - 40;
    // Scans down column x of the untitled render for the first row that differs from row 0, and
    // takes it as the frame's top line.
    int frameTop = -1;
    for (int y = 0; y < plain.height() && frameTop < 0; ++y) {
        if (plain.pixel(x, y) != plain.pixel(x, 0))
            frameTop = y;
    }
    // Row 0 must not already be the frame, or there would be no room above it for the title.
    QVERIFY(frameTop > 0);

    // Records the last row where the two renders differ anywhere. A title that pushed the frame
    // down would make the moved line count as ink, so that case fails too.
    int inkBottom = -1;
    for (int y = 0; y < titled.height(); ++y) {
        for (int column = 0; column < titled.width(); ++column) {
            if (titled.pixel(column, y) != plain.pixel(column, y))
                inkBottom = y;
        }
    }
    // At least one pixel must change, so a title that draws nothing cannot pass.
    QVERIFY(inkBottom >= 0);
    QVERIFY2(inkBottom < frameTop, qPrintable(QStringLiteral("title ink down to row %1, frame at row %2")
                                                 .arg(inkBottom)
                                                 .arg(frameTop)));
}

QM_TEST_MAIN(TestStyleSheets)
#include "tst_stylesheets.moc"
