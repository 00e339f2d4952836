#pragma once

#include <QByteArray>
#include <QSize>

// What a picture's first bytes say about it, without decoding it: the format by its magic number
// and the width and height its header declares (a page decodes a picture at that size).

enum class PictureFormat { None, Png, Jpeg, Gif, Webp };

// The format by the first bytes (magic numbers) alone.
PictureFormat pictureFormatOf(const QByteArray &bytes);
// The width and height the header declares; invalid when the header is incomplete or declares
// an empty picture.
QSize declaredPictureSize(const QByteArray &bytes, PictureFormat format);
