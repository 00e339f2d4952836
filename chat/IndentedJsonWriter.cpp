/*
 * Builds indented JSON straight into a byte array. Each begin pushes a member counter onto
 * m_counts and each end pops it. beforeValue() uses the top counter to choose between a comma and
 * newline or nothing, then indents four spaces per open container; m_afterKey keeps a value on its
 * key's line. Strings are escaped and encoded as UTF-8 by hand. Numbers, and strings with lone
 * surrogates, go through QJsonDocument. Callers must balance begin and end calls and put key()
 * before each object member.
 */
#include "chat/IndentedJsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// What QJsonDocument writes for a single value, for the rare cases not worth copying its rules.
QByteArray viaDocument(const QJsonValue &value)
{
    // The value is wrapped in a one-element array written compactly, then the brackets are cut: 5
    // gives "[5]", then "5".
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

bool hasLoneSurrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!c.isSurrogate())
            continue;
        // A surrogate is lone if it is a low one, is last, or is a high one not followed by a low
        // one; a valid pair is skipped whole.
        if (c.isLowSurrogate() || i + 1 == text.size() || !text.at(i + 1).isLowSurrogate())
            return true;
        ++i;
    }
    return false;
}

} // namespace

IndentedJsonWriter::IndentedJsonWriter(qsizetype reserve)
{
    m_out.reserve(reserve);
}

void IndentedJsonWriter::appendIndent(qsizetype depth)
{
    m_out.append(4 * depth, ' ');
}

void IndentedJsonWriter::beforeValue()
{
    // The key has already written the separator and indent, so its value follows on the same line.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    // A top-level value has no separator.
    if (m_counts.isEmpty())
        return;
    // The first member gets no separator; later ones get ",\n". With counts [2], the next member
    // writes ",\n" then four spaces and leaves [3].
    if (m_counts.last()++ > 0)
        m_out += ",\n";
    appendIndent(m_counts.size());
}

void IndentedJsonWriter::key(QLatin1String name)
{
    beforeValue();
    m_out += '"';
    // The Latin-1 name is copied without escaping, so it must hold no quote, backslash or control
    // character.
    m_out.append(name.data(), name.size());
    m_out += "\": ";
    m_afterKey = true;
}

void IndentedJsonWriter::key(const QString &name)
{
    beforeValue();
    appendString(name);
    m_out += ": ";
    m_afterKey = true;
}

void IndentedJsonWriter::beginObject()
{
    beforeValue();
    m_out += "{\n";
    m_counts.append(0);
}

void IndentedJsonWriter::beginArray()
{
    beforeValue();
    m_out += "[\n";
    m_counts.append(0);
}

void IndentedJsonWriter::close(char bracket)
{
    // After the pop, the closing bracket is indented at the parent's depth. An empty top-level
    // object comes out as "{\n}".
    if (m_counts.takeLast() > 0)
        m_out += '\n';
    appendIndent(m_counts.size());
    m_out += bracket;
}

void IndentedJsonWriter::endObject()
{
    close('}');
}

void IndentedJsonWriter::endArray()
{
    close(']');
}

void IndentedJsonWriter::value(const QString &text)
{
    beforeValue();
    appendString(text);
}

void IndentedJsonWriter::value(bool flag)
{
    beforeValue();
    m_out += flag ? "true" : "false";
}

void IndentedJsonWriter::value(int number)
{
    beforeValue();
    m_out += viaDocument(number);
}

void IndentedJsonWriter::appendString(const QString &text)
{
    if (hasLoneSurrogate(text)) {
        m_out += viaDocument(text);
        return;
    }
    static const char hex[] = "0123456789abcdef";
    // Room for the worst case (six bytes for an escaped control character), trimmed after.
    const qsizetype start = m_out.size();
    m_out.resize(start + 6 * text.size() + 2);
    char *dst = m_out.data() + start;
    *dst++ = '"';
    const char16_t *it = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = it + text.size();
    while (it != end) {
        const char16_t u = *it++;
        // Printable ASCII is copied as is; quote, backslash and control characters are escaped.
        if (u < 0x80) {
            if (u >= 0x20 && u != u'"' && u != u'\\') {
                *dst++ = char(u);
                continue;
            }
            *dst++ = '\\';
            switch (u) {
            case u'"':
                *dst++ = '"';
                break;
            case u'\\':
                *dst++ = '\\';
                break;
            case u'\b':
                *dst++ = 'b';
                break;
            case u'\f':
                *dst++ = 'f';
                break;
            case u'\n':
                *dst++ = 'n';
                break;
            case u'\r':
                *dst++ = 'r';
                break;
            case u'\t':
                *dst++ = 't';
                break;
            default:
                *dst++ = 'u';
                *dst++ = '0';
                *dst++ = '0';
                *dst++ = hex[u >> 4];
                *dst++ = hex[u & 0xf];
            }
        } else if (u < 0x800) {
            *dst++ = char(0xc0 | (u >> 6));
            *dst++ = char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u)) {
            // A pair: lone surrogates were sent the other way above.
            const char32_t ucs = QChar::surrogateToUcs4(u, *it++);
            *dst++ = char(0xf0 | (ucs >> 18));
            *dst++ = char(0x80 | ((ucs >> 12) & 0x3f));
            *dst++ = char(0x80 | ((ucs >> 6) & 0x3f));
            *dst++ = char(0x80 | (ucs & 0x3f));
        } else {
            *dst++ = char(0xe0 | (u >> 12));
            *dst++ = char(0x80 | ((u >> 6) & 0x3f));
            *dst++ = char(0x80 | (u & 0x3f));
        }
    }
    *dst++ = '"';
    // Cuts the worst-case room down to the bytes written.
    m_out.truncate(dst - m_out.constData());
}

QByteArray IndentedJsonWriter::take()
{
    // Appends the line break that follows the top level.
    m_out += '\n';
    return std::exchange(m_out, QByteArray());
}
