/*
 * Reads the chat data JSON with simdjson into the same topics and records the QJsonDocument-based
 * reading builds, returning nothing whenever the document cannot be parsed or its result could
 * differ, with the bytes then left untouched for that reading. readChatDataFast parses, rejects
 * numbers the two parsers would read differently, takes the current topic and the topics array,
 * then frees the source bytes. readUnits hands topics to up to four threads, each with its own
 * TextMaker, and readUnit and readRecord map each topic's settings and records field by field.
 * Every string_view a TextMaker keeps points into the parsed document, which lives in
 * readChatDataFast until all topics are built.
 */
#include "chat/ChatDataFastRead.h"

#include "chat/ChatDataKeys.h"
#include "chat/ContentPart.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "chat/PictureStore.h"
#include "chat/RecordData.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QThread>
#include <QThreadPool>
#include <QVariant>

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The caller leaves at least this much spare capacity after the bytes so simdjson can read them in
// place.
static_assert(kChatDataReadPadding >= qsizetype(simdjson::SIMDJSON_PADDING));

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

// Threads that build topics at once; more gain little, as allocation is the bulk of the work.
constexpr int kMostThreads = 4;

// QJsonDocument keeps a whole number that fits a qint64 as an integer, reads any other number as a
// double and rejects one that underflows to zero. simdjson reads a larger whole number as unsigned
// and an underflow as zero, so a document holding either, any zero written as a double (it may be
// an underflow) or a subnormal double is left to QJsonDocument.
bool numbersReadAlike(element value)
{
    // Walks the whole document before anything is built, recursing into arrays and objects; the
    // first number that would read differently ends the walk. 18446744073709551615 is UINT64 and
    // fails; 0.0 and 1e-310 fail isnormal; 2.5 and the integer 0 pass.
    switch (value.type()) {
    case element_type::ARRAY:
        for (element child : array(value)) {
            if (!numbersReadAlike(child))
                return false;
        }
        return true;
    case element_type::OBJECT:
        for (const auto field : object(value)) {
            if (!numbersReadAlike(field.value))
                return false;
        }
        return true;
    case element_type::UINT64:
        return false;
    case element_type::DOUBLE:
        return std::isnormal(double(value));
    default:
        return true;
    }
}

// UTF-8 that simdjson validated, as UTF-16; returns the end of what was written. Runs of ASCII
// and of three-byte characters (most Chinese text) each take a loop of their own.
char16_t *decodeUtf8(const unsigned char *in, const unsigned char *end, char16_t *out)
{
    // Continuation bytes are read without bounds or pattern checks, relying on simdjson having
    // validated the UTF-8.
    while (in < end) {
        const unsigned lead = *in;
        if (lead < 0x80) {
            // Eight bytes at once while none has its top bit set; memcpy reads them with no
            // alignment demand. A word holding any non-ASCII byte falls to the byte loop below.
            while (end - in >= 8) {
                quint64 word;
                std::memcpy(&word, in, sizeof word);
                if (word & 0x8080808080808080ULL)
                    break;
                for (int i = 0; i < 8; ++i)
                    out[i] = in[i];
                in += 8;
                out += 8;
            }
            while (in < end && *in < 0x80)
                *out++ = *in++;
        } else if ((lead & 0xF0) == 0xE0) {
            // Stays in this loop while the next lead is again a three-byte lead, sparing the
            // dispatch for runs of Chinese text.
            do {
                *out++ = char16_t(((in[0] & 0x0F) << 12) | ((in[1] & 0x3F) << 6) | (in[2] & 0x3F));
                in += 3;
            } while (in < end && (*in & 0xF0) == 0xE0);
        } else if (lead < 0xE0) {
            *out++ = char16_t(((lead & 0x1F) << 6) | (in[1] & 0x3F));
            in += 2;
        } else {
            // A four-byte character is above U+FFFF and becomes a surrogate pair: U+1F600 less
            // 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            const char32_t point =
                ((lead & 0x07) << 18) | ((in[1] & 0x3F) << 12) | ((in[2] & 0x3F) << 6) | (in[3] & 0x3F);
            *out++ = char16_t(0xD800 + ((point - 0x10000) >> 10));
            *out++ = char16_t(0xDC00 + ((point - 0x10000) & 0x3FF));
            in += 4;
        }
    }
    return out;
}

// Builds the texts of one worker: every text in exactly its size, the short ones that repeat from
// record to record (roles, model names, usage keys and figures, part types) shared.
class TextMaker
{
public:
    // Decodes into a scratch buffer reused across calls, then copies exactly the units written
    // into the QString; an empty view gives a null QString.
    QString operator()(std::string_view utf8)
    {
        if (utf8.empty())
            return QString();
        // Each UTF-8 byte yields at most one UTF-16 unit, a four-byte character giving two; the <=
        // and +1 keep the buffer strictly larger.
        if (m_scratch.size() <= utf8.size())
            m_scratch.resize(utf8.size() + 1); // valid UTF-8 never takes more units than bytes
        const auto *in = reinterpret_cast<const unsigned char *>(utf8.data());
        const char16_t *end = decodeUtf8(in, in + utf8.size(), m_scratch.data());
        return QString(reinterpret_cast<const QChar *>(m_scratch.data()), end - m_scratch.data());
    }

    // Texts up to 48 bytes are looked up by their bytes and the first QString made for them is
    // returned again, so repeats share one buffer through Qt's implicit sharing; longer texts are
    // decoded every time.
    QString shared(std::string_view utf8)
    {
        if (utf8.size() > kLongestShared)
            return (*this)(utf8);
        const auto known = m_shared.find(utf8);
        if (known != m_shared.end())
            return known->second;
        QString text = (*this)(utf8);
        m_shared.emplace(utf8, text); // the view stays valid while the parsed document lives
        return text;
    }

private:
    static constexpr size_t kLongestShared = 48;
    std::vector<char16_t> m_scratch;
    std::unordered_map<std::string_view, QString> m_shared;
};

// The value as QJsonDocument would give it.
QJsonValue jsonValue(element value, TextMaker &text)
{
    // Object keys go through the shared cache and string values are decoded in full. UINT64 cannot
    // reach here, as numbersReadAlike turned such documents away; null and anything else become
    // Null.
    switch (value.type()) {
    case element_type::ARRAY: {
        QJsonArray items;
        for (element child : array(value))
            items.append(jsonValue(child, text));
        return items;
    }
    case element_type::OBJECT: {
        QJsonObject members;
        for (const auto field : object(value))
            members.insert(text.shared(field.key), jsonValue(field.value, text)); // the last of a key wins
        return members;
    }
    case element_type::INT64:
        return QJsonValue(qint64(int64_t(value)));
    case element_type::DOUBLE:
        return QJsonValue(double(value));
    case element_type::STRING:
        return text(std::string_view(value));
    case element_type::BOOL:
        return bool(value);
    default:
        return QJsonValue(QJsonValue::Null);
    }
}

// The last value of each key of an object, as QJsonObject keeps them.
template<size_t N> struct Fields
{
    // Default elements stand in for absent fields; present says which slots were filled.
    element values[N];
    bool present[N] = {};

    bool has(size_t i) const { return present[i]; }
    bool isString(size_t i) const { return present[i] && values[i].is_string(); }
    // An absent or non-string field gives an empty view, which TextMaker turns into a null
    // QString, so a field of the wrong type reads as missing.
    std::string_view string(size_t i) const { return isString(i) ? std::string_view(values[i]) : std::string_view(); }
    // fallback applies when the field is absent or not a boolean; a string "true" does not count.
    bool flag(size_t i, bool fallback) const { return present[i] && values[i].is_bool() ? bool(values[i]) : fallback; }
    bool isArray(size_t i) const { return present[i] && values[i].is_array(); }
    bool isObject(size_t i) const { return present[i] && values[i].is_object(); }
};

// Compares every member's key with each wanted key in turn; a later member with the same key
// overwrites the earlier one, as QJsonObject would. Anything but an object leaves every field
// absent.
template<size_t N> Fields<N> fieldsOf(element value, const std::string_view (&keys)[N])
{
    Fields<N> fields;
    if (!value.is_object())
        return fields;
    for (const auto field : object(value)) {
        for (size_t i = 0; i < N; ++i) {
            if (field.key == keys[i]) {
                fields.values[i] = field.value;
                fields.present[i] = true;
                break;
            }
        }
    }
    return fields;
}

// Strings come back as they are; other values go through QJsonValue and QVariant, so the integer
// 42 becomes "42".
QString valueAsText(element value, TextMaker &text)
{
    if (value.is_string())
        return text.shared(std::string_view(value));
    return jsonValue(value, text).toVariant().toString();
}

// Each part's type goes through the shared cache while its content is decoded in full; a part that
// is not an object, or lacks a key, gives empty texts.
QList<ContentPart> partsOf(element parts, std::string_view typeKey, std::string_view contentKey, TextMaker &text)
{
    const std::string_view keys[] = {typeKey, contentKey};
    QList<ContentPart> read;
    read.reserve(qsizetype(array(parts).size()));
    for (element part : array(parts)) {
        const auto fields = fieldsOf(part, keys);
        read.append({text.shared(fields.string(0)), text(fields.string(1))});
    }
    return read;
}

// RecordData::fromJson over the parsed document.
RecordData readRecord(element value, TextMaker &text)
{
    // The enumerators index keys below, so the two lists must keep the same order; KeyCount sizes
    // the array.
    enum Key {
        Guid,
        Answer,
        Reason,
        PostImageUrl,
        DownloadImageUrl,
        Role,
        ModelInfo,
        IsImage,
        IsSelected,
        IsModelAnswer,
        AnswerEnd,
        AskContents,
        Ask,
        Info,
        ExchangeInfo,
        Prompt,
        Completion,
        Total,
        OlderPrompt,
        OlderCompletion,
        OlderTotal,
        LocalImageFile,
        KeyCount
    };
    static constexpr std::string_view keys[KeyCount] = {RecordKey::Guid,
                                                        RecordKey::Answer,
                                                        RecordKey::Reason,
                                                        RecordKey::PostImageUrl,
                                                        RecordKey::DownloadImageUrl,
                                                        RecordKey::Role,
                                                        RecordKey::ModelInfo,
                                                        RecordKey::IsImage,
                                                        RecordKey::IsSelected,
                                                        RecordKey::IsModelAnswer,
                                                        RecordKey::AnswerEnd,
                                                        RecordKey::AskContents,
                                                        RecordKey::Ask,
                                                        RecordKey::Info,
                                                        RecordKey::ExchangeInfo,
                                                        UsageKey::Prompt,
                                                        UsageKey::Completion,
                                                        UsageKey::Total,
                                                        UsageKey::OlderPrompt,
                                                        UsageKey::OlderCompletion,
                                                        UsageKey::OlderTotal,
                                                        RecordKey::LocalImageFile};
    const auto fields = fieldsOf(value, keys);

    RecordData record;
    record.GUID = text(fields.string(Guid));
    record.Answer = text(fields.string(Answer));
    record.Reason = text(fields.string(Reason));
    record.PostImageUrl = text(fields.string(PostImageUrl));
    record.DownloadImageUrl = text(fields.string(DownloadImageUrl));
    record.LocalImageFile = PictureStore::plainNameOrEmpty(text(fields.string(LocalImageFile)));
    record.Role = text.shared(fields.string(Role));
    record.ModelInfo = text.shared(fields.string(ModelInfo));
    record.IsImage = fields.flag(IsImage, false);
    record.IsSelected = fields.flag(IsSelected, false);
    record.IsModelAnswer = fields.flag(IsModelAnswer, false);
    record.AnswerEnd = answerEndingFromText(text.shared(fields.string(AnswerEnd)));

    // Parts come in one of two layouts: a plain array, or an object whose items array holds them
    // under other key names; any other type leaves AskContents empty.
    if (fields.isArray(AskContents)) {
        record.AskContents =
            normaliseParts(partsOf(fields.values[AskContents], RecordKey::PartType, RecordKey::PartContent, text));
    } else if (fields.isObject(AskContents)) {
        static constexpr std::string_view itemsKey[] = {RecordKey::Items};
        const auto items = fieldsOf(fields.values[AskContents], itemsKey);
        if (items.isArray(0))
            record.AskContents =
                normaliseParts(partsOf(items.values[0], RecordKey::ItemType, RecordKey::ItemContent, text));
    }

    record.Ask = text(fields.string(Ask));
    // The two forms of the question fill each other: an empty Ask is rebuilt from the parts, and a
    // non-empty Ask with no parts gives parts parsed from it.
    if (record.Ask.isEmpty())
        record.Ask = partsToPlainText(record.AskContents);
    else if (record.AskContents.isEmpty())
        record.AskContents = partsFromHtml(record.Ask);

    // When Info is present the exchange info is ignored, even if Info is not an object, in which
    // case no usage object is read at all.
    const Key usage = fields.has(Info) ? Info : ExchangeInfo;
    if (fields.isObject(usage)) {
        for (const auto field : object(fields.values[usage]))
            record.Info.insert(text.shared(field.key), valueAsText(field.value, text));
    }
    // Usage figures at the record's top level fill only names the usage object did not already
    // carry, so the usage object wins on a clash.
    for (const Key key : {Prompt, Completion, Total, OlderPrompt, OlderCompletion, OlderTotal}) {
        if (!fields.has(key))
            continue;
        const QString name = text.shared(keys[key]);
        if (!record.Info.contains(name))
            record.Info.insert(name, valueAsText(fields.values[key], text));
    }
    return record;
}

// MChatUnit::fromJson over the parsed document: the settings through it, the records here.
MChatUnit *readUnit(element value, TextMaker &text, bool *olderLayout)
{
    // Held until it is whole: a record that cannot be made (no memory) must not leak the topic.
    auto unit = std::make_unique<MChatUnit>();
    // Every member other than the two record lists goes to MChatUnit::fromJson as settings.
    QJsonObject settings;
    element records;
    element olderRecords;
    bool hasRecords = false;
    bool hasOlderRecords = false;
    if (value.is_object()) {
        for (const auto field : object(value)) {
            if (field.key == TopicKey::Records) {
                records = field.value;
                hasRecords = true;
            } else if (field.key == TopicKey::OlderRecords) {
                olderRecords = field.value;
                hasOlderRecords = true;
            } else {
                settings.insert(text.shared(field.key), jsonValue(field.value, text));
            }
        }
    }
    unit->fromJson(settings);
    *olderLayout = hasOlderRecords;

    // Records is taken when it is a non-empty array, else the older list if it is an array, even
    // an empty one, else no records are read. olderLayout only reports that the older key was
    // present, whichever list was read.
    element chosen;
    bool any = false;
    if (hasRecords && records.is_array() && array(records).size() > 0) {
        chosen = records;
        any = true;
    } else if (hasOlderRecords && olderRecords.is_array()) {
        chosen = olderRecords;
        any = true;
    }
    // Each record is given the unit as parent while unique_ptr still holds the unit.
    if (any) {
        for (element recordValue : array(chosen))
            unit->addRecord(new MessageRecord(readRecord(recordValue, text), unit.get()));
    }
    return unit.release();
}

// Builds the topics on a few threads at once, each taking the next topic not yet taken; a topic
// is moved to home by the thread that built it. An exception of any thread reaches the caller,
// with every topic built so far deleted.
QList<MChatUnit *> readUnits(array values, QThread *home, int *olderLayoutTopics)
{
    // Copied to a vector so workers can take topics by index; each result lands in units at its
    // own index, so topic order does not depend on which thread built what.
    std::vector<element> elements;
    elements.reserve(values.size());
    for (element value : values)
        elements.push_back(value);
    std::vector<MChatUnit *> units(elements.size(), nullptr);
    // char rather than bool: std::vector<bool> packs flags into shared words, and workers write
    // different entries at once.
    std::vector<char> olderLayout(elements.size(), 0);
    std::atomic<size_t> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    const auto work = [&] {
        try {
            TextMaker text;
            // next++ hands out each index once; an index past the end stops the worker.
            for (size_t i = next++; i < elements.size(); i = next++) {
                bool older = false;
                units[i] = readUnit(elements[i], text, &older);
                olderLayout[i] = older;
                // Moved by the worker that built it, because Qt only lets an object's own thread
                // push it to another thread.
                units[i]->moveToThread(home);
            }
        } catch (...) {
            // Setting next to the end makes the other workers stop after the topic each is
            // building; if several fail, the last to take the lock is the one rethrown.
            next = elements.size();
            const std::lock_guard<std::mutex> lock(failureLock);
            failure = std::current_exception();
        }
    };
    // At most kMostThreads and no more than there are topics, the calling thread included: 10
    // topics on 8 cores give 4 threads, three in the pool plus the caller. With no topics this is
    // 0, and only the caller's run happens, finding nothing.
    const int threads =
        int(std::min<size_t>(elements.size(), size_t(qBound(1, QThread::idealThreadCount(), kMostThreads))));
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(threads - 1, 1));
    for (int i = 1; i < threads; ++i)
        pool.start(work);
    work();
    // Must come before units or failure is read, as pool workers write both.
    pool.waitForDone();
    if (failure) {
        // Entries never built are still null, and deleting null does nothing.
        for (MChatUnit *unit : units)
            delete unit;
        std::rethrow_exception(failure);
    }
    *olderLayoutTopics = int(std::count(olderLayout.begin(), olderLayout.end(), 1));
    return QList<MChatUnit *>(units.begin(), units.end());
}

} // namespace

std::optional<ChatDataRead> readChatDataFast(QByteArray &bytes, QThread *home)
{
    // The parser owns the parsed document; it lives until this function returns, keeping every
    // element and every shared string_view valid while topics are built.
    simdjson::dom::parser parser;
    // With enough spare capacity the bytes are parsed where they are; otherwise the last argument
    // lets simdjson copy them into a padded buffer of its own.
    const bool padded = bytes.capacity() - bytes.size() >= kChatDataReadPadding;
    element root;
    if (parser.parse(bytes.constData(), size_t(bytes.size()), !padded).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    // Returning before bytes is cleared leaves the caller its data for the slower reading.
    if (!root.is_object() || !numbersReadAlike(root))
        return std::nullopt;
    static constexpr std::string_view rootKeys[] = {ChatDataKey::CurrentTopic, ChatDataKey::Topics};
    const auto fields = fieldsOf(root, rootKeys);
    if (fields.has(1) && !fields.isArray(1))
        return std::nullopt; // damaged: the reason is worded by the other reader
    bytes = QByteArray();    // the parsed document holds all that is needed from here on

    ChatDataRead read;
    read.status = ChatDataRead::Status::Loaded;
    // Slot 0 is the current topic and slot 1 the topics in rootKeys; a missing or non-string
    // current topic gives an empty GUID.
    read.currentGuid = TextMaker()(fields.string(0));
    // Without a topics member the read still counts as loaded, with no topics.
    if (!fields.has(1))
        return read;
    // Topics are added in document order, and records sums the records of every topic.
    for (MChatUnit *unit : readUnits(array(fields.values[1]), home, &read.olderLayoutTopics)) {
        read.records += unit->recordCount();
        read.addUnit(unit);
    }
    return read;
}
