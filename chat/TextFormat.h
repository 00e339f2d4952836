#pragma once

#include <QString>

// Price of a model relative to a base price ("1.5x", "免费", "0.20元/张"; "-" when unknown).
QString formatModelPrice(double price, bool hasPrice, double base, bool hasBase, bool isImageModel);
QString formatPriceRatio(double price, bool hasPrice, double base, bool hasBase);

// Points with at most two decimals ("12.5", "3"); "-" when there is no number.
QString formatPoints(const QString &numberText);
QString formatPoints(double value, bool valid);

double parseDouble(const QString &text, bool *ok = nullptr);
QString trimTrailingZeros(const QString &text);

QString composeAnswerFooter(const QString &service, const QString &model);
QString modelInfoLabel();
