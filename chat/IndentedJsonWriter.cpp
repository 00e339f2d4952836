#include "chat/IndentedJsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// What QJsonDocument writes for a single value, for the rare cases not worth copying its rules.
QByteArray viaDocument(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

bool hasLoneSurrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!c.isSurrogate())
            continue;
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
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_counts.isEmpty())
        return;
    if (m_counts.last()++ > 0)
        m_out += ",\n";
    appendIndent(m_counts.size());
}

void IndentedJsonWriter::key(QLatin1String name)
{
    beforeValue();
    m_out += '"';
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
    m_out += '"';
    const char16_t *it = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = it + text.size();
    while (it != end) {
        // Copy a run of plain ASCII at once.
        const char16_t *run = it;
        while (it != end && *it < 0x80 && *it >= 0x20 && *it != u'"' && *it != u'\\')
            ++it;
        if (it != run) {
            const qsizetype start = m_out.size();
            m_out.resize(start + (it - run));
            char *dst = m_out.data() + start;
            for (const char16_t *c = run; c != it; ++c)
                *dst++ = char(*c);
        }
        if (it == end)
            break;
        const char16_t u = *it++;
        if (u < 0x80) {
            m_out += '\\';
            switch (u) {
            case u'"':
                m_out += '"';
                break;
            case u'\\':
                m_out += '\\';
                break;
            case u'\b':
                m_out += 'b';
                break;
            case u'\f':
                m_out += 'f';
                break;
            case u'\n':
                m_out += 'n';
                break;
            case u'\r':
                m_out += 'r';
                break;
            case u'\t':
                m_out += 't';
                break;
            default:
                m_out += "u00";
                m_out += hex[u >> 4];
                m_out += hex[u & 0xf];
            }
        } else if (QChar::isHighSurrogate(u)) {
            const char32_t ucs = QChar::surrogateToUcs4(u, *it++);
            m_out += char(0xf0 | (ucs >> 18));
            m_out += char(0x80 | ((ucs >> 12) & 0x3f));
            m_out += char(0x80 | ((ucs >> 6) & 0x3f));
            m_out += char(0x80 | (ucs & 0x3f));
        } else if (u < 0x800) {
            m_out += char(0xc0 | (u >> 6));
            m_out += char(0x80 | (u & 0x3f));
        } else {
            m_out += char(0xe0 | (u >> 12));
            m_out += char(0x80 | ((u >> 6) & 0x3f));
            m_out += char(0x80 | (u & 0x3f));
        }
    }
    m_out += '"';
}

QByteArray IndentedJsonWriter::take()
{
    m_out += '\n';
    return std::exchange(m_out, QByteArray());
}
