#pragma once

#include <QCache>
#include <QFont>
#include <QString>
#include <QTextLayout>

class QPainter;
class QRect;

// Plain texts laid out the way a word-wrapped label lays them out and draws them, so a card can be
// measured and painted without laying its texts out again. Keeps the last few texts only.
class RecordCardText
{
public:
    struct Laid
    {
        QTextLayout layout;
        // The height of the lines, as the label measures it before rounding up.
        qreal height = 0;
        // The widest line and the widest word.
        qreal width = 0;
        qreal widestWord = 0;
    };

    explicit RecordCardText(int capacity = 160);

    // Whether the text can be laid out here; others are left to the label itself.
    static bool handles(const QString &text);

    // The text laid out at this width; null for a text not handled.
    const Laid *laid(const QString &text, const QFont &font, int width);
    // Draws the text in r as a label aligned flags draws it, with the painter's pen.
    void draw(QPainter *painter, const QRect &r, int flags, const QString &text, const QFont &font);

private:
    struct Key
    {
        QString text;
        QFont font;
        int width = 0;
        friend bool operator==(const Key &a, const Key &b)
        {
            return a.width == b.width && a.text == b.text && a.font == b.font;
        }
        friend size_t qHash(const Key &key, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, key.text, key.font, key.width);
        }
    };

    QCache<Key, Laid> m_laid;
};
