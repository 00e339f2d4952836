#include "tools/standin/DemoContent.h"

#include <QBuffer>
#include <QImage>
#include <QJsonObject>

#include <cmath>

namespace StandIn::DemoContent {
namespace {

// Builds one modelInfos entry; the three flags default to false, so only models that view, paint
// or reason need to pass them.
QJsonObject model(const char *name, const QString &showName, const QString &description, double rate,
                  bool viewer = false, bool painter = false, bool reason = false)
{
    return QJsonObject{{QStringLiteral("name"), QString::fromLatin1(name)},
                       {QStringLiteral("showName"), showName},
                       {QStringLiteral("description"), description},
                       {QStringLiteral("isViewer"), viewer},
                       {QStringLiteral("isPainter"), painter},
                       {QStringLiteral("withReason"), reason},
                       {QStringLiteral("priceRate"), rate}};
}

// Parallel with kThinks: answerFor uses one index into both arrays, so the two must keep the same
// length and order.
const char *const kAnswers[] = {
    "## 快速排序简介\n\n快速排序是一种**分治**算法：\n\n1. 选一个基准元素；\n2. 把小于基准的放左边，"
    "大于基准的放右边；\n3. 对两边递归排序。\n\n```cpp\nvoid quickSort(std::vector<int> &v, int lo, int hi)\n{\n"
    "    if (lo >= hi)\n        return;\n    int p = partition(v, lo, hi);\n    quickSort(v, lo, p - 1);\n"
    "    quickSort(v, p + 1, hi);\n}\n```\n\n平均时间复杂度为 O(n log n)，最坏情况为 O(n²)。",
    "好的，下面是一份周末出行的小清单：\n\n| 物品 | 说明 |\n|---|---|\n| 雨伞 | 山区天气多变 |\n"
    "| 充电宝 | 拍照耗电快 |\n| 饮用水 | 每人至少 1 升 |\n\n> 出发前记得查看天气预报。\n\n祝你旅途愉快！",
    "这是一个很好的问题。\n\n- **优点**：实现简单，易于维护；\n- **缺点**：数据量大时性能一般。\n\n"
    "如果需要更高的性能，可以考虑引入缓存，或把热点数据放进内存。需要我给出具体的示例代码吗？",
};

const char *const kThinks[] = {
    "用户想了解快速排序。先说明思路，再给出代码，最后说明复杂度。",
    "用户在准备出行，列一个表格比较清楚。",
    "这个问题需要比较优缺点，然后给出建议。",
};

} // namespace

// Rebuilt on every call, including each priceRate lookup. The lab service has no
// baseCompletionPrice, and its fail- prefixed model is treated by the server as a scenario.
QJsonArray serviceCatalogue()
{
    const QJsonObject general{
        {QStringLiteral("name"), QStringLiteral("岚舟通用")},
        {QStringLiteral("description"), QStringLiteral("日常问答与写作")},
        {QStringLiteral("warning"), QString()},
        {QStringLiteral("basePromptPrice"), 0.5},
        {QStringLiteral("baseCompletionPrice"), 1.5},
        {QStringLiteral("modelInfos"),
         QJsonArray{
             model("lan-lite", QStringLiteral("岚·轻量"), QStringLiteral("速度快，适合日常对话"), 0.5),
             model("lan-pro", QStringLiteral("岚·专业"), QStringLiteral("更强的推理与写作"), 1.5, true, false, true),
             model("lan-paint", QStringLiteral("岚·绘画"), QStringLiteral("根据描述生成图片"), 4, false, true)}}};
    const QJsonObject lab{
        {QStringLiteral("name"), QStringLiteral("实验室")},
        {QStringLiteral("description"), QStringLiteral("测试中的模型与异常场景")},
        {QStringLiteral("warning"), QStringLiteral("实验模型可能不稳定")},
        {QStringLiteral("basePromptPrice"), 1},
        {QStringLiteral("modelInfos"),
         QJsonArray{model("revoke", QStringLiteral("撤回演示"), QStringLiteral("回答会被撤回"), 1),
                    model("fail-RateLimited", QStringLiteral("限流演示"), QStringLiteral("返回限流错误"), 1),
                    model("silent", QStringLiteral("无响应演示"), QStringLiteral("服务器不回答"), 1)}}};
    return QJsonArray{general, lab};
}

double priceRate(const QString &name)
{
    // Linear search over every service's models; the first entry whose name matches exactly wins.
    for (const QJsonValue &service : serviceCatalogue()) {
        for (const QJsonValue &entry : service.toObject().value(QStringLiteral("modelInfos")).toArray()) {
            if (entry.toObject().value(QStringLiteral("name")).toString() == name)
                return entry.toObject().value(QStringLiteral("priceRate")).toDouble();
        }
    }
    // Unknown models, an empty name included, are priced at the base rate.
    return 1;
}

AnswerScript answerFor(const QString &question, const QString &model)
{
    // count is 3 here; the hash modulo count picks the answer, so equal question texts get the
    // same answer and reasoning.
    constexpr int count = int(sizeof(kAnswers) / sizeof(kAnswers[0]));
    const int index = int(qHash(question) % count);
    AnswerScript script;
    // lan-lite gets no reasoning text, so its completion count covers the answer alone.
    script.think = model == QLatin1String("lan-lite") ? QString() : QString::fromUtf8(kThinks[index]);
    script.answer = QString::fromUtf8(kAnswers[index]);
    // Token counts are made up from string lengths in UTF-16 units: the prompt is the question
    // plus 20, the completion is the answer plus the reasoning.
    script.promptTokens = int(question.size()) + 20;
    script.completionTokens = int(script.answer.size() + script.think.size());
    // Example: a 10-character question to lan-lite gives 30 prompt tokens; with a 100-character
    // answer, (15 + 150) / 100 × 0.5 = 0.825, which the next line rounds to 0.83.
    const double raw = (script.promptTokens * 0.5 + script.completionTokens * 1.5) / 100 * priceRate(model);
    script.points = std::round(raw * 100) / 100;
    return script;
}

QByteArray paintedPng(int seed, int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    // The seed only shifts the phases of three waves, so different seeds give differently tinted
    // gradients of the same shape, each spanning about one period across the image.
    const double phase = seed * 0.7;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double u = double(x) / size;
            const double v = double(y) / size;
            // 127 plus or minus 127 stays within 0 to 254, so every channel is a valid qRgb value.
            const int r = int(127 + 127 * std::sin(6.28 * u + phase));
            const int g = int(127 + 127 * std::sin(6.28 * v + phase * 1.3));
            const int b = int(127 + 127 * std::cos(6.28 * (u + v) / 2 + phase));
            image.setPixel(x, y, qRgb(r, g, b));
        }
    }
    QByteArray bytes;
    // The PNG is encoded into the byte array in memory rather than into a file.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString agreementText()
{
    return QStringLiteral("# 用户协议（演示）\n\n本服务为本地演示服务，仅用于体验客户端功能，不会保存任何对话内容。");
}

} // namespace StandIn::DemoContent
