#pragma once

#include "tools/standin/StreamScenarios.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>

namespace StandIn::DemoContent {

// The catalogue of "AI/v2/GetServiceModel": services with their models and prices.
QJsonArray serviceCatalogue();
// The price factor of a model (1 when unknown).
double priceRate(const QString &model);
// A realistic markdown answer with reasoning, chosen by the question text.
AnswerScript answerFor(const QString &question, const QString &model);
// The painted picture: a PNG of size x size pixels with colours derived from the seed.
QByteArray paintedPng(int seed, int size = 256);
QString agreementText();

} // namespace StandIn::DemoContent
