/*
 * Tests FontSize, which scales pixel font sizes inside style sheets and maps integer levels to
 * size steps, together with its use by ThemeManager. scaleStyleSheet rewrites only font-size
 * values given in px, multiplying and rounding them with a floor of 1 px, and leaves other
 * properties and units alone. The ThemeManager case sets a level, then checks that every pixel
 * font size in the application sheet is scaled and that the application font follows. It also
 * checks that a repeated level is ignored and an unknown one falls back to the standard size.
 */
#include "tests/support/TestMain.h"
#include "toolkitui/FontSize.h"
#include "toolkitui/ThemeManager.h"

#include <QApplication>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace ToolkitUI;

class TestFontSize : public QObject
{
    Q_OBJECT
private slots:
    void styleSheetSizesScale_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("expected");
        QTest::addRow("standard untouched") << "QLabel { font-size: 13px; }" << 1.0 << "QLabel { font-size: 13px; }";
        // 13 x 1.3 = 16.9 rounds to 17 and 24 x 1.3 = 31.2 rounds to 31, while padding: 13px stays
        // because only font-size is scaled.
        QTest::addRow("every size, rounded") << "A { font-size: 13px; } B { font-size:24px; padding: 13px; }" << 1.3
                                             << "A { font-size: 17px; } B { font-size:31px; padding: 13px; }";
        QTest::addRow("smaller") << "A { font-size: 11px; min-height: 26px; }" << 0.9
                                 << "A { font-size: 10px; min-height: 26px; }";
        // 11 x 0.9 = 9.9 gives 10, and 12.5 x 1.15 = 14.375 gives 14 with the spaces around the
        // colon kept. 1 x 0.1 = 0.1 is held at 1 px.
        QTest::addRow("fractions and blanks") << "A { font-size :  12.5px }" << 1.15 << "A { font-size :  14px }";
        QTest::addRow("other units stay") << "A { font-size: 10pt; } B { font-size: 1.2em; }" << 1.3
                                          << "A { font-size: 10pt; } B { font-size: 1.2em; }";
        QTest::addRow("never below a pixel") << "A { font-size: 1px; }" << 0.1 << "A { font-size: 1px; }";
    }

    void styleSheetSizesScale()
    {
        QFETCH(QString, sheet);
        QFETCH(double, scale);
        QFETCH(QString, expected);
        QCOMPARE(FontSize::scaleStyleSheet(sheet, scale), expected);
    }

    void unknownLevelsAreStandard()
    {
        // Levels that are not known, here -1, 4 and 100, map to Standard, while 3 is Largest.
        // Large yields a --font-scale declaration with factor 1.15.
        for (const int level : {-1, 4, 100})
            QCOMPARE(FontSize::fromInt(level), FontSize::Standard);
        QCOMPARE(FontSize::fromInt(3), FontSize::Largest);
        QCOMPARE(FontSize::label(FontSize::Largest), QStringLiteral("特大"));
        QCOMPARE(FontSize::cssVariables(FontSize::Large), QStringLiteral("--font-scale:1.15;"));
    }

    // The toolkit's own sheets have no pixel size left at the standard size once scaled, and the
    // application font follows.
    void themeManagerScalesTheWholeSheet()
    {
        ThemeManager *themes = ThemeManager::instance();
        themes->initialize(qApp);
        themes->applyStyleSheet();
        QSignalSpy changed(themes, &ThemeManager::fontSizeChanged);
        const QString standard = qApp->styleSheet();
        QVERIFY(standard.contains(QStringLiteral("font-size: 13px")));

        themes->setFontSizeLevel(FontSize::Largest);
        QCOMPARE(changed.count(), 1);
        // Largest scales by 1.3, so the application font becomes 17 px, matching 13 px x 1.3
        // rounded.
        QCOMPARE(QApplication::font().pixelSize(), 17);
        const QString largest = qApp->styleSheet();
        static const QRegularExpression size(QStringLiteral("font-size\\s*:\\s*(\\d+)px"));
        // Both iterators walk their sheets in step, so the n-th pixel size in the scaled sheet is
        // compared with the n-th size in the standard one scaled by 1.3. At least one size must be
        // found.
        auto it = size.globalMatch(standard);
        auto scaled = size.globalMatch(largest);
        int sizes = 0;
        while (it.hasNext()) {
            QVERIFY(scaled.hasNext());
            const int before = it.next().captured(1).toInt();
            QCOMPARE(scaled.next().captured(1).toInt(), FontSize::scaledPixels(before, 1.3));
            ++sizes;
        }
        QVERIFY(sizes > 0);

        themes->setFontSizeLevel(FontSize::Largest); // no change, no signal
        // 42 counts as a change back to Standard, so the signal count reaches 2, and sheet and
        // font return exactly to their standard forms.
        themes->setFontSizeLevel(42);                // unknown: the standard size
        QCOMPARE(changed.count(), 2);
        QCOMPARE(themes->fontSizeLevel(), FontSize::Standard);
        QCOMPARE(qApp->styleSheet(), standard);
        QCOMPARE(QApplication::font().pixelSize(), FontSize::kBasePixelSize);
    }
};

QM_TEST_MAIN(TestFontSize)
#include "tst_fontsize.moc"
