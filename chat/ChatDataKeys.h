#pragma once

#include <QLatin1String>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <string_view>

// A member name of the stored JSON, in the forms the lenient reader (QJsonObject), the fast reader
// (simdjson) and the writer need.
class JsonKey
{
public:
    template<std::size_t N>
    constexpr JsonKey(const char (&text)[N])
        : m_text(text)
        , m_size(N - 1)
    {}

    constexpr operator std::string_view() const { return {m_text, m_size}; }
    constexpr operator QLatin1String() const { return QLatin1String(m_text, qsizetype(m_size)); }
    QString toString() const { return QString(QLatin1String(*this)); }

private:
    const char *m_text;
    std::size_t m_size;
};

// Every member name of the chat data file ("mChatData.json") and of the record exchange files,
// spelled once. Names read only from older files stay here too.
namespace ChatDataKey {
inline constexpr JsonKey CurrentTopic{"CurrentChatUnitGUID"};
inline constexpr JsonKey Topics{"MChatUnits"};
} // namespace ChatDataKey

namespace TopicKey {
inline constexpr JsonKey AnswerCache{"AnswerCache"};
inline constexpr JsonKey AskCache{"AskCache"};
inline constexpr JsonKey AskWrapCache{"AskWrapCache"};
inline constexpr JsonKey ChatGuid{"ChatGuid"};
inline constexpr JsonKey ChatTitle{"ChatTitle"};
inline constexpr JsonKey DraftAsk{"DraftAsk"};
inline constexpr JsonKey DraftParticipate{"DraftParticipate"};
inline constexpr JsonKey InvokingGuid{"InvokingGuid"};
inline constexpr JsonKey IsPainter{"IsPainter"};
inline constexpr JsonKey IsPinned{"IsPinned"};
inline constexpr JsonKey IsViewer{"IsViewer"};
inline constexpr JsonKey LimitCache{"LimitCache"};
inline constexpr JsonKey RawAnswerCache{"RawAnswerCache"};
inline constexpr JsonKey Records{"Records"};
inline constexpr JsonKey Role{"Role"};
inline constexpr JsonKey RoleHandlingGuid{"RoleHandlingGuid"};
inline constexpr JsonKey SelectedModel{"SelectedModel"};
inline constexpr JsonKey SelectedModelShowName{"SelectedModelShowName"};
inline constexpr JsonKey SelectedService{"SelectedService"};
inline constexpr JsonKey ShowAsk{"ShowAsk"};
inline constexpr JsonKey ShowReason{"ShowReason"};
inline constexpr JsonKey ShowRole{"ShowRole"};
inline constexpr JsonKey ThinkCache{"ThinkCache"};
inline constexpr JsonKey ThinkEffortCache{"ThinkEffortCache"};
// Older names, only read; the records' list also heads the exchange files.
inline constexpr JsonKey OlderInvokingGuid{"InvokingGUID"};
inline constexpr JsonKey OlderIsPainter{"Painter"};
inline constexpr JsonKey OlderIsViewer{"Viewer"};
inline constexpr JsonKey OlderRecords{"RecordSelections"};
inline constexpr JsonKey OlderRoleHandlingGuid{"RoleHandlingGUID"};
} // namespace TopicKey

namespace RecordKey {
inline constexpr JsonKey Answer{"Answer"};
inline constexpr JsonKey AnswerEnd{"AnswerEnd"};
inline constexpr JsonKey Ask{"Ask"};
inline constexpr JsonKey AskContents{"AskContents"};
inline constexpr JsonKey DownloadImageUrl{"DownloadImageUrl"};
inline constexpr JsonKey Guid{"GUID"};
inline constexpr JsonKey Info{"Info"};
inline constexpr JsonKey IsImage{"IsImage"};
inline constexpr JsonKey IsModelAnswer{"IsModelAnswer"};
inline constexpr JsonKey IsSelected{"IsSelected"};
inline constexpr JsonKey LocalImageFile{"LocalImageFile"};
inline constexpr JsonKey ModelInfo{"ModelInfo"};
inline constexpr JsonKey PostImageUrl{"PostImageUrl"};
inline constexpr JsonKey Reason{"Reason"};
inline constexpr JsonKey Role{"Role"};
// A part of the question in the data file.
inline constexpr JsonKey PartContent{"PartContent"};
inline constexpr JsonKey PartType{"PartType"};
// The usage under its name in exchange files and older data files.
inline constexpr JsonKey ExchangeInfo{"info"};
// The question's parts in exchange files and older data files: {"Items": [{"Order", "Type", "Content"}]}.
inline constexpr JsonKey Items{"Items"};
inline constexpr JsonKey ItemContent{"Content"};
inline constexpr JsonKey ItemOrder{"Order"};
inline constexpr JsonKey ItemType{"Type"};
} // namespace RecordKey

// Members of a record's usage ("Info"). Older files keep the first three, or the *Consume ones, on
// the record itself.
namespace UsageKey {
inline constexpr JsonKey Completion{"Completion"};
inline constexpr JsonKey Points{"Points"};
inline constexpr JsonKey PointsCompletion{"PointsCompletion"};
inline constexpr JsonKey PointsPrompt{"PointsPrompt"};
inline constexpr JsonKey Prompt{"Prompt"};
inline constexpr JsonKey Total{"Total"};
inline constexpr JsonKey OlderCompletion{"CompletionConsume"};
inline constexpr JsonKey OlderPrompt{"PromptConsume"};
inline constexpr JsonKey OlderTotal{"TotalConsume"};
} // namespace UsageKey
