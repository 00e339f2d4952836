#include "chat/exchange/RecordImportParser.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonValue>

#include <nlohmann/json.hpp>

#include <istream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace RecordExchange {
namespace {

using Json = nlohmann::json;

// Qt's JSON reader refuses deeper nesting, and so does this one.
constexpr int kMaxDepth = 1024;

// The reader keeps the buffer of its longest string so far; past this it is given back.
constexpr std::size_t kKeptStringCapacity = 1024 * 1024;

// The bytes of UTF-8 text that make at most `units` UTF-16 code units, cut between characters.
std::size_t utf8PrefixOfUnits(const std::string &text, qsizetype units)
{
    qsizetype counted = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const uchar byte = uchar(text[i]);
        if ((byte & 0xc0) == 0x80)
            continue; // a continuation byte
        counted += byte >= 0xf0 ? 2 : 1;
        if (counted > units)
            return i;
    }
    return text.size();
}

// Rewrites, inside strings, what Qt's JSON reader takes and this one would refuse: a control
// character written raw is escaped, and an escaped surrogate without its other half (QJsonDocument
// writes one for a character cut in two) becomes U+FFFD. Keeps its place from one part to the next.
class StringMender
{
public:
    void mend(const char *bytes, qint64 count, std::vector<char> &out)
    {
        m_out = &out;
        for (qint64 i = 0; i < count; ++i)
            take(bytes[i]);
    }

private:
    void take(char c)
    {
        if (!m_inString) {
            m_inString = c == '"';
            m_out->push_back(c);
        } else if (!m_held.empty() || c == '\\') {
            m_held.push_back(c);
            resolveEscape();
        } else if (c == '"') {
            m_inString = false;
            m_out->push_back(c);
        } else if (uchar(c) < 0x20) {
            putEscaped(uchar(c));
        } else {
            m_out->push_back(c);
        }
    }

    // m_held is an escape begun with a backslash, perhaps an escaped high surrogate and the
    // escape after it; it is handed on once it is known to be whole.
    void resolveEscape()
    {
        if (m_held.size() < 2)
            return;
        if (m_held[1] != 'u') {
            release();
            return;
        }
        const int first = hexAt(2);
        if (first == kIncomplete)
            return;
        if (first == kNotHex || first < 0xd800 || first > 0xdfff) {
            release();
            return;
        }
        if (first >= 0xdc00) {
            m_held.clear();
            putEscaped(0xfffd);
            return;
        }
        // A high surrogate: whole only with an escaped low one after it.
        if (m_held.size() == 6)
            return;
        const bool escapeFollows = m_held[6] == '\\' && (m_held.size() == 7 || m_held[7] == 'u');
        const int second = escapeFollows && m_held.size() > 7 ? hexAt(8) : kIncomplete;
        if (escapeFollows && second == kIncomplete)
            return;
        if (escapeFollows && second >= 0xdc00 && second <= 0xdfff) {
            release();
            return;
        }
        const std::string after(m_held.begin() + 6, m_held.end());
        m_held.clear();
        putEscaped(0xfffd);
        for (const char c : after)
            take(c);
    }

    static constexpr int kIncomplete = -1;
    static constexpr int kNotHex = -2;

    // The four hex digits from at on, kIncomplete while they have not all come.
    int hexAt(std::size_t at) const
    {
        int value = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            if (i >= m_held.size())
                return kIncomplete;
            const int digit = hexDigit(m_held[i]);
            if (digit < 0)
                return kNotHex;
            value = value * 16 + digit;
        }
        return value;
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        const char lower = char(c | 0x20);
        return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
    }

    void release()
    {
        m_out->insert(m_out->end(), m_held.begin(), m_held.end());
        m_held.clear();
    }

    void putEscaped(int unit)
    {
        static const char hex[] = "0123456789abcdef";
        m_out->insert(m_out->end(), {'\\', 'u', hex[(unit >> 12) & 0xf], hex[(unit >> 8) & 0xf], hex[(unit >> 4) & 0xf],
                                     hex[unit & 0xf]});
    }

    std::vector<char> *m_out = nullptr;
    bool m_inString = false;
    std::string m_held;
};

// Hands the device to the JSON reader a part at a time, mended, and notes why the input ended.
class DeviceBuffer : public std::streambuf
{
public:
    DeviceBuffer(QIODevice *device, qint64 maxBytes, const std::function<bool(qint64)> &keepGoing)
        : m_device(device)
        , m_maxBytes(maxBytes)
        , m_keepGoing(keepGoing)
        , m_chunk(std::size_t(kImportChunkBytes))
    {
        m_handed.reserve(std::size_t(kImportChunkBytes));
    }

    // Empty when the device simply came to its end.
    const std::optional<Platform::Failure> &stop() const { return m_stop; }

protected:
    int_type underflow() override
    {
        // A part may be held back whole by the mender when it is only the start of an escape.
        while (!m_stop) {
            // One byte past the limit tells a file that is too large from one that ends there.
            const qint64 room = m_maxBytes - m_read;
            const qint64 wanted = room >= kImportChunkBytes ? kImportChunkBytes : room + 1;
            const qint64 got = m_device->read(m_chunk.data(), wanted);
            if (got < 0) {
                m_stop =
                    Platform::Failure{Platform::ErrorKind::Io, QStringLiteral("无法读取文件"), m_device->errorString()};
                break;
            }
            if (got == 0)
                break;
            m_read += got;
            if (m_read > m_maxBytes) {
                m_stop = Platform::Failure{Platform::ErrorKind::TooLarge, QStringLiteral("文件过大"), {}};
                break;
            }
            if (m_keepGoing && !m_keepGoing(m_read)) {
                m_stop = Platform::Failure{Platform::ErrorKind::Cancelled, QStringLiteral("已取消"), {}};
                break;
            }
            m_handed.clear();
            m_mender.mend(m_chunk.data(), got, m_handed);
            if (!m_handed.empty()) {
                setg(m_handed.data(), m_handed.data(), m_handed.data() + m_handed.size());
                return traits_type::to_int_type(*gptr());
            }
        }
        return traits_type::eof();
    }

private:
    QIODevice *m_device;
    qint64 m_maxBytes;
    const std::function<bool(qint64)> &m_keepGoing;
    std::vector<char> m_chunk;
    std::vector<char> m_handed;
    StringMender m_mender;
    qint64 m_read = 0;
    std::optional<Platform::Failure> m_stop;
};

// Builds one JSON value from the reader's events, as QJsonDocument would have read it.
class ValueBuilder
{
public:
    void open(bool object) { m_frames.push_back(Frame{object, {}, {}, {}}); }
    void key(QString key) { m_frames.back().key = std::move(key); }
    void add(const QJsonValue &value)
    {
        Frame &frame = m_frames.back();
        if (frame.object)
            frame.members.insert(frame.key, value); // a repeated member: the last one wins
        else
            frame.elements.append(value);
    }
    void close()
    {
        Frame done = std::move(m_frames.back());
        m_frames.pop_back();
        add(done.object ? QJsonValue(done.members) : QJsonValue(done.elements));
    }
    QJsonObject finish()
    {
        QJsonObject object = std::move(m_frames.back().members);
        m_frames.pop_back();
        return object;
    }

private:
    struct Frame
    {
        bool object;
        QJsonObject members;
        QJsonArray elements;
        QString key;
    };
    std::vector<Frame> m_frames;
};

// Follows the shape of the file and builds the record objects the sink wants. The names are the
// reader's event interface.
class RecordHandler
{
public:
    explicit RecordHandler(const RecordStreamSink &sink)
        : m_sink(sink)
    {}

    bool holdsRecords() const { return m_root == Root::Array || (m_root == Root::Object && m_selectionsIsArray); }
    qsizetype recordCount() const { return m_count; }

    bool null()
    {
        return scalar([] { return QJsonValue(QJsonValue::Null); });
    }
    bool boolean(bool value)
    {
        return scalar([value] { return QJsonValue(value); });
    }
    bool number_integer(Json::number_integer_t value)
    {
        return scalar([value] { return QJsonValue(qint64(value)); });
    }
    bool number_unsigned(Json::number_unsigned_t value)
    {
        // As Qt reads them: integers beyond qint64 become doubles.
        return scalar([value] {
            return value <= Json::number_unsigned_t(std::numeric_limits<qint64>::max()) ? QJsonValue(qint64(value))
                                                                                        : QJsonValue(double(value));
        });
    }
    bool number_float(Json::number_float_t value, const Json::string_t &)
    {
        return scalar([value] { return QJsonValue(value); });
    }
    bool string(Json::string_t &value)
    {
        const bool kept = scalar([this, &value] { return QJsonValue(bounded(value)); });
        release(value);
        return kept;
    }
    bool binary(Json::binary_t &) { return false; }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool key(Json::string_t &key)
    {
        if (m_depth == 1 && m_root == Root::Object)
            m_selectionsNext = key == "RecordSelections";
        else if (m_building)
            m_builder.key(bounded(key));
        release(key);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

private:
    enum class Root { None, Array, Object, Other };

    // UTF-8 bytes are never fewer than the UTF-16 units they make: only a long string is measured.
    // The reader has checked the bytes are UTF-8.
    QString bounded(const Json::string_t &text) const
    {
        if (qsizetype(text.size()) <= m_sink.maxStringChars)
            return QString::fromStdString(text);
        const std::size_t bytes = utf8PrefixOfUnits(text, m_sink.maxStringChars + 2);
        return QString::fromUtf8(text.data(), qsizetype(bytes));
    }

    // The reader's buffer of the string just read: a large one is not kept for the next string.
    static void release(Json::string_t &buffer)
    {
        if (buffer.capacity() > kKeptStringCapacity)
            Json::string_t().swap(buffer);
    }

    template<typename Make> bool scalar(Make make)
    {
        if (m_depth == 0)
            m_root = Root::Other;
        else if (atSelectionsValue())
            selectionsAre(false);
        else if (m_building)
            m_builder.add(make());
        return true;
    }

    bool open(bool object)
    {
        if (m_depth >= kMaxDepth)
            return false;
        if (m_depth == 0) {
            m_root = object ? Root::Object : Root::Array;
            if (!object)
                m_recordsDepth = 1;
        } else if (atSelectionsValue()) {
            selectionsAre(!object);
        } else if (m_depth == m_recordsDepth) {
            // An element of the records array; only objects are records.
            if (object)
                m_building = ++m_count <= m_sink.build;
            if (m_building)
                m_builder.open(object);
        } else if (m_building) {
            m_builder.open(object);
        }
        ++m_depth;
        return true;
    }

    bool close()
    {
        --m_depth;
        if (m_building) {
            if (m_depth == m_recordsDepth) {
                m_building = false;
                if (m_sink.take)
                    m_sink.take(m_builder.finish());
            } else {
                m_builder.close();
            }
        }
        if (m_depth == m_recordsDepth - 1)
            m_recordsDepth = -1;
        return true;
    }

    bool atSelectionsValue() const { return m_depth == 1 && m_root == Root::Object && m_selectionsNext; }

    // A "RecordSelections" member begins; as in a JSON object, a later one replaces an earlier.
    void selectionsAre(bool array)
    {
        m_selectionsNext = false;
        m_selectionsIsArray = array;
        m_recordsDepth = array ? 2 : -1;
        m_count = 0;
        if (m_sink.restart)
            m_sink.restart();
    }

    const RecordStreamSink &m_sink;
    Root m_root = Root::None;
    int m_depth = 0;
    // The depth of the elements of the records array; -1 outside it.
    int m_recordsDepth = -1;
    bool m_selectionsNext = false;
    bool m_selectionsIsArray = false;
    qsizetype m_count = 0;
    bool m_building = false;
    ValueBuilder m_builder;
};

} // namespace

Platform::Result<qsizetype> readRecordStream(QIODevice *device, qint64 maxBytes, const RecordStreamSink &sink)
{
    DeviceBuffer buffer(device, maxBytes, sink.keepGoing);
    std::istream input(&buffer);
    RecordHandler handler(sink);
    const bool parsed = Json::sax_parse(input, &handler);

    if (buffer.stop())
        return *buffer.stop();
    if (!parsed || !handler.holdsRecords())
        return Platform::Failure{Platform::ErrorKind::Parse, QStringLiteral("文件内容不是记录数组"), {}};
    return handler.recordCount();
}

} // namespace RecordExchange
