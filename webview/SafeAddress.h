#pragma once

#include <QString>
#include <QStringView>

#include <QtGlobal>

// Whether an address (as written in an attribute, entities and all) may stay in a link or an
// image. Entities are decoded and white space and control characters dropped before the scheme
// is read, so "JaVa&#x09;script:" counts as javascript. An address without a scheme (relative)
// is allowed.

// http, https and mailto.
bool isAllowedLinkAddress(QStringView address);
// http, https and data:image/...
bool isAllowedImageAddress(QStringView address);
// http or https: an image the page fetches from elsewhere, only once the reader asks for it.
bool isRemoteImageAddress(QStringView address);

// A picture written into the address (data:) decodes at the size its header declares, so one of a
// few kilobytes can ask the page for gigabytes: at most this many pixels and bytes are shown.
constexpr qint64 kMaxDataPicturePixels = 40 * 1000 * 1000;
constexpr qint64 kMaxDataPictureBytes = 10 * 1024 * 1024;
// Why the picture of a data: address may not be shown (Chinese, for the reader); empty for any
// other address, for a PNG, JPEG, GIF or WebP within the bounds, and for bytes no decoder reads.
QString refusedDataPicture(QStringView address);
