#pragma once

#include <QRect>
#include <QSize>

// Window layouts are given in twips: 15 make one pixel at 96 dots per inch. Rounded to the
// nearest pixel, halves upward.
constexpr int Twips(int twips)
{
    return (twips * 2 + 15) / 30;
}
constexpr QSize TwipsSize(int width, int height)
{
    return {Twips(width), Twips(height)};
}
constexpr QRect TwipsRect(int left, int top, int width, int height)
{
    return {Twips(left), Twips(top), Twips(width), Twips(height)};
}
