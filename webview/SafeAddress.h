#pragma once

#include <QStringView>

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
